// Tests of the batch worker `piliang::BackendThread` and its source decoding, against the test HTTPS server.
#include "maingui/piliang/piliang.h"

#include "rewrite_workers.h"
#include "support/gate.h"
#include "support/journal_edit.h"
#include "support/scratch_files.h"
#include "support/sound_service.h"
#include "support/test_server.h"
#include "support/without_dac_override.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr int kHandlerWaitMs = 30000;
constexpr int kLargeReplyChars = 4 * 1024 * 1024;
// The most a reply may hold.
constexpr qint64 kMaxReplyBytes = 64LL * 1024 * 1024;

QByteArray fixture(const QString& name)
{
    return testData(QStringLiteral("piliang/") + name);
}

enum class StopBy { FlagBeforeStart, Flag, TokenThenNewStart };

// What happens to file 2 of a stopped run before it goes on.
enum class Change {
    None,
    OtherSize,
    Touched, // the same bytes, a later time
    SameSizeAndTime, // other bytes of the same size, the time put back
    OutputRemoved,
    OutputALink, // its output moved elsewhere, a link to it in its place
    MarkLost, // killed after its output was committed, before the journal heard of it
    MarkLostTemporaryOnly, // killed while its output was written: only the temporary file is there
    MarkLostOldOutput, // not reached: an output of an earlier run has its name
    MarkLostSourceEdited, // its output committed, then the source edited before the run went on
};

// The source text of file `n` of a run.
QString nth(int n)
{
    return QStringLiteral("第%1篇").arg(n);
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The child's scenarios, each run in a process of its own: a run of a folder's .txt files into a second path to
// that folder (a mount of it), which prints its records' codes and messages, one a line; and a lock on an output
// folder, held until the child is killed.
const char kRunIntoArgument[] = "--run-into";
const char kHoldLockArgument[] = "--hold-lock";
const char kLockHeld[] = "locked";

const QString kSameFolder
    = QStringLiteral("输出文件夹“%1”就是原文件所在的文件夹，转换后的文本会覆盖原文件，批量转换已中止");
const QString kNotAFile = QStringLiteral("无法读取文件（不是普通文件）");

// Watches a named pipe while a run goes on: had the run opened it to read, it would wait there for a writer; the
// watch then opens it to write, so that the run goes on, and says so.
class PipeWatch
{
public:
    explicit PipeWatch(const QString& pipe)
        : watching([this, name = QFile::encodeName(pipe)] {
            while (!done) {
#ifdef Q_OS_UNIX
                const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    opened = true;
                    ::close(writer);
                }
#endif
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    { }
    ~PipeWatch()
    {
        done = true;
        watching.join();
    }
    // True once something had the pipe open to read.
    bool wasOpened() const
    {
        return opened;
    }

private:
    std::atomic<bool> done { false };
    std::atomic<bool> opened { false };
    std::thread watching;
};

} // namespace

Q_DECLARE_METATYPE(StopBy)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(piliang::RunKind)

class TestPiliang : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        piliang::flag = true;
        server = freshServer();
        server->setHandler(rewrittenReply);
        data = std::make_shared<Data>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath("src"));
        QVERIFY(QDir(work->path()).mkpath("out"));
        out = work->filePath("out");
        failed = out + "/" + piliang::kFailureFolder;
    }
    void cleanup()
    {
        data.reset();
        server.reset();
        work.reset();
        piliang::flag = true;
    }

    void decodeSourceFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        QTest::newRow("UTF-8") << QString("中文 text\n第二行").toUtf8() << std::optional<QString>("中文 text\n第二行");
        QTest::newRow("UTF-8 with BOM") << QByteArray::fromHex("efbbbf") + QString("文本").toUtf8()
                                        << std::optional<QString>(QString(QChar(0xFEFF)) + "文本");
        QTest::newRow("valid in both is UTF-8") << QString("中文").toUtf8() << std::optional<QString>("中文");
        QTest::newRow("GBK") << QByteArray::fromHex("ceb1d4adb4b4") << std::optional<QString>("伪原创");
        QTest::newRow("GBK with CR LF") << QByteArray::fromHex("d2bb0d0ab6fe") << std::optional<QString>("一\n二");
        QTest::newRow("GBK fixture") << fixture("gbk_crlf.txt")
                                     << std::optional<QString>("伪原创测试\n第二行：批量转换\n");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << std::optional<QString>("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << std::optional<QString>("a\nb\n");
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << std::optional<QString>("a\n\nb");
        QTest::newRow("empty file") << QByteArray() << std::optional<QString>(QString());
        QTest::newRow("stray 0xFF") << QByteArray("abc\xff") << none;
        QTest::newRow("lone 0x80") << QByteArray("\x80") << none;
        QTest::newRow("GBK pair with bad trail byte") << QByteArray::fromHex("d6d0817f") << none;
        QTest::newRow("GBK lead byte at the end") << QByteArray::fromHex("d6d0cec4d6") << none;
        QTest::newRow("invalid both, fixture") << fixture("undecodable.txt") << none;
    }
    void decodeSourceFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, expected);
        const std::optional<QString> text = piliang::decodeSourceFile(bytes);
        QCOMPARE(text.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*text, *expected);
    }

    void fileTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("absolute") << "/home/u/文章/第一篇.txt"
                                  << "第一篇.txt";
        QTest::newRow("drive letter") << "C:/Users/u/a.b.txt"
                                      << "a.b.txt";
        QTest::newRow("bare name") << "a.txt"
                                   << "a.txt";
        QTest::newRow("trailing slash") << "/dir/" << QString();
#ifndef Q_OS_WIN
        // Only Windows takes a backslash for a separator; elsewhere it is part of the name.
        QTest::newRow("backslash in a name") << "/home/u/a\\b.txt"
                                             << "a\\b.txt";
