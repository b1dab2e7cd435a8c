// Tests of file_place: what stands at a path, which file it is, and an entry taken away without following it.
#include "function/file_place.h"

#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestFilePlace : public QObject
{
    Q_OBJECT

private slots:
    // A link counts as one whatever it points at, also at nothing; a file or a folder of its own does not.
    void linksAreToldApart_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("link");
        QTest::newRow("a file") << "file.txt" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a link to a file") << "to-file" << true;
        QTest::newRow("a link to a folder") << "to-folder" << true;
        QTest::newRow("a link to nothing") << "to-nothing" << true;
    }
    void linksAreToldApart()
    {
        QFETCH(QString, entry);
        QFETCH(bool, link);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        plant(work);

        QCOMPARE(isLink(QFileInfo(work.filePath(entry))), link);
    }

    // Two names of one file are one file; a link is the file it points at; two files with the same bytes are two.
    void filesByTheirIds()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        plant(work);
        QVERIFY(writeFile(work.filePath("same-bytes.txt"), "文本"));
        QCOMPARE(::link(QFile::encodeName(work.filePath("file.txt")).constData(),
                     QFile::encodeName(work.filePath("hard.txt")).constData()),
            0);

        const std::optional<FileId> file = fileId(work.filePath("file.txt"));
        QVERIFY(file);
        QCOMPARE(fileId(work.filePath("hard.txt")), file);
        QCOMPARE(fileId(work.filePath("to-file")), file);
        QCOMPARE(fileId(work.filePath("folder/../file.txt")), file);
        QVERIFY(fileId(work.filePath("same-bytes.txt")) != file);
        QCOMPARE(fileId(work.filePath("to-folder")), fileId(work.filePath("folder")));
        QVERIFY(!fileId(work.filePath("to-nothing")));
        QVERIFY(!fileId(work.filePath("missing.txt")));
    }

    // A link is taken away, never what it points at; nothing there is no failure; an entry the folder keeps (a
    // read-only folder) is the error, and stays.
    void removesTheEntryItself()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        plant(work);

        QCOMPARE(removeEntry(work.filePath("to-file")), QString());
        QVERIFY(!QFileInfo(work.filePath("to-file")).isSymLink());
        QCOMPARE(readFile(work.filePath("file.txt")), QByteArray("文本"));
        QCOMPARE(removeEntry(work.filePath("to-nothing")), QString());
        QVERIFY(!QFileInfo(work.filePath("to-nothing")).isSymLink());
        QCOMPARE(removeEntry(work.filePath("missing.txt")), QString());

        QVERIFY(QFile::link(work.filePath("file.txt"), work.filePath("folder/kept")));
        QVERIFY(QFile::setPermissions(work.filePath("folder"), QFile::ReadOwner | QFile::ExeOwner));
        QString error;
        {
            WithoutDacOverride readOnly;
            error = removeEntry(work.filePath("folder/kept"));
        }
        QVERIFY(QFile::setPermissions(work.filePath("folder"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(work.filePath("folder/kept")).isSymLink());
    }

private:
    // file.txt, folder/, and links to them and to nothing.
    static void plant(const QTemporaryDir& work)
    {
        QVERIFY(writeFile(work.filePath("file.txt"), "文本"));
        QVERIFY(QDir(work.path()).mkdir("folder"));
        QVERIFY(QFile::link(work.filePath("file.txt"), work.filePath("to-file")));
        QVERIFY(QFile::link(work.filePath("folder"), work.filePath("to-folder")));
        QVERIFY(QFile::link(work.filePath("gone.txt"), work.filePath("to-nothing")));
    }
};

QTEST_GUILESS_MAIN(TestFilePlace)
#include "test_file_place.moc"
