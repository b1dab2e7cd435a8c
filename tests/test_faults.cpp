// Fault injection: each operation of the main window `Myui` against a server that hangs, breaks off, garbles or
// misdirects its answer, over the client's real code paths; the operation must end in time with a clear message,
// leave no busy label behind, keep every batch file, and the window must work again once the server is sound.
#include "maingui/main_gui.h"

#include "maingui/account/page.h"
#include "maingui/czms/page.h"
#include "maingui/danpian/page.h"
#include "maingui/piliang/piliang.h"
#include "maingui/piliang/page.h"
#include "maingui/ycd/cache.h"
#include "maingui/ycd/page.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/sound_service.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <QtWidgets>

#include <memory>
#include <optional>

namespace {

enum class Fault { Hang, DropMidBody, TruncatedGzip, HugeBody, InvalidUtf8, RedirectLoop, WrongCertificate };

// The faulty server answers the operation's own requests; everything else goes to the sound one.
enum class Operation {
    SingleArticle, // the service's rewrite path
    Batch, // the same, file by file
    CreationSearch, // the web search of a creation run
    CreationArticle, // the article page that the search links to
    Originality, // the web search of each segment
    AccountRefresh, // userinfo on the window thread
    Feedback, // liuyan on the window thread
};

// What the operation makes of the fault: a clear failure (for the check: segments that could not be checked), or a
// sound result (the bytes still make sense); for the check also a page that reads as a results page without terms.
enum class Expect { Failure, Success, ScoredZero };

// Short, so that a hang costs little; the bound below still tells it from the compiled-in 20 s.
constexpr int kTimeLimitMs = 1500;
// Start-up, a sanitized build's slowness and the large bodies, on top of the requests' own time limits.
constexpr int kSlackMs = 10000;
constexpr qint64 kHugeBodyBytes = 50LL * 1024 * 1024;

const QString kFailureFolder = piliang::kFailureFolder;
const QString kCreationFailed = QStringLiteral("创作失败,请重试......");
// Two segments by the punctuation split; they share no character with the highlighted term of the results page.
const QString kCheckedText = QStringLiteral("春天来了，花开了");

// The batch's sources: UTF-8 with CR LF, GBK with CR LF, and bytes in neither encoding.
struct Source
{
    QString name;
    QString fixture;
    std::optional<QString> text; // decoded, with LF line ends; nothing for the undecodable one
};
const QList<Source> kSources = {
    { QStringLiteral("a.txt"), QStringLiteral("utf8_crlf.txt"), QStringLiteral("第一行\n第二行\n") },
    { QStringLiteral("b.txt"), QStringLiteral("gbk_crlf.txt"), QStringLiteral("伪原创测试\n第二行：批量转换\n") },
    { QStringLiteral("c.txt"), QStringLiteral("undecodable.txt"), std::nullopt },
};

QByteArray fixture(const QString& path)
{
    return testData(path);
}

ScriptedReply faulty(Fault fault, ScriptedReply reply, const RecordedRequest& r)
{
    switch (fault) {
    case Fault::Hang:
        reply.hang = true;
        break;
    case Fault::DropMidBody:
        reply.dropMidBody = true;
        break;
    case Fault::TruncatedGzip: {
        const QByteArray packed = gzipped(reply.body);
        reply.body = packed.left(packed.size() / 2);
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        reply.raw = true;
        break;
    }
    case Fault::HugeBody:
        reply.body = QByteArray("<p>填充</p>\n").repeated(int(kHugeBodyBytes / 16));
        reply.raw = true;
        break;
    case Fault::InvalidUtf8:
        // Declared UTF-8, sent as GBK: every Chinese character is a broken sequence.
        reply.body = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(reply.body));
        break;
    case Fault::RedirectLoop:
        reply = ScriptedReply::html(QByteArray());
        reply.status = 302;
        reply.headers.append(
            qMakePair(QByteArray("Location"), r.rawQuery.isEmpty() ? r.path : r.path + '?' + r.rawQuery));
        break;
    case Fault::WrongCertificate:
        break; // the server's certificate is the fault
    }
    return reply;
}