#endif
    }
    void fileTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(piliang::fileTitle(path), title);
    }

    // File times from the file system's own clock: later by as much as the file's time is set later.
    void fileModified()
    {
        const QString path = source("time.txt", "x");
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-100);
        QVERIFY(setModified(path, earlier));
        const qint64 before = piliang::fileModified(path);
        QVERIFY(setModified(path, earlier.addMSecs(12345)));
        QCOMPARE(piliang::fileModified(path) - before, qint64(12345));
        QCOMPARE(piliang::fileModified(work->filePath("src/gone.txt")), piliang::kNoFileTime);
    }

    void progressAndOutputs_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("12 files") << QList<int> { 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 99 };
        QTest::newRow("3 files") << QList<int> { 33, 66, 100 };
        QTest::newRow("1 file") << QList<int> { 100 };
    }
    void progressAndOutputs()
    {
        QFETCH(QList<int>, shown);
        QStringList files;
        for (int i = 0; i < shown.size(); ++i)
            files << source(QStringLiteral("文章%1.txt").arg(i), QString("第%1篇\n正文").arg(i).toUtf8());

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), shown.size() + 1);
        for (int i = 0; i < shown.size(); ++i) {
            const QVariantMap& r = records.at(i);
            QCOMPARE(r.value("code").toInt(), 200);
            QCOMPARE(r.value("title").toString(), QStringLiteral("文章%1.txt").arg(i));
            QCOMPARE(r.value("file_num").toInt(), i + 1);
            // What the page shows: the integer part, never rounded up.
            QCOMPARE(int(r.value("jindu").toDouble()), shown.at(i));
            QCOMPARE(r.value("content").toString(), kRewritePrefix + QString("第%1篇\n正文").arg(i));
            QCOMPARE(readFile(out + "/" + r.value("title").toString()),
                onDisk(kRewritePrefix + QString("第%1篇\n正文").arg(i)));
        }
        checkTerminal(records.last(), piliang::kCompletionCode, shown.size());
        QCOMPARE(server->requestCount(), shown.size());
        for (const RecordedRequest& request : server->requests()) {
            QCOMPARE(request.path, QByteArray("/guiapi/danpian"));
            QCOMPARE(request.formValue("aitd"), QStringLiteral("Ai4"));
        }
        QVERIFY(!QFileInfo::exists(failed));
        // The outputs and the run's journal, at rest: no log of its transactions left beside it.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), shown.size() + 1);
        QVERIFY(QFileInfo(out + "/" + piliang::kJournalName).isFile());
    }

    void refusalGoesToFailureFolderAndRunGoesOn()
    {
        server->setHandler([](const RecordedRequest& request) {
            if (request.formValue("content") == "被拒")
                return ScriptedReply::json("{\"code\":500,\"extra\":\"保留\"}", 500);
            return rewrittenReply(request);
        });
        const QStringList files { source("a.txt", "可以"), source("b.txt", "被拒"), source("c.txt", "也可以") };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 4);
        const QVariantMap refused = records.at(1);
        QCOMPARE(refused.value("code").toInt(), 500);
        QCOMPARE(refused.value("extra").toString(), QStringLiteral("保留"));
        QCOMPARE(refused.value("title").toString(), QStringLiteral("b.txt"));
        QCOMPARE(refused.value("file_num").toInt(), 2);
        QVERIFY(!QFileInfo::exists(out + "/b.txt"));
        QCOMPARE(readFile(failed + "/b.txt"), QByteArray("被拒"));
        QCOMPARE(readFile(out + "/c.txt"), onDisk(kRewritePrefix + "也可以"));
        QCOMPARE(QDir(failed).entryList(QDir::Files | QDir::Hidden), QStringList { "b.txt" });
        checkTerminal(records.last(), piliang::kCompletionCode, 3);
    }

    void refusedSourceIsSentAndKeptAsText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("GBK lands as UTF-8") << "gbk_crlf.txt" << QStringLiteral("伪原创测试\n第二行：批量转换\n");
        QTest::newRow("BOM kept") << "utf8_bom.txt"
                                  << QString(QChar(0xFEFF)) + QStringLiteral("带标记的文本\n第二行\n");
        QTest::newRow("CR LF sent as LF") << "utf8_crlf.txt" << QStringLiteral("第一行\n第二行\n");
    }
    void refusedSourceIsSentAndKeptAsText()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":400,\"msg\":\"不行\"}"); });

        const QList<QVariantMap> records = runBatch({ source(name, fixture(name)) }, out);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().value("code").toInt(), 400);
        // Raw bytes: a decoded QString would drop a leading byte-order mark.
        QCOMPARE(server->requests().first().form.value(1).second, text.toUtf8());
        QCOMPARE(readFile(failed + "/" + name), onDisk(text));
    }

    // The bytes on disk against literals of each platform, for outputs and failure copies alike.
    void outputHasPlatformLineEnds()
    {
        server->setHandler([](const RecordedRequest& request) {
            if (request.formValue("content").startsWith("拒"))
                return ScriptedReply::json("{\"code\":400,\"msg\":\"不行\"}");
            return ScriptedReply::json("{\"code\":200,\"content\":\"甲\\n乙\\r\\n丙\\r丁\\n\"}");
        });
        runBatch({ source("a.txt", "原文"), source("b.txt", "拒\r\n一\r二\n") }, out);
#ifdef Q_OS_WIN
        const QString output = QStringLiteral("甲\r\n乙\r\n丙\r\n丁\r\n");
        const QString kept = QStringLiteral("拒\r\n一\r\n二\r\n");
#else
        const QString output = QStringLiteral("甲\n乙\n丙\n丁\n");
        const QString kept = QStringLiteral("拒\n一\n二\n");
#endif
        QCOMPARE(readFile(out + "/a.txt"), output.toUtf8());
        QCOMPARE(readFile(failed + "/b.txt"), kept.toUtf8());
    }

    void existingFilesAreReplaced()
    {
        server->setHandler([](const RecordedRequest& request) {
            if (request.formValue("content") == "拒")
                return ScriptedReply::json("{\"code\":400,\"msg\":\"不行\"}");
            return ScriptedReply::json("{\"code\":200,\"content\":\"新\"}");
        });
        QVERIFY(QDir(out).mkdir(piliang::kFailureFolder));
        const QByteArray old(4096, 'x');
        for (const QString& path : { out + "/a.txt", failed + "/b.txt" }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }

        runBatch({ source("a.txt", "原"), source("b.txt", "拒") }, out);

        QCOMPARE(readFile(out + "/a.txt"), QByteArray("新"));
        QCOMPARE(readFile(failed + "/b.txt"), QByteArray("拒"));
        // Nothing half-written or temporary is left beside them.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ piliang::kJournalName, "a.txt", piliang::kFailureFolder }));
        QCOMPARE(
            QDir(failed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "b.txt" });
    }

    void recordsInFileOrderWhateverTheWriteTimes_data()
    {
        QTest::addColumn<bool>("sameName");
        QTest::newRow("different names") << false;
        QTest::newRow("same name, the later file wins") << true;
    }
    void recordsInFileOrderWhateverTheWriteTimes()
    {
        QFETCH(bool, sameName);
        // The first file's text is large, so that its write would end last if nothing kept things in order.
        const QString large(kLargeReplyChars, QChar(0x6587));
        server->setHandler([large](const RecordedRequest& request) {
            const QString content = request.formValue("content") == "早" ? large : request.formValue("content");
            return ScriptedReply::json(QJsonDocument(QJsonObject { { "code", 200 }, { "content", content } }).toJson());
        });
        QStringList files;
        for (const QString text : { "早", "晚1", "晚2", "晚3" }) {
            const QString dir = QStringLiteral("src/") + text;
            QVERIFY(QDir(work->path()).mkpath(dir));
            files << source(text + (sameName ? "/同名.txt" : "/" + text + ".txt"), text.toUtf8());
        }

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(records.at(i).value("file_num").toInt(), i + 1);
        if (sameName)
            QCOMPARE(readFile(out + "/同名.txt"), QByteArray("晚3"));
    }

    // The close ends the session; a copy of a huge source then gives up rather than hold the exit, and leaves
    // nothing behind (the source stays where it is).
    void hugeCopyGivesUpWhenTheSessionEnds()
    {
        const QString huge = hugeSource("huge.txt");
        data->session.abort();

        const QList<QVariantMap> records = runBatch({ huge }, out);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().value("code").toInt(), kClientFailureCode);
        QVERIFY2(records.first().value("msg").toString().contains(QStringLiteral("复制已取消")),
            qPrintable(records.first().value("msg").toString()));
        checkTerminal(records.last(), piliang::kAbortCode, 1);
        QVERIFY(!QFileInfo::exists(failed + "/huge.txt"));
        QCOMPARE(QDir(failed).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QCOMPARE(QFileInfo(huge).size(), piliang::kMaxSourceBytes + 1);
    }

    // A folder in the place of one output stands for any output file that refuses to be replaced (read-only,
    // or held open by another program on Windows); root replaces a read-only file regardless.
    void outputFileThatCannotBeWrittenCostsOnlyThatFile()
    {
        const QString blocked = out + "/b.txt";
        QVERIFY(QDir(out).mkdir("b.txt"));
        const QStringList files { source("a.txt", "一"), source("b.txt", "二"), source("c.txt", "三") };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(0).value("code").toInt(), 200);
        QCOMPARE(records.at(1).value("code").toInt(), kClientFailureCode);
        QCOMPARE(records.at(1).value("title").toString(), QStringLiteral("b.txt"));
        const QString message = records.at(1).value("msg").toString();
        QVERIFY2(message.contains(QDir::toNativeSeparators(blocked)) && message.contains(piliang::kFailureFolder),
            qPrintable(message));
        QCOMPARE(records.at(2).value("code").toInt(), 200);
        checkTerminal(records.last(), piliang::kCompletionCode, 3);
        QCOMPARE(readFile(failed + "/b.txt"), onDisk("二"));
        QCOMPARE(readFile(out + "/a.txt"), onDisk(kRewritePrefix + "一"));
        QCOMPARE(readFile(out + "/c.txt"), onDisk(kRewritePrefix + "三"));
        QVERIFY(QFileInfo(blocked).isDir());

        // The journal names the copy, which goes once a retry has written the output.
        const piliang::JournalRead read = piliang::readJournal(out);
        QCOMPARE(read.journal.files.at(1).state, piliang::FileState::Failed);
        QCOMPARE(read.journal.files.at(1).output, piliang::kFailureFolder + "/b.txt");
        QVERIFY(QDir(out).rmdir("b.txt"));
        checkTerminal(runBatch(files, out, piliang::RunKind::RetryFailed).last(), piliang::kCompletionCode, 1);
        QCOMPARE(readFile(blocked), onDisk(kRewritePrefix + "二"));
        QVERIFY(!QFileInfo::exists(failed + "/b.txt"));
    }

    // A failure copy that the file system refuses while the failure folder is there (a folder in the copy's
    // place stands for a locked or read-only file) costs only that file: its line says that its source could not
    // be kept, and claims nothing kept.
    void failureCopyRefusedCostsOnlyThatFile_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // of b.txt; the service refuses "被拒"
        QTest::addColumn<bool>("outputBlocked");
        QTest::addColumn<QString>("message"); // a pattern; {out} and {copy} stand for the two paths of b.txt
        QTest::newRow("refused by the service")
            << QString("被拒").toUtf8() << false << "^服务器返回状态码500；原文无法保存到“{copy}”（.+）$";
        QTest::newRow("its output refused as well")
            << QString("二").toUtf8() << true << "^无法写入“{out}”（.+），原文也无法保存到“{copy}”（.+）$";
        QTest::newRow("neither UTF-8 nor GBK")
            << fixture("undecodable.txt") << false << "^文件未发送，也无法原样复制到“{copy}”（.+）$";
    }
    void failureCopyRefusedCostsOnlyThatFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, outputBlocked);
        QFETCH(QString, message);
        server->setHandler([](const RecordedRequest& request) {
            if (request.formValue("content") == QStringLiteral("被拒"))
                return ScriptedReply::json("{\"code\":500}", 500);
            return rewrittenReply(request);
        });
        QVERIFY(QDir(failed).mkpath("b.txt"));
        if (outputBlocked)
            QVERIFY(QDir(out).mkdir("b.txt"));
        const QStringList files { source("a.txt", "一"), source("b.txt", bytes), source("c.txt", "三") };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(0).value("code").toInt(), 200);
        const QVariantMap refused = records.at(1);
        QCOMPARE(refused.value("code").toInt(), kClientFailureCode);
        QCOMPARE(refused.value("title").toString(), QStringLiteral("b.txt"));
        QCOMPARE(refused.value("file_num").toInt(), 2);
        const QString msg = refused.value("msg").toString();
        const QString pattern
            = message.replace("{out}", QRegularExpression::escape(QDir::toNativeSeparators(out + "/b.txt")))
                  .replace("{copy}", QRegularExpression::escape(QDir::toNativeSeparators(failed + "/b.txt")));
        QVERIFY2(msg.contains(QRegularExpression(pattern)), qPrintable(msg));
        QVERIFY2(
            !msg.contains(QStringLiteral("已保存")) && !msg.contains(QStringLiteral("已原样复制")), qPrintable(msg));
        QCOMPARE(records.at(2).value("code").toInt(), 200);
        checkTerminal(records.last(), piliang::kCompletionCode, 3);
        QCOMPARE(readFile(out + "/c.txt"), onDisk(kRewritePrefix + "三"));
        QVERIFY(QFileInfo(failed + "/b.txt").isDir());
        QCOMPARE(QFileInfo(out + "/b.txt").isDir(), outputBlocked);
        QCOMPARE(readFile(files.at(1)), bytes);
    }

    void outputAndFailureFolderBlockedEndTheRun()
    {
        QVERIFY(QDir(out).mkdir("b.txt"));
        QVERIFY(QFile(failed).open(QIODevice::WriteOnly));
        QStringList files { source("a.txt", "一"), source("b.txt", "二") };
        for (int i = 0; i < 8; ++i)
            files << source(QStringLiteral("more%1.txt").arg(i), "三");

        // The third request is answered only once b.txt's failure is out, so that the run meets it before the
        // fourth file however the threads are scheduled.
        Gate failureOut;
        server->setHandler([&failureOut](const RecordedRequest& request) {
            if (request.formValue("content") == QStringLiteral("三"))
                failureOut.pass();
            return rewrittenReply(request);
        });
        piliang::BackendThread worker(data, "Ai4", files, out);
        connect(
            &worker, &piliang::BackendThread::data, &worker,
            [&failureOut](const QVariantMap& record) {
                if (record.value("code").toInt() == kClientFailureCode)
                    failureOut.open();
            },
            Qt::DirectConnection);

        const QList<QVariantMap> records = recordsOfRun(worker);

        // Usually the third file is sent before b.txt's failure is out; a run that meets it first stops at two.
        const int sent = server->requestCount();
        QVERIFY2(sent == 2 || sent == 3, qPrintable(QString::number(sent)));
        QCOMPARE(records.size(), sent + 1);
        QCOMPARE(records.at(0).value("code").toInt(), 200);
        QCOMPARE(records.at(1).value("code").toInt(), kClientFailureCode);
        QVERIFY(records.at(1).value("msg").toString().contains(QDir::toNativeSeparators(out + "/b.txt")));
        // A file already sent when the failure came to light is still written and reported.
        if (sent == 3) {
            QCOMPARE(records.at(2).value("code").toInt(), 200);
            QCOMPARE(readFile(out + "/more0.txt"), onDisk(kRewritePrefix + "三"));
        }
        checkTerminal(records.last(), piliang::kAbortCode, sent);
    }

    void stop_data()
    {
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<int>("blockAt");
        QTest::addColumn<StopBy>("stopBy");
        QTest::addColumn<int>("fileRecords");
        QTest::addColumn<int>("terminal");
        QTest::newRow("during file 3 of 10") << 10 << 3 << StopBy::Flag << 3 << piliang::kStopCode;
        QTest::newRow("during the last file") << 3 << 3 << StopBy::Flag << 3 << piliang::kCompletionCode;
        QTest::newRow("token stays set after a new start")
            << 3 << 1 << StopBy::TokenThenNewStart << 1 << piliang::kStopCode;
        QTest::newRow("before the first file") << 3 << 0 << StopBy::FlagBeforeStart << 0 << piliang::kStopCode;
    }
    void stop()
    {
        QFETCH(int, fileCount);
        QFETCH(int, blockAt);
        QFETCH(StopBy, stopBy);
        QFETCH(int, fileRecords);
        QFETCH(int, terminal);
        std::atomic<int> seen { 0 };
        Gate gate;
        server->setHandler([&](const RecordedRequest& request) {
            if (++seen == blockAt)
                gate.pass();
            return rewrittenReply(request);
        });
        QStringList files;
        for (int i = 1; i <= fileCount; ++i)
            files << source(QStringLiteral("%1.txt").arg(i), QByteArray::number(i));

        if (stopBy == StopBy::FlagBeforeStart)
            piliang::flag = false;
        piliang::BackendThread worker(data, "Ai1", files, out);
        QSignalSpy spy(&worker, &piliang::BackendThread::data);
        worker.start();
        if (blockAt > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, kHandlerWaitMs);
            if (stopBy == StopBy::TokenThenNewStart)
                *worker.stopToken() = true;
            piliang::flag = false;
            if (stopBy == StopBy::TokenThenNewStart)
                piliang::flag = true;
            gate.open();
        }
        QVERIFY(worker.wait(kWorkerWaitMs));

        QCOMPARE(spy.size(), fileRecords + 1);
        for (int i = 0; i < fileRecords; ++i)
            QCOMPARE(spy.at(i).first().toMap().value("file_num").toInt(), i + 1);
        checkTerminal(spy.last().first().toMap(), terminal, fileRecords);
        QCOMPARE(server->requestCount(), fileRecords);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), fileRecords);
    }

    void unusableReplyKeepsSourceText_data()
    {
        addUnusableReplyRows();
        QTest::newRow("completion code from the service") << ScriptedReply::json("{\"code\":201,\"msg\":\"x\"}")
                                                          << false << QStringLiteral("服务器返回了无法识别的状态码201");
        QTest::newRow("stop code from the service")
            << ScriptedReply::json("{\"code\":202}") << false << QStringLiteral("服务器返回了无法识别的状态码202");
    }
    void unusableReplyKeepsSourceText()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, serverGone);
        QFETCH(QString, reason);
        server->setHandler([reply](const RecordedRequest&) { return reply; });
        limitTimeFor(reply);
        if (serverGone)
            server.reset();
        const QByteArray first = QString("第一篇\n原文\n").toUtf8();
        const QByteArray second = QString("第二篇").toUtf8();

        const QList<QVariantMap> records = runBatch({ source("1.txt", first), source("2.txt", second) }, out);

        QCOMPARE(records.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(records.at(i).value("code").toInt(), kClientFailureCode);
            const QString msg = records.at(i).value("msg").toString();
            QVERIFY2(givesReason(msg, reason), qPrintable(msg));
            QCOMPARE(records.at(i).value("file_num").toInt(), i + 1);
        }
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        QCOMPARE(readFile(failed + "/1.txt"), onDisk(QString::fromUtf8(first)));
        QCOMPARE(readFile(failed + "/2.txt"), onDisk(QString::fromUtf8(second)));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 0);
    }

    void unusableSourceIsNotSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copied");
        // A made file of that many bytes, mostly zeros, instead of a fixture; 0 for none.
        QTest::addColumn<qint64>("size");
        QTest::newRow("neither UTF-8 nor GBK") << "undecodable.txt" << true << qint64(0);
        QTest::newRow("missing") << "gone.txt" << false << qint64(0);
        QTest::newRow("larger than a source may be") << "huge.txt" << true << piliang::kMaxSourceBytes + 1;
        // Its rewrite need not fit in a reply: each zero byte takes six in JSON, and replies are cut off at 64 MB.
        QTest::newRow("more than a reply can carry back") << "beyond.txt" << true << kMaxReplyBytes / 6 + 1;
    }
    void unusableSourceIsNotSent()
    {
        QFETCH(QString, name);
        QFETCH(bool, copied);
        QFETCH(qint64, size);
        QString bad = work->filePath("src/" + name);
        if (size > 0)
            bad = hugeSource(name, size);
        else if (copied)
            bad = source(name, fixture(name));
        const QByteArray original = copied ? readFile(bad) : QByteArray();

        const QList<QVariantMap> records = runBatch({ bad, source("good.txt", "好") }, out);

        QCOMPARE(records.size(), 3);
        QCOMPARE(records.first().value("code").toInt(), kClientFailureCode);
        QCOMPARE(records.first().value("title").toString(), name);
        QCOMPARE(records.first().value(piliang::kKeptKey).toBool(), copied);
        const QString message = records.first().value("msg").toString();
        QVERIFY(!message.isEmpty());
        if (size > 0)
            QVERIFY2(message.startsWith(QStringLiteral("文件过大")), qPrintable(message));
        QCOMPARE(records.at(1).value("code").toInt(), 200);
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(server->requests().first().formValue("content"), QStringLiteral("好"));
        if (copied)
            QVERIFY(readFile(failed + "/" + name) == original);
        else
            QVERIFY(!QFileInfo::exists(failed));
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
    }

    // A source with nothing to rewrite is not sent: it fails as empty, and is kept as it came with the failures.
    void emptySourceIsNotSent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no bytes") << QByteArray();
        QTest::newRow("a byte-order mark alone") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("white space alone, the ideographic space too") << QByteArray(" \r\n\t\xE3\x80\x80\n");
    }
    void emptySourceIsNotSent()
    {
        QFETCH(QByteArray, bytes);
        const QStringList files { source("empty.txt", bytes), source("good.txt", "好") };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 3);
        const QVariantMap empty = records.first();
        QCOMPARE(empty.value("code").toInt(), kClientFailureCode);
        QCOMPARE(empty.value("msg").toString(), QStringLiteral("文件为空"));
        QCOMPARE(empty.value("title").toString(), QStringLiteral("empty.txt"));
        QCOMPARE(empty.value("file_num").toInt(), 1);
        QVERIFY(empty.value(piliang::kKeptKey).toBool());
        QVERIFY(!records.at(1).value(piliang::kKeptKey).toBool());
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(server->requests().first().formValue("content"), QStringLiteral("好"));
        QVERIFY(!QFileInfo::exists(out + "/empty.txt"));
        QFile copy(failed + "/empty.txt");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.files.at(0).state, piliang::FileState::Failed);
        QCOMPARE(read.journal.files.at(0).reason, QStringLiteral("文件为空"));
        QCOMPARE(read.journal.files.at(0).output, piliang::kFailureFolder + "/empty.txt");
    }

    // The largest source there may be is still sent, and its rewrite comes back whole.
    void sourceAtTheLimitIsSent()
    {
        const QByteArray text(int(piliang::kMaxSourceBytes), 'a');

        const QList<QVariantMap> records = runBatch({ source("limit.txt", text) }, out);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().value("code").toInt(), 200);
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(readFile(out + "/limit.txt"), onDisk(kRewritePrefix + QString::fromLatin1(text)));
        checkTerminal(records.last(), piliang::kCompletionCode, 1);
    }

    void unwritableOutputFolderAbortsAtOnce_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "plain-file";
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("empty path") << QString();
    }
    void unwritableOutputFolderAbortsAtOnce()
    {
        QFETCH(QString, folder);
        QString dir = folder.isEmpty() ? QString() : work->filePath(folder);
        if (folder == "plain-file")
            QVERIFY(QFile(dir).open(QIODevice::WriteOnly));
        std::optional<WithoutDacOverride> readOnly;
        if (folder == "read-only") {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            readOnly.emplace();
            QVERIFY2(!QFile(dir + "/probe").open(QIODevice::WriteOnly), "the folder should not be writable");
        }

        const QList<QVariantMap> records = runBatch({ source("a.txt", "原文"), source("b.txt", "原文") }, dir);

        QCOMPARE(records.size(), 1);
        checkTerminal(records.first(), piliang::kAbortCode, 0);
        if (!dir.isEmpty())
            QVERIFY(records.first().value("msg").toString().contains(QDir::toNativeSeparators(dir)));
        QCOMPARE(server->requestCount(), 0);
    }

    // A run never writes to one of its sources: an output folder that holds them would have each replaced by its
    // rewrite, and a run of the failure folder's own files would keep each refused one in its own place (a GBK
    // source with CR LF replaced by UTF-8 with LF). Either is refused before the first request.
    void runThatWouldWriteToASourceAborts_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("link");
        // The message, with the paths it names (relative to the work folder) in place of %1 and %2; none when the
        // run goes ahead.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("named");
        const QString sameFolder
            = QStringLiteral("输出文件夹“%1”就是原文件所在的文件夹，转换后的文本会覆盖原文件，批量转换已中止");
        const QString failureFolder
            = QStringLiteral("失败文件夹“%1”就是原文件所在的文件夹，转换失败时保存的原文会覆盖原文件，批量转换已中止");
        const QString failureOfOut = "out/" + piliang::kFailureFolder;
        QTest::newRow("the sources' folder") << "src"
                                             << "src" << QString() << sameFolder << QStringList { "src" };
        QTest::newRow("spelled another way")
            << "src"
            << "out/../src/." << QString() << sameFolder << QStringList { "out/../src/." };
        QTest::newRow("through a link") << "src"
                                        << "link-to-src" << QString() << sameFolder << QStringList { "link-to-src" };
        QTest::newRow("sources in the failure folder")
            << failureOfOut << "out" << QString() << failureFolder << QStringList { failureOfOut };
        QTest::newRow("failure folder reached through a link")
            << failureOfOut << "link-to-out" << QString() << failureFolder
            << QStringList { "link-to-out/" + piliang::kFailureFolder };
        QTest::newRow("an output that links to its source")
            << "src"
            << "out"
            << "out/a.txt" << QStringLiteral("“%1”就是原文件“%2”，写入时会覆盖原文件，批量转换已中止")
            << QStringList { "out/a.txt", "src/a.txt" };
        QTest::newRow("another output's failure folder")
            << failureOfOut << "other" << QString() << QString() << QStringList();
    }
    void runThatWouldWriteToASourceAborts()
    {
        QFETCH(QString, sources);
        QFETCH(QString, output);
        QFETCH(QString, link);
        QFETCH(QString, message);
        QFETCH(QStringList, named);
        for (const QString& path : qAsConst(named))
            message = message.arg(QDir::toNativeSeparators(work->filePath(path)));
        // Refused files, as in a run of the failure folder's files again: the service says no to every one.
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}"); });
        QVERIFY(QDir(work->path()).mkpath(sources));
        QVERIFY(QDir(work->path()).mkpath("other"));
        QVERIFY(QFile::link(work->filePath("src"), work->filePath("link-to-src")));
        QVERIFY(QFile::link(out, work->filePath("link-to-out")));
        const QByteArray gbkCrLf = fixture("gbk_crlf.txt");
        QStringList files;
        for (const QString& name : { QStringLiteral("a.txt"), QStringLiteral("b.txt") }) {
            const QString path = work->filePath(sources + "/" + name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(gbkCrLf) == gbkCrLf.size());
            files << path;
        }
        if (!link.isEmpty())
            QVERIFY(QFile::link(files.first(), work->filePath(link)));

        const QString dir = work->filePath(output);
        const QList<QVariantMap> records = runBatch(files, dir);

        for (const QString& path : files)
            QCOMPARE(readFile(path), gbkCrLf);
        if (message.isEmpty()) {
            checkTerminal(records.last(), piliang::kCompletionCode, 2);
            QCOMPARE(
                readFile(dir + "/" + piliang::kFailureFolder + "/a.txt"), onDisk(*piliang::decodeSourceFile(gbkCrLf)));
            return;
        }
        QCOMPARE(records.size(), 1);
        checkTerminal(records.first(), piliang::kAbortCode, 0);
        QCOMPARE(records.first().value("msg").toString(), message);
        QCOMPARE(server->requestCount(), 0);
    }

    void failureFolderThatCannotBeMadeAborts()
    {
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":400,\"msg\":\"不行\"}"); });
        QVERIFY(QFile(failed).open(QIODevice::WriteOnly));

        const QList<QVariantMap> records = runBatch({ source("a.txt", "原文"), source("b.txt", "原文") }, out);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().value("code").toInt(), kClientFailureCode);
        QCOMPARE(records.first().value("title").toString(), QStringLiteral("a.txt"));
        checkTerminal(records.last(), piliang::kAbortCode, 1);
        QVERIFY(records.last().value("msg").toString().contains(QDir::toNativeSeparators(failed)));
        QCOMPARE(server->requestCount(), 1);
    }

    // The journal says what became of each file, in the run's order, and holds no text of any of them.
    void journalOfARun()
    {
        server->setHandler([](const RecordedRequest& request) {
            if (request.formValue("content") == nth(2))
                return ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}");
            return rewrittenReply(request);
        });
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()),
            source("3.txt", fixture("undecodable.txt")), work->filePath("src/gone.txt"), hugeSource("huge.txt") };

        const QList<QVariantMap> records = runBatch(files, out);

        checkTerminal(records.last(), piliang::kCompletionCode, 5);
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Finished);
        QCOMPARE(read.journal.channel, QStringLiteral("Ai4"));
        QCOMPARE(read.journal.outputFolder, out);
        QCOMPARE(read.journal.files.size(), 5);
        const QList<piliang::FileState> states { piliang::FileState::Converted, piliang::FileState::Failed,
            piliang::FileState::Undecodable, piliang::FileState::Failed, piliang::FileState::TooLarge };
        const QStringList outputs { "1.txt", piliang::kFailureFolder + "/2.txt", piliang::kFailureFolder + "/3.txt", "",
            piliang::kFailureFolder + "/huge.txt" };
        for (int i = 0; i < 5; ++i) {
            const piliang::JournalFile& file = read.journal.files.at(i);
            QCOMPARE(file.source, files.at(i));
            QCOMPARE(file.state, states.at(i));
            QCOMPARE(file.output, outputs.at(i));
            QCOMPARE(file.reason.isEmpty(), i == 0);
            QVERIFY(file.time > 0);
            if (i == 3)
                continue;
            QCOMPARE(file.size, QFileInfo(files.at(i)).size());
            QCOMPARE(file.modified, piliang::fileModified(files.at(i)));
            QCOMPARE(file.hash, i == 4 ? QByteArray() : sha256(readFile(files.at(i))));
        }
        // All but the one converted are for a retry, the file too large among them.
        QCOMPARE(read.failedCount(), 4);
        QCOMPARE(read.journal.files.at(1).reason, QStringLiteral("服务器返回状态码500"));
        QVERIFY2(read.journal.files.at(3).reason.startsWith(QStringLiteral("无法读取文件")),
            qPrintable(read.journal.files.at(3).reason));
        const QByteArray journal = readFile(out + "/" + piliang::kJournalName);
        for (const QString& text : { nth(1), nth(2), kRewritePrefix })
            QVERIFY(!journal.contains(text.toUtf8()));
    }

    // A stopped run goes on where it was: only the files not converted yet, or changed since, are sent; the others
    // are counted and shown as done before, and a temporary file is never taken for an output.
    void resumeTakesUpWhatIsLeft_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("second"); // what source 2 holds when the run goes on
        const QStringList left { nth(4), nth(5), nth(6) };
        QTest::newRow("nothing changed") << Change::None << left << nth(2);
        QTest::newRow("a source of another size")
            << Change::OtherSize << QStringList { nth(2) + "，加长" } + left << nth(2) + "，加长";
        QTest::newRow("a source touched") << Change::Touched << QStringList { nth(2) } + left << nth(2);
        QTest::newRow("other bytes, the same size and time")
            << Change::SameSizeAndTime << QStringList { nth(9) } + left << nth(9);
        QTest::newRow("its output removed") << Change::OutputRemoved << QStringList { nth(2) } + left << nth(2);
        QTest::newRow("its output a link to a file elsewhere") << Change::OutputALink << QStringList { nth(2) } + left << nth(2);
        QTest::newRow("a mark lost, the output committed") << Change::MarkLost << left << nth(2);
        QTest::newRow("a mark lost, only a temporary file")
            << Change::MarkLostTemporaryOnly << QStringList { nth(2) } + left << nth(2);
        QTest::newRow("a mark lost, an older output of that name")
            << Change::MarkLostOldOutput << QStringList { nth(2) } + left << nth(2);
        QTest::newRow("a mark lost, the source edited since")
            << Change::MarkLostSourceEdited << QStringList { nth(2) + "，改过" } + left << nth(2) + "，改过";
    }
    void resumeTakesUpWhatIsLeft()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, sent);
        QFETCH(QString, second);
        const QStringList files = numberedSources(6);
        stopWhileHeld(files, 3);
        if (QTest::currentTestFailed())
            return;
        const piliang::JournalRead stopped = piliang::readJournal(out);
        QVERIFY2(stopped.unfinished(), qPrintable(stopped.error));
        QCOMPARE(stopped.journal.state, piliang::RunState::Stopped);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(stopped.journal.files.at(i).state,
                i < 3 ? piliang::FileState::Converted : piliang::FileState::NotStarted);

        const QString secondPath = files.at(1);
        const QString output = out + "/2.txt";
        const QDateTime modified = QFileInfo(secondPath).lastModified();
        const auto markLost
            = [this] { QVERIFY(alterJournal(out, "UPDATE files SET state = 'pending' WHERE position = 1")); };
        switch (change) {
        case Change::None:
            break;
        case Change::OtherSize:
            QVERIFY(writeFile(secondPath, (nth(2) + "，加长").toUtf8()));
            break;
        case Change::Touched:
            QVERIFY(QFile(secondPath).open(QIODevice::ReadWrite));
            QVERIFY(setModified(secondPath, modified.addSecs(10)));
            break;
        case Change::SameSizeAndTime: {
            // Put back to the nanosecond: a time put back to the millisecond differs from the one the journal read.
            const std::filesystem::path native(QFile::encodeName(secondPath).toStdString());
            const std::filesystem::file_time_type time = std::filesystem::last_write_time(native);
            QCOMPARE(readFile(secondPath).size(), nth(9).toUtf8().size());
            QVERIFY(writeFile(secondPath, nth(9).toUtf8()));
            std::filesystem::last_write_time(native, time);
            QCOMPARE(piliang::fileModified(secondPath), stopped.journal.files.at(1).modified);
            break;
        }
        case Change::OutputRemoved:
            QVERIFY(QFile::remove(output));
            break;
        case Change::OutputALink:
            QVERIFY(QFile::rename(output, work->filePath("2-elsewhere.txt")));
            QVERIFY(QFile::link(work->filePath("2-elsewhere.txt"), output));
            break;
        case Change::MarkLost:
            markLost();
            break;
        case Change::MarkLostTemporaryOnly:
            markLost();
            QVERIFY(QFile::rename(output, output + ".Ab12Cd"));
            break;
        case Change::MarkLostOldOutput:
            markLost();
            QVERIFY(setModified(output, QDateTime::currentDateTime().addSecs(-3600)));
            break;
        case Change::MarkLostSourceEdited:
            markLost();
            QVERIFY(writeFile(secondPath, (nth(2) + "，改过").toUtf8()));
            QVERIFY(piliang::fileModified(secondPath) > stopped.journal.began);
            break;
        }
        const QByteArray temporary = readFile(output + ".Ab12Cd");

        const QList<QVariantMap> records = runBatch(files, out, piliang::RunKind::Resume);

        QCOMPARE(sentContents(), sent);
        QCOMPARE(records.size(), 7);
        for (int i = 0; i < 6; ++i) {
            const QVariantMap& record = records.at(i);
            QCOMPARE(record.value("title").toString(), QStringLiteral("%1.txt").arg(i + 1));
            QCOMPARE(record.value("file_num").toInt(), i + 1);
            QCOMPARE(int(record.value("jindu").toDouble()), int(100.0 * (i + 1) / 6));
            const bool again = i >= 3 || (i == 1 && sent.size() == 4);
            QCOMPARE(record.value("code").toInt(), again ? 200 : piliang::kDoneBeforeCode);
            // The sources as the test left them, each output the rewrite of what its source holds now.
            const QString text = i == 1 ? second : nth(i + 1);
            QCOMPARE(QString::fromUtf8(readFile(files.at(i))), text);
            QCOMPARE(readFile(out + QStringLiteral("/%1.txt").arg(i + 1)), onDisk(kRewritePrefix + text));
        }
        checkTerminal(records.last(), piliang::kCompletionCode, 6);
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Finished);
        QCOMPARE(read.count(piliang::FileState::Converted), 6);
        QCOMPARE(read.journal.files.at(1).hash, sha256(second.toUtf8()));
        // Not ours to remove: a temporary file of a killed program stays as it was.
        QCOMPARE(readFile(output + ".Ab12Cd"), temporary);
    }

    // A run of the journal's failed files again: those that convert now leave the failure folder, their copies
    // there removed once their outputs are committed; the others stay as they were.
    void retryTakesUpTheFailures_data()
    {
        QTest::addColumn<bool>("outputBlocked"); // 4.txt cannot be written
        QTest::newRow("two of five convert") << false;
        QTest::newRow("one output cannot be written") << true;
    }
    void retryTakesUpTheFailures()
    {
        QFETCH(bool, outputBlocked);
        std::atomic<bool> retrying { false };
        server->setHandler([&retrying](const RecordedRequest& request) {
            const QString content = request.formValue("content");
            const bool accepted
                = content == nth(1) || content == nth(2) || (retrying && (content == nth(4) || content == nth(6)));
            return accepted ? rewrittenReply(request) : ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}");
        });
        const QStringList files = numberedSources(7);
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 7);
        QCOMPARE(QDir(failed).entryList(QDir::Files), QStringList({ "3.txt", "4.txt", "5.txt", "6.txt", "7.txt" }));
        if (outputBlocked)
            QVERIFY(QDir(out).mkdir("4.txt"));
        server->clear();
        retrying = true;

        const QList<QVariantMap> records = runBatch(files, out, piliang::RunKind::RetryFailed);

        QCOMPARE(sentContents(), QStringList({ nth(3), nth(4), nth(5), nth(6), nth(7) }));
        QCOMPARE(records.size(), 6);
        const QList<int> codes { 500, outputBlocked ? kClientFailureCode : 200, 500, 200, 500 };
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(records.at(i).value("title").toString(), QStringLiteral("%1.txt").arg(i + 3));
            QCOMPARE(records.at(i).value("file_num").toInt(), i + 1);
            QCOMPARE(records.at(i).value("code").toInt(), codes.at(i));
        }
        checkTerminal(records.last(), piliang::kCompletionCode, 5);
        QCOMPARE(readFile(out + "/6.txt"), onDisk(kRewritePrefix + nth(6)));
        QStringList stillFailed { "3.txt", "5.txt", "7.txt" };
        if (outputBlocked)
            stillFailed.insert(1, "4.txt");
        else
            QCOMPARE(readFile(out + "/4.txt"), onDisk(kRewritePrefix + nth(4)));
        QCOMPARE(QDir(failed).entryList(QDir::Files), stillFailed);
        for (const QString& name : stillFailed)
            QCOMPARE(readFile(failed + "/" + name), onDisk(nth(name.left(1).toInt())));
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Finished);
        QCOMPARE(read.failedCount(), stillFailed.size());
        QCOMPARE(read.journal.files.at(5).state, piliang::FileState::Converted);
        QCOMPARE(read.journal.files.at(5).output, QStringLiteral("6.txt"));

        // Once more: only what still fails.
        server->clear();
        QCOMPARE(runBatch(files, out, piliang::RunKind::RetryFailed).size(), stillFailed.size() + 1);
        QCOMPARE(server->requestCount(), stillFailed.size());
    }

    // A failure copy goes only once the output that replaces it is committed: in between, a crash would leave the
    // file in neither folder. The kernel's one queue of both folders' events gives the order.
    void failureCopyGoesAfterTheOutput()
    {
#ifdef Q_OS_LINUX
        std::atomic<bool> retrying { false };
        server->setHandler([&retrying](const RecordedRequest& request) {
            return retrying ? rewrittenReply(request) : ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}");
        });
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()) };
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 2);
        QCOMPARE(QDir(failed).entryList(QDir::Files), QStringList({ "1.txt", "2.txt" }));
        retrying = true;
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(events >= 0);
        const auto closed = qScopeGuard([events] { ::close(events); });
        const uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
        const int outWatch = inotify_add_watch(events, QFile::encodeName(out).constData(), mask);
        QVERIFY(outWatch >= 0 && inotify_add_watch(events, QFile::encodeName(failed).constData(), mask) >= 0);

        checkTerminal(runBatch(files, out, piliang::RunKind::RetryFailed).last(), piliang::kCompletionCode, 2);

        QStringList seen; // the files' own names only: temporary files have others
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t size; (size = ::read(events, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if (name != "1.txt" && name != "2.txt")
                    continue;
                const bool in = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                seen << QStringLiteral("%1%2%3").arg(
                    in ? "+" : "-", event->wd == outWatch ? "" : "转换失败文件/", name);
            }
        }
        // Each file on its own: the two are written on threads of their own.
        for (const QString name : { "1.txt", "2.txt" })
            QCOMPARE(seen.filter(name), QStringList({ "+" + name, "-转换失败文件/" + name }));
        QVERIFY(QDir(failed).entryList(QDir::Files).isEmpty());
