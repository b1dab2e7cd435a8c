// file_choice: the files chosen in the multi-file dialog, in the order the user gave them, and their list as a tip.
#pragma once

#include <QString>
#include <QStringList>

// The dialog's chosen files in the order in which their names stand in its name field ("a.txt", or several names
// each in double quotes), when the field names exactly those files; otherwise `chosen` as it is. The dialog returns
// the files it selected for the typed names, and it puts that selection into the folder's order whenever the
// listing of the folder brings new files: names typed before the listing is complete would lose their order.
// `folder` is the dialog's folder, against which names without a folder are read.
QStringList inTypedOrder(const QStringList& chosen, const QString& nameField, const QString& folder);

// How many chosen files a file list tip names one by one.
constexpr int kFileListTipPaths = 20;
// The chosen files as a rich-text tip: each path on a line of its own and shown as it is (a name may hold "<" or
// "&"), the first kFileListTipPaths of them and then how many there are in all; empty for no files.
QString fileListTip(const QStringList& paths);
