// file_dialog: the modal multi-file open dialog.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Opens the dialog over `parent` in `folder` with the one name filter `filter` and returns the chosen paths, in the
// order the user gave them (none when the dialog is cancelled).
QStringList chooseFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