#else
        QSKIP("the order of file events is read through inotify");
#endif
    }

    void retryWithNothingToRetry_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QString>("message");
        QTest::newRow("no journal") << false << QStringLiteral("输出文件夹中没有任务记录，无法重试失败的文件");
        QTest::newRow("no failed file") << true << QStringLiteral("没有需要重试的失败文件");
    }
    void retryWithNothingToRetry()
    {
        QFETCH(bool, journal);
        QFETCH(QString, message);
        const QStringList files { source("1.txt", "一") };
        if (journal)
            runBatch(files, out);
        server->clear();

        const QList<QVariantMap> records = runBatch(files, out, piliang::RunKind::RetryFailed);

        QCOMPARE(records.size(), 1);
        checkTerminal(records.first(), piliang::kAbortCode, 0);
        QCOMPARE(records.first().value("msg").toString(), message);
        QCOMPARE(server->requestCount(), 0);
    }

    // A journal that cannot be made or read costs no file: the run goes on without it and says so once, first.
    void unusableJournal_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<piliang::RunKind>("run");
        QTest::addColumn<QString>("notice"); // a pattern
        QTest::addColumn<bool>("kept"); // the run is in the journal after all
        const QString unusable = QStringLiteral("^任务记录无法使用（.+），本次转换中断后不能继续$");
        QTest::newRow("not a database") << "garbage" << piliang::RunKind::Fresh << unusable << false;
        QTest::newRow("a folder of that name") << "folder" << piliang::RunKind::Fresh << unusable << false;
        QTest::newRow("not a database, going on") << "garbage" << piliang::RunKind::Resume << unusable << false;
        QTest::newRow("no run in it, going on")
            << "empty" << piliang::RunKind::Resume
            << QStringLiteral("^任务记录无法读取（任务记录不完整），本次从头转换$") << true;
    }
    void unusableJournal()
    {
        QFETCH(QString, kind);
        QFETCH(piliang::RunKind, run);
        QFETCH(QString, notice);
        QFETCH(bool, kept);
        const QString path = out + "/" + piliang::kJournalName;
        const QByteArray garbage = QByteArray("损坏的任务记录").repeated(600);
        if (kind == "garbage")
            QVERIFY(writeFile(path, garbage));
        else if (kind == "folder")
            QVERIFY(QDir(out).mkdir(piliang::kJournalName));
        else
            piliang::JournalWriter made(out);
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()) };

        const QList<QVariantMap> records = runBatch(files, out, run);

        QCOMPARE(records.size(), 4);
        QCOMPARE(records.first().value("code").toInt(), piliang::kNoticeCode);
        const QString msg = records.first().value("msg").toString();
        QVERIFY2(msg.contains(QRegularExpression(notice)), qPrintable(msg));
        for (int i = 1; i <= 2; ++i) {
            QCOMPARE(records.at(i).value("code").toInt(), 200);
            QCOMPARE(readFile(out + QStringLiteral("/%1.txt").arg(i)), onDisk(kRewritePrefix + nth(i)));
        }
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        QCOMPARE(server->requestCount(), 2);
        if (kind == "garbage")
            QCOMPARE(readFile(path), garbage);
        const piliang::JournalRead read = piliang::readJournal(out);
        QCOMPARE(read.usable(), kept);
        if (kept)
            QCOMPARE(read.count(piliang::FileState::Converted), 2);
    }

    // A journal in a folder made read-only after the run: what would go on there stops before the first request, as
    // any run into that folder, and the journal stays as it was.
    void journalInAFolderMadeReadOnly_data()
    {
        QTest::addColumn<piliang::RunKind>("run");
        QTest::newRow("retry") << piliang::RunKind::RetryFailed;
        QTest::newRow("going on") << piliang::RunKind::Resume;
    }
    void journalInAFolderMadeReadOnly()
    {
        QFETCH(piliang::RunKind, run);
        const QStringList files = numberedSources(4);
        stopWhileHeld(files, 3, refusing(2));
        if (QTest::currentTestFailed())
            return;
        const QString path = out + "/" + piliang::kJournalName;
        const QByteArray before = readFile(path);
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner));
        const auto writableAgain = qScopeGuard(
            [this] { QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        WithoutDacOverride readOnly;
        QVERIFY2(!QFile(out + "/probe").open(QIODevice::WriteOnly), "the folder should not be writable");
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.unfinished(), qPrintable(read.error));
        QCOMPARE(read.failedCount(), 1);

        const QList<QVariantMap> records = runBatch(files, out, run);

        QCOMPARE(records.size(), 1);
        checkTerminal(records.first(), piliang::kAbortCode, 0);
        QVERIFY2(records.first().value("msg").toString().contains(QStringLiteral("无法写入")),
            qPrintable(records.first().value("msg").toString()));
        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(readFile(path), before);
    }

    // Entries of the output folder that someone else put there: links to a file that is no source, to nothing yet
    // and to a folder, at the places of an output, a failure copy, the failure folder, the journal and the lock
    // beside it. The run replaces each entry by its own file (or folder), and nothing a
    // link pointed at is written.
    void plantedEntriesOfTheOutputFolder_data()
    {
        QTest::addColumn<QString>("entry"); // relative to the output folder
        QTest::addColumn<QString>("pointsAt"); // relative to the work folder
        QTest::addColumn<bool>("refused"); // the service refuses every file
        const QString copy = piliang::kFailureFolder + "/1.txt";
        QTest::newRow("an output, to a file that is no source") << "1.txt"
                                                                << "elsewhere/diary.txt" << false;
        QTest::newRow("an output, to nothing yet") << "2.txt"
                                                   << "elsewhere/autostart/x.desktop" << false;
        QTest::newRow("a failure copy, to a file that is no source") << copy << "elsewhere/diary.txt" << true;
        QTest::newRow("the failure folder, to a folder") << piliang::kFailureFolder << "elsewhere" << true;
        QTest::newRow("the journal, to a file") << piliang::kJournalName << "elsewhere/planted.sqlite" << false;
        QTest::newRow("the journal, to nothing yet") << piliang::kJournalName << "elsewhere/new.sqlite" << false;
        QTest::newRow("the lock, to a file") << piliang::kLockName << "elsewhere/diary.txt" << false;
    }
    void plantedEntriesOfTheOutputFolder()
    {
        QFETCH(QString, entry);
        QFETCH(QString, pointsAt);
        QFETCH(bool, refused);
        if (refused)
            server->setHandler(
                [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}"); });
        const QString elsewhere = work->filePath("elsewhere");
        QVERIFY(QDir(elsewhere).mkpath("autostart"));
        QVERIFY(writeFile(elsewhere + "/diary.txt", "日记"));
        QVERIFY(writeFile(elsewhere + "/planted.sqlite", "不是数据库"));
        const QStringList before = filesUnder(elsewhere);
        if (entry.startsWith(piliang::kFailureFolder + "/"))
            QVERIFY(QDir(out).mkdir(piliang::kFailureFolder));
        QVERIFY(QFile::link(work->filePath(pointsAt), out + "/" + entry));
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()) };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 3);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(records.at(i).value("code").toInt(), refused ? 500 : 200);
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        QCOMPARE(filesUnder(elsewhere), before);
        QCOMPARE(readFile(elsewhere + "/diary.txt"), QByteArray("日记"));
        QCOMPARE(readFile(elsewhere + "/planted.sqlite"), QByteArray("不是数据库"));
        const QString place = refused ? failed : out;
        for (int n = 1; n <= 2; ++n) {
            const QString written = place + QStringLiteral("/%1.txt").arg(n);
            QVERIFY2(!QFileInfo(written).isSymLink() && QFileInfo(written).isFile(), qPrintable(written));
            QCOMPARE(readFile(written), onDisk(refused ? nth(n) : kRewritePrefix + nth(n)));
        }
        QVERIFY(!QFileInfo(failed).isSymLink());
        QVERIFY(!QFileInfo(out + "/" + piliang::kJournalName).isSymLink());
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Finished);
    }

    // The sources' folder reached by a second path that no link resolution finds, a mount of it elsewhere, is
    // still their folder. Mounting needs a namespace of its own, so the run is a child's.
    void secondPathToTheSources()
    {
#ifdef Q_OS_LINUX
        const QString sources = work->filePath("src");
        const QString alias = work->filePath("alias");
        QVERIFY(QDir(work->path()).mkdir("alias"));
        const QByteArray text = nth(1).toUtf8();
        source("1.txt", text);
        QProcess child;
        child.start("unshare",
            { "-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" || exit 77; exec \"$0\" --run-into \"$1\" \"$2\"",
                QCoreApplication::applicationFilePath(), sources, alias });
        QVERIFY(child.waitForFinished(kWorkerWaitMs));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (child.error() == QProcess::FailedToStart || child.exitCode() == 77 || lines.isEmpty())
            QSKIP(qPrintable("no mount namespace of the test's own: " + child.readAllStandardError()));

        QCOMPARE(lines.first(),
            QStringLiteral("%1 %2").arg(piliang::kAbortCode).arg(kSameFolder.arg(QDir::toNativeSeparators(alias))));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(readFile(sources + "/1.txt"), text);
#else
        QSKIP("mounts a folder in a namespace of its own");
#endif
    }

    // A journal found in the output folder is gone on in only when it is this run's: kept for this output folder
    // and naming exactly the files chosen. Any other is said so and left: a resume runs the chosen files afresh, a
    // retry runs nothing; no file the user did not choose is read, sent, written or copied.
    void journalNotOfThisRun_data()
    {
        QTest::addColumn<QStringList>("named"); // the journal's sources: 1, 2 (chosen), secret, device, pipe
        QTest::addColumn<QString>("recorded"); // the output folder it was kept for, relative to the work folder
        QTest::addColumn<piliang::RunKind>("run");
        QTest::addColumn<QString>("mismatch"); // none: the journal is gone on in
        const QString otherFiles = QStringLiteral("记录中的文件与所选的转换文件不同");
        const QString otherFolder = QStringLiteral("记录的输出文件夹不是本文件夹");
        for (const piliang::RunKind run : { piliang::RunKind::Resume, piliang::RunKind::RetryFailed }) {
            const char* const kind = run == piliang::RunKind::Resume ? ", going on" : ", retried";
            QTest::addRow("a file not chosen%s", kind) << QStringList { "secret", "1" } << "out" << run << otherFiles;
            QTest::addRow("a file not chosen besides the chosen ones%s", kind)
                << QStringList { "1", "secret", "2" } << "out" << run << otherFiles;
            QTest::addRow("a device%s", kind) << QStringList { "1", "device", "2" } << "out" << run << otherFiles;
            QTest::addRow("a named pipe%s", kind) << QStringList { "pipe", "1", "2" } << "out" << run << otherFiles;
            QTest::addRow("only some of the chosen files%s", kind) << QStringList { "2" } << "out" << run << otherFiles;
            QTest::addRow("kept for another folder%s", kind)
                << QStringList { "1", "2" } << "other" << run << otherFolder;
            QTest::addRow("kept for a folder that is gone%s", kind)
                << QStringList { "1", "2" } << "gone" << run << otherFolder;
            QTest::addRow("its own, in another order%s", kind) << QStringList { "2", "1" } << "out" << run << QString();
        }
    }
    void journalNotOfThisRun()
    {
#ifdef Q_OS_UNIX
        QFETCH(QStringList, named);
        QFETCH(QString, recorded);
        QFETCH(piliang::RunKind, run);
        QFETCH(QString, mismatch);
        QVERIFY(QDir(work->path()).mkpath("other") && QDir(work->path()).mkpath("keys"));
        const QByteArray secretText = QStringLiteral("私钥内容").toUtf8();
        const QString secret = work->filePath("keys/id_rsa");
        QVERIFY(writeFile(secret, secretText));
        const QString pipe = work->filePath("pipe.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QStringList chosen { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()) };
        const QHash<QString, QString> paths { { "1", chosen.at(0) }, { "2", chosen.at(1) }, { "secret", secret },
            { "device", "/dev/zero" },
            { "pipe",
                pipe } };
        piliang::Journal journal { "Ai4", work->filePath(recorded), piliang::RunState::Running, 0, {} };
        for (const QString& key : named) {
            piliang::JournalFile file;
            file.source = paths.value(key);
            journal.files << file;
        }
        {
            piliang::JournalWriter writer(out);
            QCOMPARE(writer.error(), QString());
            writer.replace(journal);
            for (int position = 0; position < journal.files.size(); ++position) {
                piliang::JournalFile file = journal.files.at(position);
                file.state = piliang::FileState::Failed;
                file.reason = QStringLiteral("服务器返回状态码500");
                if (run == piliang::RunKind::RetryFailed)
                    writer.record(position, file);
            }
            writer.end(piliang::RunState::Stopped);
        }

        QList<QVariantMap> records;
        bool pipeOpened = false;
        {
            PipeWatch watch(pipe);
            records = runBatch(chosen, out, run);
            pipeOpened = watch.wasOpened();
        }

        QVERIFY2(!pipeOpened, "the run opened the named pipe");
        QStringList sent;
        for (const RecordedRequest& request : server->requests())
            sent << request.formValue("content");
        QVERIFY(!sent.contains(QString::fromUtf8(secretText)));
        for (const QString& file : filesUnder(out))
            QVERIFY2(!readFile(out + "/" + file).contains(secretText), qPrintable(file));
        QVERIFY(!filesUnder(out).contains("id_rsa") && !filesUnder(out).contains(piliang::kFailureFolder + "/id_rsa"));
        if (mismatch.isEmpty()) {
            QCOMPARE(sent, QStringList({ nth(2), nth(1) }));
            checkTerminal(records.last(), piliang::kCompletionCode, 2);
            return;
        }
        if (run == piliang::RunKind::RetryFailed) {
            QCOMPARE(records.size(), 1);
            checkTerminal(records.first(), piliang::kAbortCode, 0);
            QCOMPARE(records.first().value("msg").toString(), piliang::kJournalNotThisRetry.arg(mismatch));
            QCOMPARE(sent, QStringList());
            return;
        }
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.first().value("code").toInt(), piliang::kNoticeCode);
        QCOMPARE(records.first().value("msg").toString(), piliang::kJournalNotThisRun.arg(mismatch));
        QCOMPARE(sent, QStringList({ nth(1), nth(2) }));
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        // Run afresh: the journal is this run's now.
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.files.size(), 2);
        QCOMPARE(read.journal.outputFolder, out);
