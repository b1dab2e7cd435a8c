// file_dialog: the modal multi-file open dialog.
#include "maingui/file_dialog.h"

#include "function/file_choice.h"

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
    const auto isFile = [](const QString& path) { return QFileInfo(path).isFile(); };
    return names ? inTypedOrder(chosen, names->text(), dialog.directory().absolutePath(), isFile) : chosen;
}
