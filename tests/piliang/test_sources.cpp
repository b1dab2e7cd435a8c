// Tests of piliang/sources: the source files of a batch taken from dropped files and folders.
#include "maingui/piliang/sources.h"

#include "maingui/piliang/piliang.h"
#include "support/scratch_files.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPiliangSources : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        for (const char* folder : { "drop/sub", "drop/转换失败文件", "empty" })
            QVERIFY(QDir(root.path()).mkpath(QString::fromUtf8(folder)));
        for (const char* file :
            { "drop/b.txt", "drop/a.TXT", "drop/10.txt", "drop/2.txt", "drop/图片.png", "drop/notes.md",
                "drop/.hidden.txt", "drop/sub/c.txt", "drop/转换失败文件/d.txt", "loose.txt", "other.doc" }) {
            QVERIFY(writeFile(root.filePath(QString::fromUtf8(file)), "x"));
        }
    }

    void droppedSources_data()
    {
        QTest::addColumn<QStringList>("dropped"); // relative to the root
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("skipped");
        const QStringList folderFiles { "drop/2.txt", "drop/10.txt", "drop/a.TXT", "drop/b.txt" };
        QTest::newRow("a folder: its own text files by name, its other files skipped")
            << QStringList { "drop" } << folderFiles << 2;
        QTest::newRow("files in the order dropped")
            << QStringList { "loose.txt", "drop/b.txt", "other.doc" } << QStringList { "loose.txt", "drop/b.txt" } << 1;
        QTest::newRow("a folder and files")
            << QStringList { "loose.txt", "drop" } << QStringList { "loose.txt" } + folderFiles << 2;
        QTest::newRow("a failure folder gives nothing")
            << QStringList { "drop/转换失败文件", "loose.txt" } << QStringList { "loose.txt" } << 0;
        QTest::newRow("a file twice counts once") << QStringList { "drop/2.txt", "drop" } << folderFiles << 2;
        QTest::newRow("a file that is gone") << QStringList { "gone.txt" } << QStringList() << 1;
        QTest::newRow("an empty folder") << QStringList { "empty" } << QStringList() << 0;
    }
    void droppedSources()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, files);
        QFETCH(int, skipped);
        QStringList paths;
        for (const QString& path : qAsConst(dropped))
            paths << root.filePath(path);
        QStringList expected;
        for (const QString& path : qAsConst(files))
            expected << root.filePath(path);

        const piliang::DroppedSources sources = piliang::droppedSources(paths);

        QCOMPARE(sources.files, expected);
        QCOMPARE(sources.skipped, skipped);
    }
};

QTEST_GUILESS_MAIN(TestPiliangSources)
#include "test_sources.moc"
