// file_choice: the files chosen in the multi-file dialog, in the order the user gave them, and their list as a tip.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The dialog's chosen files in the order in which their names stand in its name field ("a.txt", or several names
// each in double quotes), when the field names exactly those files, or those and files the dialog lost; otherwise
// `chosen` as it is. The dialog returns the files it selected for the names, and that selection is not always what
// the field shows: it is put into the folder's order whenever the listing of the folder brings new files, and a
// folder entered by typing its name stays selected, unseen, so that taking it out of the selection when names are
// pasted takes the folder's first file with it. A named file counts as lost only where `isFile` finds a file. `folder`
// is the dialog's folder, against which names without a folder are read.
QStringList inTypedOrder(const QStringList& chosen, const QString& nameField, const QString& folder,
    const std::function<bool(const QString& path)>& isFile);

// The name patterns of a dialog's name filter ("文本文件 (*.txt)" gives "*.txt"): those between its parentheses,
// else the filter's own words.
QStringList namePatterns(const QString& nameFilter);

// How many chosen files a file list tip names one by one.
constexpr int kFileListTipPaths = 20;
// The chosen files as a rich-text tip: each path on a line of its own and shown as it is (a name may hold "<" or
// "&"), the first kFileListTipPaths of them and then how many there are in all; empty for no files.
QString fileListTip(const QStringList& paths);
