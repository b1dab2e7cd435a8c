// file_dialog: the program's file dialogs: the modal multi-file open dialog, the folder dialog and the save dialog.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Opens the dialog over `parent` in `folder` with the one name filter `filter` and returns the chosen paths, in the
// order the user gave them (none when the dialog is cancelled).
QStringList chooseFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

// The folder chosen in a folder dialog over `parent` that opens in `folder`; empty when it is cancelled.
QString chooseFolder(QWidget* parent, const QString& title, const QString& folder);

// The path chosen in a save dialog over `parent` that proposes `path`, with the name filters `filters` of which
// `*filter` is chosen first and then holds the one the user left chosen; empty when it is cancelled.
QString chooseSaveFile(
    QWidget* parent, const QString& title, const QString& path, const QStringList& filters, QString* filter);

// Qt's own dialog writes sizes and dates in the system's locale, which on a desktop set to another language (or to
// none, "C") reads "3 Jan 2027" and "3 bytes" among its Chinese words: the dialog's list shows them in Chinese.
// A platform's own dialog is left as it is.
void showChineseFileColumns(QFileDialog& dialog);