// Requests of one operation that can each run out of the time limit.
int timeLimitedRequests(Operation operation)
{
    switch (operation) {
    case Operation::Batch:
        return 2; // the two decodable files
    case Operation::Originality:
        return 2; // the two segments
    default:
        return 1;
    }
}

Expect expected(Fault fault, Operation operation)
{
    const bool searchOrPage = operation == Operation::CreationSearch || operation == Operation::CreationArticle
        || operation == Operation::Originality;
    // Pages are read leniently: broken sequences become replacement characters and the page still works.
    if (fault == Fault::InvalidUtf8 && searchOrPage)
        return Expect::Success;
    // The check asks for gzip, and libcurl passes on what half a stream decodes to as the whole page: the results
    // page's first sixty-odd bytes, which hold its content_left but end before its one highlighted term, so every
    // segment is checked and scores 0.
    if (fault == Fault::TruncatedGzip && operation == Operation::Originality)
        return Expect::ScoredZero;
    return Expect::Failure;
}

bool hasChineseSentence(const QString& text)
{
    static const QRegularExpression sentence(QStringLiteral("[\\x{4e00}-\\x{9fff}]{4,}"));
    return text.contains(sentence);
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Expect)

class TestFaults : public QObject
{
    Q_OBJECT

private:
    // One of each for the whole run: a server per row would start and end thousands of threads.
    std::unique_ptr<TestServer> sound;
    std::unique_ptr<TestServer> broken;
    std::unique_ptr<TestServer> untrusted; // its certificate is for another host
    std::unique_ptr<QTemporaryDir> root;

    // Points the operation's own requests at `target` and everything else at the sound server.
    void pointAt(Operation operation, const TestServer& target)
    {
        sound->applyToEnvironment();
        QString articleOrigin = sound->origin();
        switch (operation) {
        case Operation::SingleArticle:
        case Operation::Batch:
        case Operation::AccountRefresh:
        case Operation::Feedback:
            qputenv("LANBI_BASE_URL", target.baseUrl().toUtf8());
            break;
        case Operation::CreationSearch:
        case Operation::Originality:
            qputenv("LANBI_SEARCH_URL", target.origin().toUtf8());
            break;
        case Operation::CreationArticle:
            articleOrigin = target.origin();
            break;
        }
        sound->setHandler([articleOrigin](const RecordedRequest& r) { return soundReply(r, articleOrigin); });
    }

    QStringList batchSources()
    {
        QStringList paths;
        for (const Source& source : kSources) {
            const QString path = root->filePath(QStringLiteral("in/") + source.name);
            if (!QFileInfo::exists(path)
                && !QFile::copy(QStringLiteral(LANBI_TEST_DATA_DIR "/piliang/") + source.fixture, path))
                qWarning("cannot copy %s", qPrintable(source.fixture));
            paths << path;
        }
        return paths;
    }

    // True once the worker is gone and no busy label of that name is left on the page.
    static std::function<bool()> workerAndBusyLabelGone(
        Myui& win, const QPointer<QThread>& worker, const char* page, const char* busyLabel)
    {
        return [&win, worker, page, busyLabel] {
            return !worker && !widget<QWidget>(win, page)->findChild<QLabel*>(QString::fromLatin1(busyLabel));
        };
    }

