// file_dialog: the program's file dialogs: the modal multi-file open dialog, the folder dialog and the save dialog.
#include "maingui/file_dialog.h"

#include "function/file_choice.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>

namespace {

// The columns of Qt's file list, as its model numbers them.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

// The file list's sizes and dates in Chinese; every other column and role as the file system model gives them.
class ChineseFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()
            || (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        if (index.column() == kDateColumn)
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        // A folder has no size in the list.
        return files->isDir(source) ? QIdentityProxyModel::data(index, role)
                                    : QVariant(chinese.formattedDataSize(files->size(source)));
    }
};

} // namespace

void showChineseFileColumns(QFileDialog& dialog)
{
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
}

QStringList chooseFiles(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    showChineseFileColumns(dialog);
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

QString chooseFolder(QWidget* parent, const QString& title, const QString& folder)
{
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    showChineseFileColumns(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString chooseSaveFile(
    QWidget* parent, const QString& title, const QString& path, const QStringList& filters, QString* filter)
{
    const QFileInfo proposed(path);
    QFileDialog dialog(parent, title, proposed.absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(*filter);
    dialog.selectFile(proposed.fileName());
    showChineseFileColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    *filter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}
