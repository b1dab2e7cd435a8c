// Tests of danpian/file: the text that dropping files on the single-article page brings, or why it brings none.
#include "maingui/danpian/file.h"

#include "support/scratch_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <future>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kUseBatch = QStringLiteral("单篇模式一次只能载入一个 .txt 文件，多个文件或文件夹请使用“批量伪原创”");
const QString kOverLimit = QStringLiteral("文件超过 5000 字，无法载入");
const QString kNeither = QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码，无法载入");

const QByteArray kEmoji = "\xF0\x9F\x98\x80";

} // namespace

class TestDanpianFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;

    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = scratch.filePath(name);
        if (!writeFile(path, bytes))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(scratch.isValid()); }

    void oneFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // what loads; empty when `problem` is given
        QTest::addColumn<QString>("problem");
        QTest::newRow("UTF-8, CR LF made LF")
            << "utf8.txt" << testData("piliang/utf8_crlf.txt") << QStringLiteral("第一行\n第二行\n") << QString();
        QTest::newRow("GBK") << "gbk.txt" << testData("piliang/gbk_crlf.txt")
                             << QStringLiteral("伪原创测试\n第二行：批量转换\n") << QString();
        QTest::newRow("UTF-8 with a byte-order mark, the mark left out")
            << "bom.txt" << testData("piliang/utf8_bom.txt") << QStringLiteral("带标记的文本\n第二行\n") << QString();
        QTest::newRow("neither UTF-8 nor GBK")
            << "broken.txt" << testData("piliang/undecodable.txt") << QString() << kNeither;
        QTest::newRow("upper-case extension") << "UPPER.TXT" << QByteArray("abc") << QStringLiteral("abc") << QString();
        QTest::newRow("empty") << "empty.txt" << QByteArray() << QString() << QString();
        QTest::newRow("5000 characters") << "limit.txt" << QString(5000, QChar(0x5B57)).toUtf8()
                                         << QString(5000, QChar(0x5B57)) << QString();
        QTest::newRow("5001 characters") << "over.txt" << QString(5001, QChar(0x5B57)).toUtf8() << QString()
                                         << kOverLimit;
        QTest::newRow("5000 characters outside the BMP count 5000")
            << "emoji.txt" << kEmoji.repeated(5000) << QString::fromUtf8(kEmoji.repeated(5000)) << QString();
        QTest::newRow("5001 outside the BMP") << "emoji_over.txt" << kEmoji.repeated(5001) << QString() << kOverLimit;
        QTest::newRow("5000 outside the BMP after a byte-order mark")
            << "emoji_bom.txt"
            << "\xEF\xBB\xBF" + kEmoji.repeated(5000) << QString::fromUtf8(kEmoji.repeated(5000)) << QString();
        QTest::newRow("5000 in GBK with CR LF line ends")
            << "gbk_lines.txt" << QByteArray("\xD7\xD6\r\n").repeated(2500) << QStringLiteral("字\n").repeated(2500)
            << QString();
        QTest::newRow("a megabyte") << "big.txt" << QByteArray(1024 * 1024, 'a') << QString() << kOverLimit;
        QTest::newRow("not a text file") << "notes.md" << QByteArray("abc") << QString()
                                         << QStringLiteral("只能载入 .txt 文本文件");
    }

    void oneFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        const danpian::DroppedText dropped = danpian::loadDroppedFiles({ put(name, bytes) });
        QCOMPARE(dropped.problem, problem);
        QCOMPARE(dropped.text.has_value(), problem.isEmpty());
        if (dropped.text)
            QCOMPARE(*dropped.text, text);
    }

    void notOneFile_data()
    {
        QTest::addColumn<QStringList>("names"); // a name ending in "/" is a folder
        QTest::newRow("two files") << QStringList { "a.txt", "b.txt" };
        QTest::newRow("a folder") << QStringList { "texts/" };
        QTest::newRow("a file and a folder") << QStringList { "a.txt", "texts/" };
    }

    void notOneFile()
    {
        QFETCH(QStringList, names);
        QStringList paths;
        for (const QString& name : names) {
            if (name.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(scratch.filePath(name)));
                paths << scratch.filePath(name.chopped(1));
            } else {
                paths << put(name, "abc");
            }
        }
        const danpian::DroppedText dropped = danpian::loadDroppedFiles(paths);
        QVERIFY(!dropped.text);
        QCOMPARE(dropped.problem, kUseBatch);
    }

    // A named pipe would hold the window until something writes to it, and a device never ends: neither is opened.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a named pipe") << "fifo";
        QTest::newRow("a link to a named pipe") << "link to fifo";
        QTest::newRow("a link to a device") << "link to device";
    }
    void notARegularFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString fifo = folder.filePath("pipe.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString path = fifo;
        if (kind != "fifo") {
            path = folder.filePath("link.txt");
            QVERIFY(QFile::link(kind == "link to fifo" ? fifo : QStringLiteral("/dev/zero"), path));
        }

        std::future<danpian::DroppedText> loading
            = std::async(std::launch::async, [path] { return danpian::loadDroppedFiles({ path }); });
        const bool loaded = loading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!loaded) {
            // Lets the waiting open go on, so that the test ends.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            ::close(writer);
        }
        const danpian::DroppedText dropped = loading.get();
        QVERIFY2(loaded, "the drop waited for the pipe");
        QVERIFY(!dropped.text);
        QCOMPARE(dropped.problem, QStringLiteral("无法读取文件（不是普通文件）"));
#else
        QSKIP("named pipes and devices of a POSIX system");
#endif
    }

    void missingFile()
    {
        const danpian::DroppedText dropped = danpian::loadDroppedFiles({ scratch.filePath("gone.txt") });
        QVERIFY(!dropped.text);
        QVERIFY2(dropped.problem.startsWith(QStringLiteral("无法读取文件（")), qPrintable(dropped.problem));
    }
};

QTEST_GUILESS_MAIN(TestDanpianFile)
#include "test_file.moc"