    // Starts the operation and waits until it has ended, answering its boxes; false when it did not end in `boundMs`.
    bool run(Myui& win, Operation operation, const QString& output, int boundMs, QList<SeenBox>* boxes)
    {
        ModalAnswerer answerer;
        QElapsedTimer clock;
        clock.start();
        std::function<bool()> ended = [] { return true; };
        switch (operation) {
        case Operation::SingleArticle: {
            widget<QTextEdit>(win, "textEdit")->setPlainText(QStringLiteral("原文"));
            widget<QPushButton>(win, "pushButton_15")->click();
            ended = workerAndBusyLabelGone(win, win.danpianPage().backend2, "page_3", "label_23");
            break;
        }
        case Operation::Batch: {
            win.piliangPage().y_list_data = batchSources();
            widget<QLineEdit>(win, "lineEdit_5")->setText(win.piliangPage().y_list_data.join(QString()));
            widget<QLineEdit>(win, "lineEdit_6")->setText(output);
            widget<QPushButton>(win, "pushButton_14")->click();
            const QPointer<QThread> worker = win.piliangPage().backend;
            ended = [&answerer, worker] { return !worker && !answerer.seen().isEmpty(); };
            break;
        }
        case Operation::CreationSearch:
        case Operation::CreationArticle: {
            widget<QLineEdit>(win, "lineEdit_9")->setText(QStringLiteral("春天"));
            widget<QPushButton>(win, "pushButton_25")->click();
            ended = workerAndBusyLabelGone(win, win.czmsPage().backend, "page_8", "label_cz");
            break;
        }
        case Operation::Originality: {
            // A cache of its own: what one run kept must not stand in for the next run's searches.
            win.ycdPage().setCacheForTest(std::make_shared<ycd_cache::SegmentCache>(
                root->filePath(uniqueName(QStringLiteral("cache-")) + QStringLiteral(".sqlite"))));
            widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
            widget<QTextEdit>(win, "textEdit_5")->setPlainText(kCheckedText);
            widget<QPushButton>(win, "pushButton_19")->click();
            const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
            ended = [worker] { return !worker; };
            break;
        }
        case Operation::AccountRefresh: {
            widget<QPushButton>(win, "pushButton")->click();
            const QPointer<QThread> worker = win.accountPage().refreshing;
            ended = [worker] { return !worker; };
            break;
        }
        case Operation::Feedback: {
            widget<QLineEdit>(win, "lineEdit")->setText(QStringLiteral("希望增加导出功能"));
            widget<QPushButton>(win, "pushButton_12")->click();
            const QPointer<QThread> worker = win.accountPage().sending;
            ended = [worker] { return !worker; };
            break;
        }
        }
        const bool inTime
            = QTest::qWaitFor(ended, qMax(1, boundMs - int(clock.elapsed()))) && clock.elapsed() <= boundMs;
        // A creation run still under way when its window goes would end the process-wide search session with it.
        if (!inTime && !QTest::qWaitFor(ended, kWaitMs))
            qWarning("the operation is still under way");
        *boxes = answerer.seen();
        return inTime;
    }

