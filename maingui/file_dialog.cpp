// file_dialog: the modal multi-file open dialog.
#include "maingui/file_dialog.h"

#include "function/file_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

QStringList chooseFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // The names typed or shown in Qt's own dialog; a platform's dialog has no such field and keeps its own order.
    const auto* names = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // A file the dialog lost is one it lists: a file its filter takes.
    const QStringList patterns = namePatterns(filter);
    const auto isFile = [&patterns](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && QDir::match(patterns, info.fileName());
    };
    return names ? inTypedOrder(chosen, names->text(), dialog.directory().absolutePath(), isFile) : chosen;
}
