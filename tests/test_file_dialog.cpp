// Tests of file_dialog: the list of each of the program's file dialogs writes sizes and dates in Chinese, whatever
// the system's locale.
#include "maingui/file_dialog.h"

#include "support/modal_boxes.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <map>

namespace {

// The columns of Qt's file list.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;
const QString kFolder = QStringLiteral("子文件夹");
const QString kFile = QStringLiteral("短文.txt");
const QByteArray kFileText = "abc";
const QString kFilter = QStringLiteral("文本文件 (*.txt)");

// The text the list shows in `column` on the row named `name`; empty while the list has not read the folder yet.
QString listed(QFileDialog* dialog, const QString& name, int column)
{
    const auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || !view->model())
        return {};
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        if (model->index(row, kNameColumn, view->rootIndex()).data().toString() == name)
            return model->index(row, column, view->rootIndex()).data().toString();
    }
    return {};
}

} // namespace

class TestFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void sizesAndDatesInChinese_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("listsFiles");
        QTest::newRow("files") << QStringLiteral("files") << true;
        QTest::newRow("folder") << QStringLiteral("folder") << false;
        QTest::newRow("save") << QStringLiteral("save") << true;
    }

    void sizesAndDatesInChinese()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, listsFiles);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(kFolder));
        QFile file(dir.filePath(kFile));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kFileText) == kFileText.size());
        file.close();

        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QString folderDate
            = chinese.toString(QFileInfo(dir.filePath(kFolder)).lastModified(), QLocale::ShortFormat);
        const QString fileSize = chinese.formattedDataSize(kFileText.size());
        QString shownDate;
        QString shownSize;
        {
            FileDialogAnswerer answerer([&](QFileDialog* open) {
                shownDate = listed(open, kFolder, kDateColumn);
                shownSize = listsFiles ? listed(open, kFile, kSizeColumn) : fileSize;
                // The list is read on a thread of the dialog's own: looked at again until it is there.
                if (!shownDate.isEmpty() && !shownSize.isEmpty())
                    open->reject();
            });
            const std::map<QString, std::function<void()>> open = {
                { QStringLiteral("files"),
                    [&] { chooseFiles(nullptr, QStringLiteral("多文件选择"), dir.path(), kFilter); } },
                { QStringLiteral("folder"), [&] { chooseFolder(nullptr, QStringLiteral("选择文件夹"), dir.path()); } },
                { QStringLiteral("save"),
                    [&] {
                        QString filter = kFilter;
                        chooseSaveFile(nullptr, QStringLiteral("导出报告"), dir.filePath(QStringLiteral("报告.txt")),
                            { kFilter }, &filter);
                    } },
            };
            open.at(dialog)();
        }
        QCOMPARE(shownDate, folderDate);
        QCOMPARE(shownSize, fileSize);
    }
};

int main(int argc, char** argv)
{
    // A system that speaks no Chinese: Qt's list would write "3 Jan 2027" and "3 bytes".
    qputenv("LC_ALL", "C.UTF-8");
    QApplication app(argc, argv);
    TestFileDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_file_dialog.moc"