    // Checks what the page shows after the operation, the one box it expects (if any) among `boxes`.
    void verify(Myui& win, Operation operation, Expect expect, const QList<SeenBox>& boxes, const QString& output)
    {
        const bool failed = expect == Expect::Failure;
        QVERIFY(widget<QWidget>(win, "page_3")->findChildren<QLabel*>("label_23").isEmpty());
        QVERIFY(widget<QWidget>(win, "page_8")->findChildren<QLabel*>("label_cz").isEmpty());
        switch (operation) {
        case Operation::SingleArticle:
            if (failed) {
                QCOMPARE(boxes.size(), 1);
                QVERIFY(!boxes[0].title.isEmpty());
                QVERIFY2(hasChineseSentence(boxes[0].text), qPrintable(boxes[0].text));
            } else {
                QCOMPARE(boxes.size(), 0);
                QCOMPARE(widget<QTextEdit>(win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("原文"));
            }
            break;
        case Operation::Batch:
            verifyBatch(win, failed, boxes, output);
            break;
        case Operation::CreationSearch:
        case Operation::CreationArticle: {
            QCOMPARE(boxes.size(), 0);
            const QString shown = widget<QTextEdit>(win, "textEdit_4")->toPlainText();
            if (failed)
                QCOMPARE(shown, kCreationFailed);
            else
                QVERIFY2(shown.startsWith(kRewritePrefix), qPrintable(shown));
            break;
        }
        case Operation::Originality: {
            QCOMPARE(boxes.size(), 0);
            QTableWidget* table = widget<QTableWidget>(win, "tableWidget_2");
            QCOMPARE(table->rowCount(), 2);
            const bool zero = expect == Expect::ScoredZero;
            const QString score = failed ? QStringLiteral("未能检测")
                : zero                   ? QStringLiteral("0.00%")
                                         : QStringLiteral("100.00%");
            for (int row = 0; row < table->rowCount(); ++row) {
                QVERIFY(table->item(row, 1));
                QCOMPARE(table->item(row, 1)->text(), score);
                // A segment that could not be checked says why.
                if (failed)
                    QVERIFY2(
                        hasChineseSentence(table->item(row, 1)->toolTip()), qPrintable(table->item(row, 1)->toolTip()));
            }
            // The check completed: its overall figure is shown, or that there is none.
            const QString overall = plainOfRich(widget<QLabel>(win, "label_46")->text());
            QCOMPARE(overall,
                failed     ? QStringLiteral("未知")
                    : zero ? QStringLiteral("0.0%")
                           : QStringLiteral("100.0%"));
            const QString note = plainOfRich(widget<QLabel>(win, "label_45")->text());
            QCOMPARE(note, failed ? QStringLiteral("2段未能检测，结果仅供参考!") : QStringLiteral("结果仅供参考!"));
            break;
        }
        case Operation::AccountRefresh:
            if (failed) {
                QCOMPARE(boxes.size(), 1);
                QCOMPARE(boxes[0].title, QStringLiteral("错误"));
                QVERIFY2(boxes[0].text.startsWith(QStringLiteral("获取账户信息失败")), qPrintable(boxes[0].text));
                QVERIFY(widget<QLabel>(win, "label_user")->text() != kAccountName);
            } else {
                QCOMPARE(boxes.size(), 0);
                QCOMPARE(widget<QLabel>(win, "label_user")->text(), kAccountName);
            }
            break;
        case Operation::Feedback:
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, failed ? QStringLiteral("操作失败") : QStringLiteral("操作成功"));
            QCOMPARE(
                boxes[0].text, failed ? QStringLiteral("您的留言失败，请重试") : QStringLiteral("感谢您的反馈与建议"));
            break;
        }
    }

    // Every source is in exactly one place, whole: rewritten in the output folder, or its text (its bytes, when
    // it could not be decoded) in the failure folder; nothing else is left there.
    void verifyBatch(Myui& win, bool failed, const QList<SeenBox>& boxes, const QString& output)
    {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        QVERIFY(widget<QPushButton>(win, "pushButton_14")->isEnabled());
        const QStringList log = widget<QTextBrowser>(win, "textBrowser")->toPlainText().split(QLatin1Char('\n'));
        QStringList expectedFiles;
        for (const Source& source : kSources) {
            const bool rewritten = !failed && source.text;
            const QString kept = kFailureFolder + QLatin1Char('/') + source.name;
            expectedFiles << (rewritten ? source.name : kept);
            if (rewritten) {
                QCOMPARE(readFile(output + QLatin1Char('/') + source.name), onDisk(kRewritePrefix + *source.text));
                continue;
            }
            const QByteArray original = fixture(QStringLiteral("piliang/") + source.fixture);
            QCOMPARE(readFile(output + QLatin1Char('/') + kept), source.text ? onDisk(*source.text) : original);
            const QString failureLine = source.name + QStringLiteral("    |  失败：");
            const auto line
                = std::find_if(log.cbegin(), log.cend(), [&](const QString& l) { return l.startsWith(failureLine); });
            QVERIFY2(line != log.cend(), qPrintable(log.join(QLatin1Char('\n'))));
            QVERIFY2(hasChineseSentence(line->mid(failureLine.size())), qPrintable(*line));
        }
        expectedFiles << piliang::kJournalName;
        expectedFiles.sort();
        QCOMPARE(filesUnder(output), expectedFiles);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        qputenv("LANBI_TIMEOUT_MS", QByteArray::number(kTimeLimitMs));
        // From the environment, so that no run needs the credential store.
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=faults-test");
        qputenv("LANBI_CREATION_COOKIE", "BDUSS=faults-test");
        sound = std::make_unique<TestServer>();
        broken = std::make_unique<TestServer>();
        untrusted = std::make_unique<TestServer>(false);
    }