#else
        QSKIP("named pipes and devices of a POSIX system");
#endif
    }

    // Chosen files that are no files of their own are not read: a named pipe would hold the run past its stop, a
    // device (size 0) would pass the size bound and never end. Each costs only its own line.
    void chosenEntryThatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a named pipe") << "pipe";
        QTest::newRow("a link to a named pipe") << "link to pipe";
        QTest::newRow("a link to a device") << "link to device";
        QTest::newRow("a folder") << "folder";
    }
    void chosenEntryThatIsNotAFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, kind);
        const QString pipe = work->filePath("pipe.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QString odd = work->filePath("src/odd.txt");
        if (kind == "pipe")
            odd = pipe;
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(odd));
        else
            QVERIFY(QFile::link(kind == "link to pipe" ? pipe : QStringLiteral("/dev/zero"), odd));
        const QStringList files { source("1.txt", nth(1).toUtf8()), odd, source("2.txt", nth(2).toUtf8()) };

        QList<QVariantMap> records;
        bool pipeOpened = false;
        {
            PipeWatch watch(pipe);
            records = runBatch(files, out);
            pipeOpened = watch.wasOpened();
        }

        QVERIFY2(!pipeOpened, "the run opened the named pipe");
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(1).value("code").toInt(), kClientFailureCode);
        QCOMPARE(records.at(1).value("msg").toString(), kNotAFile);
        QCOMPARE(records.at(1).value("file_num").toInt(), 2);
        checkTerminal(records.last(), piliang::kCompletionCode, 3);
        QCOMPARE(server->requestCount(), 2);
        QVERIFY(!QFileInfo::exists(failed + "/" + fileTitle(odd)));
        const piliang::JournalRead read = piliang::readJournal(out);
        QCOMPARE(read.journal.files.at(1).state, piliang::FileState::Failed);
