// Tests of whole_file: a file is replaced whole or not at all, what stands at its place is replaced, never written
// through, and a write that did not happen is never reported as done, also when it fails only at the end.
#include "function/whole_file.h"

#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    // What a folder may hold at a file's place: nothing, an older file, or a link someone planted there to a file
    // elsewhere, to one not there yet, or to a folder. The new file takes the place; what a link pointed at stays.
    void replacesWhatIsThere_data()
    {
        QTest::addColumn<QString>("there"); // "", "file", or a link's end (relative to the work folder)
        QTest::newRow("nothing") << QString();
        QTest::newRow("an older file") << "file";
        QTest::newRow("a link to a file elsewhere") << "elsewhere/diary.txt";
        QTest::newRow("a link to nothing yet") << "elsewhere/autostart/x.desktop";
        QTest::newRow("a link to a folder") << "elsewhere";
    }
    void replacesWhatIsThere()
    {
        QFETCH(QString, there);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkpath("out") && QDir(work.path()).mkpath("elsewhere"));
        const QString diary = work.filePath("elsewhere/diary.txt");
        QVERIFY(writeFile(diary, "日记"));
        const QString path = work.filePath("out/a.txt");
        if (there == "file")
            QVERIFY(writeFile(path, "旧的"));
        else if (!there.isEmpty())
            QVERIFY(QFile::link(work.filePath(there), path));

        QCOMPARE(writeWhole(path, QByteArray("新的")), QString());

        const QFileInfo written(path);
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QCOMPARE(readFile(path), QByteArray("新的"));
        QCOMPARE(readFile(diary), QByteArray("日记"));
        QCOMPARE(filesUnder(work.filePath("elsewhere")), QStringList { "diary.txt" });
        QCOMPARE(
            QDir(work.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { "a.txt" });
    }

    // A place that cannot take a file: the error, and nothing left beside it.
    void folderInTheWay()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QVERIFY(QDir(work.path()).mkpath("out/a.txt"));

        QVERIFY(!writeWhole(work.filePath("out/a.txt"), QByteArray("新的")).isEmpty());

        QVERIFY(QFileInfo(work.filePath("out/a.txt")).isDir());
        QCOMPARE(filesUnder(work.filePath("out")), QStringList());
    }

    // A fill that fails leaves the old file as it was.
    void failedFillKeepsTheOld()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString path = work.filePath("a.txt");
        QVERIFY(writeFile(path, "旧的"));

        const QString error = writeWhole(path, [](QSaveFile& file) {
            file.write("一半");
            return QStringLiteral("写不下去");
        });

        QCOMPARE(error, QStringLiteral("写不下去"));
        QCOMPARE(readFile(path), QByteArray("旧的"));
        QCOMPARE(filesUnder(work.path()), QStringList { "a.txt" });
    }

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

    // A rename of the written file that is refused (here a folder stands at the new file's name by then) is the
    // error, and the old file stays.
    void refusedCommitKeepsTheOld()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString path = work.filePath("a.txt");
        QVERIFY(writeFile(path, "旧的"));

        const QString error = writeWhole(path, [](QSaveFile& file) {
            file.write("新的");
            return QDir().mkdir(file.fileName()) ? QString() : QStringLiteral("no folder made");
        });

        QVERIFY(!error.isEmpty());
        QVERIFY(error != QStringLiteral("no folder made"));
        QCOMPARE(readFile(path), QByteArray("旧的"));
    }

    // The file it replaces keeps who may read it; a new file, and one in place of a link, get the usual permissions
    // (the link's end is not looked at: it says nothing of the file written here).
    void permissionsCarriedOver_data()
    {
        QTest::addColumn<QString>("there"); // "", "file" or "link"
        QTest::addColumn<int>("before"); // permissions of what stands there (of the link's end), as octal digits
        QTest::addColumn<int>("after");
        QTest::newRow("nothing") << QString() << 0 << 0644;
        QTest::newRow("an owner's file") << "file" << 0600 << 0600;
        QTest::newRow("a group's file") << "file" << 0664 << 0664;
        QTest::newRow("a link to an owner's file") << "link" << 0600 << 0644;
    }
    void permissionsCarriedOver()
    {
        QFETCH(QString, there);
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString path = work.filePath("a.txt");
        const QString other = work.filePath("other.txt");
        if (!there.isEmpty()) {
            const QString file = there == "file" ? path : other;
            QVERIFY(writeFile(file, "旧的"));
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(before)) == 0);
            if (there == "link")
                QVERIFY(QFile::link(other, path));
        }
        const mode_t saved = ::umask(022);

        const QString error = writeWhole(path, QByteArray("新的"));

        ::umask(saved);
        QCOMPARE(error, QString());
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(int(status.st_mode & 07777), after);
        if (there == "link") {
            QVERIFY(::stat(QFile::encodeName(other).constData(), &status) == 0);
            QCOMPARE(int(status.st_mode & 07777), before);
        }
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