    void cleanupTestCase()
    {
        // Lets the answers that never came go, so that the servers can stop.
        untrusted.reset();
        broken.reset();
        sound.reset();
    }

    void init()
    {
        for (TestServer* server : { sound.get(), broken.get(), untrusted.get() })
            server->clear();
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        for (const char* folder : { "in", "out", "again" })
            QVERIFY(QDir().mkpath(root->filePath(QString::fromLatin1(folder))));
    }

    void cleanup()
    {
        root.reset();
        piliang::flag = true;
    }

    void faultyServer_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Operation>("operation");
        const QList<QPair<const char*, Fault>> faults = {
            { "never answers", Fault::Hang },
            { "closes mid-body", Fault::DropMidBody },
            { "truncated gzip", Fault::TruncatedGzip },
            { "50 MB body", Fault::HugeBody },
            { "invalid UTF-8", Fault::InvalidUtf8 },
            { "redirect loop", Fault::RedirectLoop },
            { "certificate for another host", Fault::WrongCertificate },
        };
        const QList<QPair<const char*, Operation>> operations = {
            { "single article", Operation::SingleArticle },
            { "batch", Operation::Batch },
            { "creation search", Operation::CreationSearch },
            { "creation article", Operation::CreationArticle },
            { "originality", Operation::Originality },
            { "account refresh", Operation::AccountRefresh },
            { "feedback", Operation::Feedback },
        };
        for (const auto& fault : faults) {
            for (const auto& operation : operations)
                QTest::addRow("%s, %s", fault.first, operation.first) << fault.second << operation.second;
        }
    }

    void faultyServer()
    {
        QFETCH(Fault, fault);
        QFETCH(Operation, operation);
        TestServer& faultyServer = fault == Fault::WrongCertificate ? *untrusted : *broken;
        const QString articleOrigin = operation == Operation::CreationSearch ? sound->origin() : faultyServer.origin();
        faultyServer.setHandler([fault, articleOrigin](const RecordedRequest& r) {
            return faulty(fault, soundReply(r, articleOrigin), r);
        });
        pointAt(operation, faultyServer);
        auto win = signedInWindow();
        widget<QLabel>(*win, "label_user")->setText(QStringLiteral("旧名字"));
        const int bound = timeLimitedRequests(operation) * kTimeLimitMs + kSlackMs;

        QList<SeenBox> boxes;
        bool inTime = false;
        {
            // The raw bodies go to standard output, which 50 MB of them would swamp.
            std::optional<StdoutCapture> quiet;
            if (fault == Fault::HugeBody)
                quiet.emplace();
            inTime = run(*win, operation, root->filePath(QStringLiteral("out")), bound, &boxes);
        }
        QVERIFY2(inTime, qPrintable(QStringLiteral("did not end within %1 ms").arg(bound)));
        QVERIFY(faultyServer.requestCount() > 0 || fault == Fault::WrongCertificate);
        // Nothing is asked again of a server that does not answer.
        if (fault == Fault::Hang)
            QCOMPARE(faultyServer.requestCount(), timeLimitedRequests(operation));
        verify(*win, operation, expected(fault, operation), boxes, root->filePath(QStringLiteral("out")));
        if (QTest::currentTestFailed())
            return;

        // The same window, once the server answers soundly.
        pointAt(operation, *sound);
        QVERIFY(run(*win, operation, root->filePath(QStringLiteral("again")), bound, &boxes));
        verify(*win, operation, Expect::Success, boxes, root->filePath(QStringLiteral("again")));
    }
};

QTEST_MAIN(TestFaults)

#include "test_faults.moc"