#else
        QSKIP("named pipes and devices of a POSIX system");
#endif
    }

    // One run at a time writes into an output folder: a second one, of this program or another, is told so and
    // starts nothing, and the first goes on with its journal whole. A lock whose program is gone is taken over.
    void twoRunsOnOneFolder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a run of this program under way") << "here" << true;
        QTest::newRow("a run of another program under way") << "child" << true;
        QTest::newRow("the lock of a program that was killed") << "killed" << false;
    }
    void twoRunsOnOneFolder()
    {
        QFETCH(QString, first);
        QFETCH(bool, refused);
        QStringList firstFiles;
        for (int n = 1; n <= 6; ++n)
            firstFiles << source(QStringLiteral("%1.txt").arg(n), nth(n).toUtf8());
        QStringList secondFiles;
        for (int n = 7; n <= 9; ++n)
            secondFiles << source(QStringLiteral("%1.txt").arg(n), nth(n).toUtf8());

        Gate gate;
        std::atomic<int> seen { 0 };
        server->setHandler([&](const RecordedRequest& request) {
            if (first == "here" && ++seen == 2)
                gate.pass();
            return rewrittenReply(request);
        });
        std::unique_ptr<piliang::BackendThread> running;
        std::unique_ptr<QSignalSpy> runningRecords;
        QProcess holder;
        if (first == "here") {
            running = std::make_unique<piliang::BackendThread>(data, "Ai4", firstFiles, out);
            runningRecords = std::make_unique<QSignalSpy>(running.get(), &piliang::BackendThread::data);
            running->start();
            QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, kHandlerWaitMs);
        } else {
            holder.start(QCoreApplication::applicationFilePath(), { kHoldLockArgument, out });
            QVERIFY(holder.waitForReadyRead(kWorkerWaitMs));
            QCOMPARE(holder.readLine().trimmed(), QByteArray(kLockHeld));
            if (first == "killed") {
                holder.kill();
                QVERIFY(holder.waitForFinished(kWorkerWaitMs));
            }
        }
        const auto cleanUp = qScopeGuard([&] {
            gate.open();
            if (running)
                running->wait(kWorkerWaitMs);
            holder.kill();
            holder.waitForFinished(kWorkerWaitMs);
        });

        const QList<QVariantMap> records = runBatch(secondFiles, out);

        QStringList sent;
        for (const RecordedRequest& request : server->requests())
            sent << request.formValue("content");
        if (!refused) {
            QCOMPARE(sent, QStringList({ nth(7), nth(8), nth(9) }));
            checkTerminal(records.last(), piliang::kCompletionCode, 3);
            return;
        }
        QCOMPARE(records.size(), 1);
        checkTerminal(records.first(), piliang::kAbortCode, 0);
        QCOMPARE(records.first().value("msg").toString(), piliang::kFolderInUse);
        for (int n = 7; n <= 9; ++n) {
            QVERIFY(!sent.contains(nth(n)));
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/%1.txt").arg(n)));
        }
        if (!running)
            return;
        gate.open();
        QVERIFY(running->wait(kWorkerWaitMs));
        QCOMPARE(runningRecords->last().first().toMap().value("code").toInt(), piliang::kCompletionCode);
        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Finished);
        QCOMPARE(read.journal.files.size(), 6);
        QCOMPARE(read.count(piliang::FileState::Converted), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(read.journal.files.at(i).source, firstFiles.at(i));
    }

    // A retry that is stopped leaves the failed files it never reached failed: the next retry takes them up.
    void stoppedRetryKeepsTheFailuresItDidNotReach()
    {
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}"); });
        const QStringList files = numberedSources(4);
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 4);

        stopWhileHeld(files, 2, rewrittenReply, piliang::RunKind::RetryFailed);
        if (QTest::currentTestFailed())
            return;

        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Stopped);
        checkStates(read,
            { piliang::FileState::Converted, piliang::FileState::Converted, piliang::FileState::Failed,
                piliang::FileState::Failed });
        QCOMPARE(read.journal.files.at(2).reason, QStringLiteral("服务器返回状态码500"));
        checkTerminal(runBatch(files, out, piliang::RunKind::RetryFailed).last(), piliang::kCompletionCode, 2);
        QCOMPARE(sentContents(), QStringList({ nth(3), nth(4) }));
    }

    // A retry of a stopped run leaves the run unfinished: the files no run reached are still to go on with.
    void retryOfAStoppedRunLeavesItUnfinished()
    {
        const QStringList files = numberedSources(4);
        stopWhileHeld(files, 2, refusing(1));
        if (QTest::currentTestFailed())
            return;
        server->setHandler(rewrittenReply);

        checkTerminal(runBatch(files, out, piliang::RunKind::RetryFailed).last(), piliang::kCompletionCode, 1);

        const piliang::JournalRead read = piliang::readJournal(out);
        QVERIFY2(read.unfinished(), qPrintable(read.error));
        QCOMPARE(read.journal.state, piliang::RunState::Stopped);
        checkStates(read,
            { piliang::FileState::Converted, piliang::FileState::Converted, piliang::FileState::NotStarted,
                piliang::FileState::NotStarted });
        server->clear();
        checkTerminal(runBatch(files, out, piliang::RunKind::Resume).last(), piliang::kCompletionCode, 4);
        QCOMPARE(sentContents(), QStringList({ nth(3), nth(4) }));
        QCOMPARE(piliang::readJournal(out).journal.state, piliang::RunState::Finished);
    }

    // Outputs of the same name (sources of one name from two folders) tell nothing of which file wrote them: a file
    // whose mark was lost is sent again.
    void markLostUnderASharedTitle()
    {
        QVERIFY(QDir(work->path()).mkpath("src/sub"));
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("sub/1.txt", nth(2).toUtf8()) };
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 2);
        QVERIFY(alterJournal(out, "UPDATE files SET state = 'pending' WHERE position = 0"));
        QVERIFY(alterJournal(out, "UPDATE run SET state = 'stopped'"));
        server->clear();

        const QList<QVariantMap> records = runBatch(files, out, piliang::RunKind::Resume);

        QCOMPARE(sentContents(), QStringList { nth(1) });
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).value("code").toInt(), 200);
        QCOMPARE(records.at(1).value("code").toInt(), piliang::kDoneBeforeCode);
    }

    // A retry killed once a file's output was committed, before its failure copy went and the journal heard of it:
    // the next retry takes that output for what it is, and the copy goes.
    void outputOfAKilledRetryIsAdopted()
    {
        server->setHandler(refusing(1));
        const QStringList files = numberedSources(2);
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 2);
        QCOMPARE(QDir(failed).entryList(QDir::Files), QStringList { "1.txt" });
        QVERIFY(writeFile(out + "/1.txt", onDisk(kRewritePrefix + nth(1))));
        server->clear();

        const QList<QVariantMap> records = runBatch(files, out, piliang::RunKind::RetryFailed);

        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().value("code").toInt(), piliang::kDoneBeforeCode);
        QVERIFY(QDir(failed).entryList(QDir::Files).isEmpty());
        QCOMPARE(readFile(out + "/1.txt"), onDisk(kRewritePrefix + nth(1)));
        const piliang::JournalRead read = piliang::readJournal(out);
        checkStates(read, { piliang::FileState::Converted, piliang::FileState::Converted });
        QCOMPARE(read.journal.files.at(0).output, QStringLiteral("1.txt"));
        QCOMPARE(read.journal.files.at(0).hash, sha256(nth(1).toUtf8()));
    }

    // Something at the lock's name that no run left there (a folder, a file too long to be a lock) gives way: the
    // run takes the folder, and leaves no lock behind.
    void lockPlaceTakenByNoRun_data()
    {
        QTest::addColumn<QString>("there");
        QTest::newRow("an empty folder") << "folder";
        QTest::newRow("a file one byte longer than a lock can be") << "long file";
    }
    void lockPlaceTakenByNoRun()
    {
        QFETCH(QString, there);
        const QString lock = out + "/" + piliang::kLockName;
        if (there == "folder")
            QVERIFY(QDir(out).mkdir(piliang::kLockName));
        else
            QVERIFY(writeFile(lock, QByteArray(4097, 'x')));
        const QStringList files { source("1.txt", nth(1).toUtf8()), source("2.txt", nth(2).toUtf8()) };

        const QList<QVariantMap> records = runBatch(files, out);

        QCOMPARE(records.size(), 3);
        checkTerminal(records.last(), piliang::kCompletionCode, 2);
        for (int n = 1; n <= 2; ++n)
            QCOMPARE(readFile(out + QStringLiteral("/%1.txt").arg(n)), onDisk(kRewritePrefix + nth(n)));
        QVERIFY(!QFileInfo::exists(lock));
    }

    // A converted source that a named pipe has replaced since, with the size and time it had (an empty file's), is
    // not opened to tell whether it changed: it is taken up again, and refused as no file.
    void convertedSourceNowAPipe()
    {
#ifdef Q_OS_UNIX
        const QString empty = source("empty.txt", QByteArray());
        const QStringList files { empty, source("2.txt", nth(2).toUtf8()) };
        checkTerminal(runBatch(files, out).last(), piliang::kCompletionCode, 2);
        // An empty source is not sent: its row is made the converted one a service that took it would have left.
        QVERIFY(alterJournal(out,
            QStringLiteral("UPDATE files SET state = 'converted', reason = '', output = 'empty.txt' WHERE position = 0")));
        QVERIFY(writeFile(out + "/empty.txt", onDisk(kRewritePrefix)));
        QVERIFY(QFile::remove(failed + "/empty.txt"));
        QCOMPARE(piliang::readJournal(out).count(piliang::FileState::Converted), 2);
        QVERIFY(alterJournal(out, QStringLiteral("UPDATE run SET state = 'stopped'")));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(empty).constData(), &status), 0);
        QVERIFY(QFile::remove(empty));
        QCOMPARE(::mkfifo(QFile::encodeName(empty).constData(), 0600), 0);
        const struct timespec times[2] = { status.st_atim, status.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(empty).constData(), times, 0), 0);
        const int before = server->requestCount();

        QList<QVariantMap> records;
        bool pipeOpened = false;
        {
            PipeWatch watch(empty);
            records = runBatch(files, out, piliang::RunKind::Resume);
            pipeOpened = watch.wasOpened();
        }

        QVERIFY2(!pipeOpened, "the run opened the named pipe");
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).value("code").toInt(), kClientFailureCode);
        QCOMPARE(records.at(0).value("msg").toString(), kNotAFile);
        QCOMPARE(records.at(1).value("code").toInt(), piliang::kDoneBeforeCode);
        QCOMPARE(server->requestCount(), before);
