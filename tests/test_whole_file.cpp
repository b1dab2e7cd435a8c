// Tests of whole_file: a file is written whole or not at all, and a write that did not happen is never reported
// as done, also when it fails only at the end, as the complete file takes the old one's place.
#include "function/whole_file.h"

#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QTemporaryDir>
#include <QtTest>

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void written_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("a new file") << false;
        QTest::newRow("an old file replaced") << true;
    }
    void written()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("报告.txt"));
        if (existing)
            QVERIFY(writeFile(path, "旧的内容，比新的长得多"));
        QCOMPARE(writeWhole(path, QByteArray("新的")), QString());
        QCOMPARE(readFile(path), QByteArray("新的"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "报告.txt" });
    }

    // The contents fail, or the finished file cannot take the old one's place (a folder of its name came meanwhile,
    // or its folder was made read-only, as a disk that is full or gone refuses it): the reason comes back, and what
    // was there stays as it was.
    void failed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error"); // empty: any reason
        QTest::newRow("the contents fail") << "contents" << QStringLiteral("写不下");
        QTest::newRow("a folder took the name") << "folder" << QString();
        QTest::newRow("the folder made read-only") << "read-only" << QString();
    }
    void failed()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("报告.txt"));
        if (how != "folder")
            QVERIFY(writeFile(path, "旧的内容"));
        const auto writable = qScopeGuard(
            [&dir] { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        WithoutDacOverride asUser;

        bool arranged = false; // the file was open and the failure ahead of it in place
        const QString said = writeWhole(path, [&](QSaveFile& file) {
            arranged = file.write("新的内容") == qint64(strlen("新的内容"));
            if (how == "contents")
                return QStringLiteral("写不下");
            if (how == "folder")
                arranged = arranged && QDir(dir.path()).mkdir(QStringLiteral("报告.txt"));
            else
                arranged = arranged && QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            return QString();
        });

        QVERIFY(arranged);
        QVERIFY2(!said.isEmpty(), "a failed write is reported as done");
        if (!error.isEmpty())
            QCOMPARE(said, error);
        if (how == "folder")
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readFile(path), QByteArray("旧的内容"));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