#else
        QSKIP("named pipes of a POSIX system");
#endif
    }

private:
    static QString fileTitle(const QString& path)
    {
        return piliang::fileTitle(path);
    }

    // One byte over the bound (or `size` bytes), marked at both ends and in between; the rest is a hole, so the
    // file costs no disk.
    QString hugeSource(const QString& name, qint64 size = piliang::kMaxSourceBytes + 1)
    {
        const QString path = source(name, "开头");
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.resize(size) || !file.seek(size / 2) || file.write("中间") != 6
            || !file.seek(size - 1) || !file.putChar('!'))
            qFatal("cannot make a huge source file");
        return path;
    }
    // Files 1..count named n.txt holding nth(n).
    QStringList numberedSources(int count)
    {
        QStringList files;
        for (int n = 1; n <= count; ++n)
            files << source(QStringLiteral("%1.txt").arg(n), nth(n).toUtf8());
        return files;
    }
    // What the requests the server saw sent, in order.
    QStringList sentContents() const
    {
        QStringList contents;
        for (const RecordedRequest& request : server->requests())
            contents << request.formValue("content");
        return contents;
    }
    QString source(const QString& name, const QByteArray& bytes)
    {
        const QString path = work->filePath(QStringLiteral("src/") + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a source file");
        return path;
    }

    QList<QVariantMap> runBatch(
        const QStringList& files, const QString& dir, piliang::RunKind kind = piliang::RunKind::Fresh)
    {
        piliang::BackendThread worker(data, "Ai4", files, dir, kind);
        return recordsOfRun(worker);
    }

    // Runs `files` (a run of `kind`) into the output folder and stops the run while the request of file `at`
    // (1-based) is under way:
    // files 1 to `at` are taken up, the rest never. The server answers with `handler` then, its requests forgotten.
    void stopWhileHeld(const QStringList& files, int at, const Handler& handler = rewrittenReply,
        piliang::RunKind kind = piliang::RunKind::Fresh)
    {
        std::atomic<int> seen { 0 };
        Gate gate;
        server->setHandler([&](const RecordedRequest& request) {
            if (++seen == at)
                gate.pass();
            return handler(request);
        });
        piliang::BackendThread worker(data, "Ai4", files, out, kind);
        QSignalSpy spy(&worker, &piliang::BackendThread::data);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, kHandlerWaitMs);
        piliang::flag = false;
        gate.open();
        QVERIFY(worker.wait(kWorkerWaitMs));
        piliang::flag = true;
        QCOMPARE(spy.last().first().toMap().value("code").toInt(), piliang::kStopCode);
        server->setHandler(handler);
        server->clear();
    }

    static bool setModified(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    // A handler that refuses file `n`'s rewrite and rewrites the others.
    static Handler refusing(int n)
    {
        return [n](const RecordedRequest& request) {
            return request.formValue("content") == nth(n) ? ScriptedReply::json("{\"code\":500,\"msg\":\"不行\"}")
                                                          : rewrittenReply(request);
        };
    }

    static void checkStates(const piliang::JournalRead& read, const QList<piliang::FileState>& states)
    {
        QCOMPARE(read.journal.files.size(), states.size());
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(read.journal.files.at(i).state, states.at(i));
    }

    static void checkTerminal(const QVariantMap& record, int code, int fileNum)
    {
        QCOMPARE(record.value("code").toInt(), code);
        QCOMPARE(record.value("jindu").toDouble(), 100.0);
        QCOMPARE(record.value("file_num").toInt(), fileNum);
    }

    std::unique_ptr<TestServer> server;
    DataPtr data;
    std::unique_ptr<QTemporaryDir> work;
    QString out;
    QString failed;
};

namespace {

// The child of secondPathToTheSources: the .txt files of `sources` run into `output`, without a session (nothing
// is sent); each record printed as its code and its message.
int runInto(const QString& sources, const QString& output)
{
    QStringList files;
    for (const QString& name : QDir(sources).entryList({ "*.txt" }, QDir::Files, QDir::Name))
        files << sources + "/" + name;
    piliang::BackendThread worker(nullptr, "Ai4", files, output);
    for (const QVariantMap& record : recordsOfRun(worker)) {
        const QByteArray line
            = QStringLiteral("%1 %2\n").arg(record.value("code").toInt()).arg(record.value("msg").toString()).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    return 0;
}

// The child of twoRunsOnOneFolder: holds the lock of the output folder `output` as a run does, until it is killed.
int holdLock(const QString& output)
{
    QLockFile lock(output + "/" + piliang::kLockName);
    if (!lock.tryLock(0))
        return 1;
    std::puts(kLockHeld);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kRunIntoArgument) == 0)
        return runInto(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && qstrcmp(argv[1], kHoldLockArgument) == 0)
        return holdLock(QString::fromLocal8Bit(argv[2]));
    TestPiliang test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_piliang.moc"
