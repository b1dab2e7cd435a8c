// Tests of ycd_test (原创度检测): splits, similarity, page scoring, the search request and the check.
#include "maingui/ycd/ycd_test.h"

#include "support/results_pages.h"
#include "support/scratch_files.h"
#include "support/test_server.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Generous bound against a hung worker; no test depends on how fast a check runs.
constexpr unsigned long kCheckBoundMs = 60000;

const QString kSegment = QStringLiteral("今天天气很好");
const QByteArray kCookie = "BAIDUID=0123ABCD:FG=1; BDUSS=secret-sign-in";
const QByteArray kIsid = "0a1b2c3d4e5f6789";
const QByteArray kRsvT = "Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0Pp9Oo8Nn7Mm6Ll5Kk4Jj3Ii2Hh1Gg";
const QByteArray kIsReferer = "https://www.baidu.com/s?ie=utf-8&f=8&wd=%E6%97%A7%E8%AF%8D";
const QByteArray kReferer = "https://www.baidu.com/s?wd=%E6%97%A7%E8%AF%8D";

QByteArray fixture(const QString& name)
{
    return testData(QStringLiteral("ycd/") + name);
}

// Score 1 for kSegment: its only term shares no character with it.
ScriptedReply unsharedPage()
{
    return ScriptedReply::html("<html><body><div id=\"content_left\"><em>春眠不觉晓</em></div></body></html>");
}

struct Check
{
    QList<QVariantMap> records;
    bool finished = false;
};

// Runs one whole check and collects its records on this thread, in the order they were emitted.
Check runCheck(const QString& text, std::optional<int> pieceLength,
    const std::function<void(ycd_test::BackendThread&)>& beforeStart = {})
{
    Check check;
    QObject receiver;
    ycd_test::BackendThread worker(text, pieceLength);
    QObject::connect(&worker, &ycd_test::BackendThread::data, &receiver,
        [&check](const QVariantMap& record) { check.records.append(record); });
    if (beforeStart)
        beforeStart(worker);
    worker.start();
    check.finished = worker.wait(kCheckBoundMs);
    QCoreApplication::sendPostedEvents(&receiver);
    return check;
}

QList<double> progressScores(const Check& check)
{
    QList<double> scores;
    for (const QVariantMap& record : check.records) {
        if (record.value("msg") == ycd_test::kProgressMsg)
            scores.append(record.value("data").toList().value(2).toDouble());
    }
    return scores;
}

// Each row record as "row msg", in the order they came: "2 原创率", "3 未能检测".
QStringList rowKinds(const Check& check)
{
    QStringList kinds;
    for (const QVariantMap& record : check.records) {
        if (record.value("msg") != ycd_test::kDoneMsg)
            kinds << QStringLiteral("%1 %2")
                         .arg(record.value("data").toList().value(0).toInt())
                         .arg(record.value("msg").toString());
    }
    return kinds;
}

// The reasons of the rows that could not be checked, in order.
QStringList reasons(const Check& check)
{
    QStringList found;
    for (const QVariantMap& record : check.records) {
        if (record.value("msg") == ycd_test::kNotCheckedMsg)
            found << record.value("data").toList().value(2).toString();
    }
    return found;
}

// An answer that is no results page: the status alone says so.
ScriptedReply statusReply(int status)
{
    ScriptedReply reply = ScriptedReply::html(testData(QStringLiteral("ycd/title_terms.html")));
    reply.status = status;
    return reply;
}

ScriptedReply verificationPage()
{
    return ScriptedReply::html(testData(QStringLiteral("ycd/verification.html")));
}

QString wordOf(const RecordedRequest& request)
{
    return QUrl::fromPercentEncoding(request.queryValue("wd"));
}

constexpr int kConnectBoundMs = 10000;

// Reads the head of one request on a plain TCP socket: the only place where the order of the header
// lines on the wire can be seen (the test server keeps them sorted by name).
QByteArray captureRequestHead(HttpRequest request)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("cannot listen on 127.0.0.1");

    QByteArray head;
    std::thread server([listener, &head] {
        // A client that never comes must not hold the test: the head then stays empty and the check fails.
        pollfd waiting { listener, POLLIN, 0 };
        if (::poll(&waiting, 1, kConnectBoundMs) != 1)
            return;
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            head.append(buffer, int(got));
        }
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, reply, sizeof(reply) - 1, 0);
        ::close(connection);
    });
    request.url = QStringLiteral("http://127.0.0.1:%1/s").arg(ntohs(address.sin_port));
    request.allowPlainHttp = true;
    HttpSession(HttpSession::Cookies::None).perform(request);
    server.join();
    ::close(listener);
    return head;
}

} // namespace

class TestYcdTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void punctuationSplit_data();
    void punctuationSplit();
    void lengthSplit_data();
    void lengthSplit();
    void checkedSegments_data();
    void checkedSegments();
    void similarity_data();
    void similarity();
    void scoring_data();
    void scoring();
    void scoringEndsWhenAsked_data();
    void scoringEndsWhenAsked();
    void stopEndsTheScoringOfALargePage();

    void queryKeysInOrder();
    void wordReachesServerWhole_data();
    void wordReachesServerWhole();
    void headersOnTheWire();
    void failedRequestIsNotCheckedAndCheckGoesOn();
    void pages_data();
    void pages();
    void sourcesInDocumentOrder();
    void hostilePageKeepsFewSources();
    void meanOverCheckedSegments();
    void noSegmentChecked();
    void refusalsInARowStopTheCheck_data();
    void refusalsInARowStopTheCheck();
    void decodesBody_data();
    void decodesBody();
    void oneConnectionPerCheck();
    void stopMeansOverTheSegmentsScored();
    void blankSegmentsAreNotSearched_data();
    void blankSegmentsAreNotSearched();
    void supersededCheckGoesQuiet();

private:
    std::unique_ptr<TestServer> server;
};

void TestYcdTest::init()
{
    ycd_test::flag = true;
    server = std::make_unique<TestServer>();
    server->applyToEnvironment();
    qputenv("LANBI_SEARCH_COOKIE", kCookie);
    qputenv("LANBI_SEARCH_ISID", kIsid);
    qputenv("LANBI_SEARCH_RSV_T", kRsvT);
    qputenv("LANBI_SEARCH_OQ", QByteArray("旧 词"));
    qputenv("LANBI_SEARCH_BS", QByteArray("a&b 词"));
    qputenv("LANBI_SEARCH_IS_REFERER", kIsReferer);
    qputenv("LANBI_SEARCH_REFERER", kReferer);
}

void TestYcdTest::cleanup()
{
    server.reset();
    ycd_test::flag = true;
}

void TestYcdTest::punctuationSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("segments");

    QTest::newRow("no separator") << kSegment << QStringList { kSegment };
    QTest::newRow("empty text") << QString() << QStringList { QString() };
    QTest::newRow("adjacent separators") << QStringLiteral("甲，，乙") << QStringList { "甲", "", "乙" };
    QTest::newRow("leading and trailing 。") << QStringLiteral("。甲。") << QStringList { "", "甲", "" };
    QTest::newRow("all nine separators") << QStringLiteral("a,b，c?d？e!f！g；h;i。j")
                                         << QStringList { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" };
    QTest::newRow("others stay inside") << QStringLiteral("甲.乙:丙、丁\n戊 己")
                                        << QStringList { "甲.乙:丙、丁\n戊 己" };
    QTest::newRow("non-BMP kept whole") << QStringLiteral("😀，𠀀") << QStringList { "😀", "𠀀" };
}

void TestYcdTest::punctuationSplit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, segments);
    QCOMPARE(ycd_test::splitByPunctuation(text), segments);
}

void TestYcdTest::lengthSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("segments");

    const QString forty = QStringLiteral("一二三四五六七八九十").repeated(4);
    QTest::newRow("10 characters, N 18") << forty.left(10) << 18 << QStringList { forty.left(10) };
    QTest::newRow("40 characters, N 18") << forty << 18
                                         << QStringList { forty.left(18), forty.mid(18, 18), forty.mid(36) };
    QTest::newRow("36 characters, N 18") << forty.left(36) << 18
                                         << QStringList { forty.left(18), forty.mid(18, 18), QString() };
    QTest::newRow("empty text") << QString() << 18 << QStringList { QString() };
    // 19 characters outside the BMP are 38 UTF-16 units: counted in units they would split 18 + 18 + 2.
    const QString wide = QStringLiteral("𠀀").repeated(19);
    QTest::newRow("non-BMP counts 1") << wide << 18
                                      << QStringList { QStringLiteral("𠀀").repeated(18), QStringLiteral("𠀀") };
    QTest::newRow("N 0 keeps the whole text") << forty << 0 << QStringList { forty };
}

void TestYcdTest::lengthSplit()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QStringList, segments);
    QCOMPARE(ycd_test::splitByLength(text, n), segments);
}

void TestYcdTest::checkedSegments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceLength"); // 0: the punctuation split
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QVector<int>>("positions");
    QTest::newRow("punctuation") << QStringLiteral("春，夏。秋") << 0 << QStringList { "春", "夏", "秋" }
                                 << QVector<int> { 0, 2, 4 };
    QTest::newRow("punctuation, empty pieces")
        << QStringLiteral("，春，，夏。") << 0 << QStringList { "春", "夏" } << QVector<int> { 1, 4 };
    QTest::newRow("punctuation, white space only")
        << QStringLiteral("春。 \n\t？！夏") << 0 << QStringList { "春", "夏" } << QVector<int> { 0, 7 };
    QTest::newRow("length") << QStringLiteral("春夏秋冬春") << 2 << QStringList { "春夏", "秋冬", "春" }
                            << QVector<int> { 0, 2, 4 };
    QTest::newRow("length, divides the text")
        << QStringLiteral("春夏秋冬") << 2 << QStringList { "春夏", "秋冬" } << QVector<int> { 0, 2 };
    QTest::newRow("length, a piece of spaces")
        << QStringLiteral("春夏  秋") << 2 << QStringList { "春夏", "秋" } << QVector<int> { 0, 4 };
    QTest::newRow("length, outside the BMP")
        << QStringLiteral("𠀀春夏𠀁冬") << 2 << QStringList { "𠀀春", "夏𠀁", "冬" } << QVector<int> { 0, 3, 6 };
    QTest::newRow("only separators and spaces") << QStringLiteral("。 ，") << 0 << QStringList {} << QVector<int> {};
}

// Only what holds more than white space is searched, each piece where it stands in the text that was checked.
void TestYcdTest::checkedSegments()
{
    QFETCH(QString, text);
    QFETCH(int, pieceLength);
    QFETCH(QStringList, segments);
    QFETCH(QVector<int>, positions);
    const QList<ycd_test::Segment> checked
        = ycd_test::checkedSegments(text, pieceLength ? std::optional<int>(pieceLength) : std::nullopt);
    QStringList texts;
    QVector<int> at;
    for (const ycd_test::Segment& segment : checked) {
        texts << segment.text;
        at << segment.position;
        QCOMPARE(text.mid(segment.position, segment.text.size()), segment.text);
    }
    QCOMPARE(texts, segments);
    QCOMPARE(at, positions);
}

void TestYcdTest::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("expected");

    QTest::newRow("今天天气很好 / 天气") << kSegment << QStringLiteral("天气") << 0.5;
    QTest::newRow("both empty") << QString() << QString() << 1.0;
    QTest::newRow("one empty") << QString() << QStringLiteral("天气") << 0.0;
    QTest::newRow("repeats count by the smaller") << QStringLiteral("天天") << QStringLiteral("天") << 2.0 / 3;
    QTest::newRow("order plays no part") << QStringLiteral("气天") << QStringLiteral("天气") << 1.0;
    QTest::newRow("non-BMP counts 1") << QStringLiteral("😀好") << QStringLiteral("😀") << 2.0 / 3;
    // Both share their high surrogate: compared in UTF-16 units they would look half alike.
    QTest::newRow("non-BMP not split") << QStringLiteral("😀") << QStringLiteral("😁") << 0.0;
}

void TestYcdTest::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, expected);
    QCOMPARE(ycd_test::similarity(a, b), expected);
    QCOMPARE(ycd_test::similarity(b, a), expected);
}

void TestYcdTest::scoring_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<double>("expected");

    QTest::newRow("identical only term") << fixture("identical.html") << kSegment << 0.0;
    QTest::newRow("no shared character") << fixture("identical.html") << QStringLiteral("春眠不觉晓") << 1.0;
    QTest::newRow("no content_left") << fixture("no_content_left.html") << kSegment << 0.0;
    QTest::newRow("no em") << fixture("no_em.html") << kSegment << 0.0;
    // Terms 天气, 好人, 天气 (the title's once more): 1 - (0.5 + 0.25 + 0.5) / 3.
    QTest::newRow("title terms twice") << fixture("title_terms.html") << kSegment << 1.0 - 1.25 / 3;
    // Three identical terms and one unrelated in two blocks: 1 - 3 / 4, not 1 - 3 / 1.
    QTest::newRow("several content_left") << fixture("several_blocks.html") << kSegment << 0.25;
    QTest::newRow("broken markup") << fixture("broken.html") << kSegment << 1.0 - 0.75 / 2;
    QTest::newRow("empty body") << QByteArray() << kSegment << 0.0;
    // A block inside a block: its terms count once, not once per enclosing block. Terms 天气, 今天天气很好, 春眠,
    // 春眠不觉晓, then the titles' 天气 and 春眠: 1 - (0.5 + 1 + 0 + 0 + 0.5 + 0) / 6.
    QTest::newRow("nested content_left") << fixture("nested_blocks.html") << kSegment << 1.0 - 2.0 / 6;
    // The same terms against 春眠不觉晓: 1 - (0 + 0 + 4/7 + 1 + 0 + 4/7) / 6.
    QTest::newRow("nested content_left, inner terms")
        << fixture("nested_blocks.html") << QStringLiteral("春眠不觉晓") << 1.0 - (1.0 + 8.0 / 7) / 6;
}

void TestYcdTest::scoring()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, segment);
    QFETCH(double, expected);
    const double score = ycd_test::scoreResultsPage(segment, page);
    QCOMPARE(score, expected);
    QVERIFY(score >= 0.0 && score <= 1.0);
}

void TestYcdTest::scoringEndsWhenAsked_data()
{
    QTest::addColumn<int>("stopAt");
    // The page is asked about many times, in its parse and in the walk over it; the last question is in the walk.
    QTest::newRow("first question") << 1;
    QTest::newRow("halfway") << 0;
    QTest::newRow("last question") << -1;
}

void TestYcdTest::scoringEndsWhenAsked()
{
    QFETCH(int, stopAt);
    // Nested blocks, as in a page that took minutes to score, at a size a test can afford.
    const QByteArray page = resultBlocksPage(50, 50000);
    int questions = 0;
    const std::optional<double> whole = ycd_test::scoreResultsPage(kSegment, page, [&questions] {
        ++questions;
        return false;
    });
    QVERIFY(whole);
    QCOMPARE(*whole, ycd_test::scoreResultsPage(kSegment, page));
    QVERIFY2(questions > 2, qPrintable(QString::number(questions)));

    const int last = stopAt == 1 ? 1 : stopAt == 0 ? questions / 2 : questions;
    int asked = 0;
    const std::optional<double> stopped = ycd_test::scoreResultsPage(kSegment, page, [&asked, last] {
        ++asked;
        return asked >= last;
    });
    QVERIFY(!stopped);
    // It ends at the first yes, not at its next chance.
    QCOMPARE(asked, last);
}

// A page far too large to be scored within a stop's grace, fetched after the stop: the check ends without its row.
void TestYcdTest::stopEndsTheScoringOfALargePage()
{
    const QByteArray page = resultBlocksPage(250, 700000);
    QVERIFY(page.size() < ycd_test::kMaxResultsPageBytes);
    server->setHandler([page](const RecordedRequest&) {
        ycd_test::flag = false;
        return ScriptedReply::html(page);
    });
    const Check check = runCheck(QStringLiteral("a，b，c"), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(check.records.size(), 1);
    QCOMPARE(check.records.last().value("msg").toString(), ycd_test::kDoneMsg);
    QCOMPARE(check.records.last().value("data").toDouble(), 0.0);
}

void TestYcdTest::queryKeysInOrder()
{
    QCOMPARE(Settings::current().problems(), QStringList());
    server->setHandler([](const RecordedRequest&) { return unsharedPage(); });
    HttpSession http(HttpSession::Cookies::None);
    QCOMPARE(ycd_test::get_word(QStringLiteral("天气"), http), 1.0);

    QCOMPARE(server->requestCount(), 1);
    const RecordedRequest request = server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/s"));
    const QByteArray oqOnce = QByteArray("旧 词").toPercentEncoding();
    const QByteArray bs = "a%26b%20%E8%AF%8D";
    const Pairs expected = {
        { "ie", "utf-8" },
        { "mod", "1" },
        { "isbd", "1" },
        { "isid", kIsid },
        { "ie", "utf-8" },
        { "f", "8" },
        { "rsv_bp", "1" },
        { "rsv_idx", "1" },
        { "tn", "baidu" },
        { "wd", "%E5%A4%A9%E6%B0%94" },
        { "rsv_spt", "3" },
        { "oq", oqOnce.toPercentEncoding() },
        { "rsv_pq", kIsid },
        { "rsv_t", kRsvT },
        { "rqlang", "cn" },
        { "rsv_enter", "0" },
        { "rsv_dl", "tb" },
        { "rsv_sug3", "30" },
        { "inputT", "1881086" },
        { "rsv_sug4", "1881086" },
        { "bs", bs },
        { "rsv_sid", "undefined" },
        { "_ss", "1" },
        { "clist", "" },
        { "hsug", "" },
        { "f4s", "1" },
        { "csor", "0" },
        { "_cr1", "78287" },
    };
    QCOMPARE(request.query, expected);
    QCOMPARE(request.query.value(11).second, QByteArray("%25E6%2597%25A7%2520%25E8%25AF%258D"));
}

void TestYcdTest::wordReachesServerWhole_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QByteArray>("raw");

    QTest::newRow("&") << QStringLiteral("甲&乙") << QByteArray("%E7%94%B2%26%E4%B9%99");
    QTest::newRow("#") << QStringLiteral("a#b") << QByteArray("a%23b");
    QTest::newRow("=") << QStringLiteral("a=b") << QByteArray("a%3Db");
    QTest::newRow("space, plus, percent") << QStringLiteral("a b+c%") << QByteArray("a%20b%2Bc%25");
    QTest::newRow("unreserved stay") << QStringLiteral("Az09-._~") << QByteArray("Az09-._~");
    QTest::newRow("non-BMP") << QStringLiteral("😀") << QByteArray("%F0%9F%98%80");
    QTest::newRow("empty segment") << QString() << QByteArray();
}

void TestYcdTest::wordReachesServerWhole()
{
    QFETCH(QString, segment);
    QFETCH(QByteArray, raw);
    server->setHandler([](const RecordedRequest&) { return unsharedPage(); });
    HttpSession http(HttpSession::Cookies::None);
    ycd_test::get_word(segment, http);

    QCOMPARE(server->requestCount(), 1);
    const RecordedRequest request = server->requests().first();
    QCOMPARE(request.query.size(), 28);
    QCOMPARE(request.queryValue("wd"), raw);
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(request.queryValue("wd"))), segment);
}

void TestYcdTest::headersOnTheWire()
{
    const QByteArray head = captureRequestHead(ycd_test::searchRequest(kSegment));
    QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    QVERIFY(lines.takeFirst().startsWith("GET /s?ie=utf-8&mod=1&isbd=1&isid="));
    Pairs received;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        received.append({ line.left(colon), line.mid(colon + 1).trimmed() });
    }
    // libcurl always sends a Host header of its caller's first, right after the request line; the rest keep
    // their order, and none of libcurl's own (Accept, Accept-Encoding, User-Agent) is added twice.
    const Pairs expected = {
        { "Host", QByteArray("127.0.0.1:") + QByteArray::number(server->port()) },
        { "Accept", "*/*" },
        { "Accept-Encoding", "gzip, deflate, br" },
        { "Accept-Language", "zh-CN,zh;q=0.9" },
        { "Connection", "keep-alive" },
        { "Cookie", kCookie },
        { "is_pbs", "a%26b%20%E8%AF%8D" },
        { "is_referer", kIsReferer },
        { "is_xhr", "1" },
        { "Referer", kReferer },
        { "Sec-Fetch-Dest", "empty" },
        { "Sec-Fetch-Mode", "cors" },
        { "Sec-Fetch-Site", "same-origin" },
        { "User-Agent",
            "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/80.0.3987.163 Safari/537.36" },
        { "X-Requested-With", "XMLHttpRequest" },
    };
    QCOMPARE(received, expected);
}

// A search that failed gives no score: the segment is not checked, with the reason, and the check goes on.
void TestYcdTest::failedRequestIsNotCheckedAndCheckGoesOn()
{
    server->setHandler([](const RecordedRequest& request) {
        ScriptedReply reply = unsharedPage();
        reply.dropMidBody = request.queryValue("wd") == "a";
        return reply;
    });
    const Check check = runCheck(QStringLiteral("a，%1，%1").arg(kSegment), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(check.records.size(), 4);
    const QVariantList first = check.records.first().value("data").toList();
    QCOMPARE(check.records.first().value("msg").toString(), ycd_test::kNotCheckedMsg);
    QCOMPARE(first.value(0).toInt(), 1);
    QCOMPARE(first.value(1).toString(), QStringLiteral("a"));
    QVERIFY2(
        first.value(2).toString().startsWith(QStringLiteral("搜索请求失败：")), qPrintable(first.value(2).toString()));
    QCOMPARE(progressScores(check), (QList<double> { 1.0, 1.0 }));
    const QVariantMap done = check.records.last();
    QCOMPARE(done.value("msg").toString(), ycd_test::kDoneMsg);
    QCOMPARE(done.value("data").toDouble(), 100.0);
    QCOMPARE(done.value(ycd_test::kNotCheckedKey).toInt(), 1);
    QCOMPARE(done.value(ycd_test::kUnknownKey).toBool(), false);
    QCOMPARE(done.value(ycd_test::kRefusedKey).toBool(), false);
}

// What each kind of answer makes of a segment: a score from a results page, or not checked and why.
void TestYcdTest::pages_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("reason"); // the whole reason, or its start when it ends in libcurl's words

    QTest::newRow("results page") << ScriptedReply::html(fixture("title_terms.html")) << true << 1.0 - 1.25 / 3
                                  << QString();
    QTest::newRow("results page without hits")
        << ScriptedReply::html(fixture("no_em.html")) << true << 0.0 << QString();
    QTest::newRow("verification page, status 200") << verificationPage() << false << 0.0 << "搜索引擎要求安全验证";
    QTest::newRow("verification page in English") << ScriptedReply::html(
        "<html><head><title>Verify</title></head><body><form>Please enter the CAPTCHA</form></body></html>")
                                                  << false << 0.0 << "搜索引擎要求安全验证";
    QTest::newRow("403 with a results page") << statusReply(403) << false << 0.0 << "搜索引擎返回状态码403";
    QTest::newRow("429") << statusReply(429) << false << 0.0 << "搜索引擎返回状态码429";
    QTest::newRow("503") << statusReply(503) << false << 0.0 << "搜索引擎返回状态码503";
    QTest::newRow("redirect to a verification host") << [] {
        ScriptedReply reply = statusReply(302);
        reply.headers.append(qMakePair(QByteArray("Location"),
            QByteArray(
                "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=https%3A%2F%2Fwww.baidu.com")));
        return reply;
    }() << false << 0.0 << "搜索引擎要求安全验证";
    // The host alone tells: its pages' paths change.
    QTest::newRow("redirect to a verification host, any path") << [] {
        ScriptedReply reply = statusReply(302);
        reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://wappass.baidu.com/static/?ak=1")));
        return reply;
    }() << false << 0.0 << "搜索引擎要求安全验证";
    QTest::newRow("redirect to a verification path") << [] {
        ScriptedReply reply = statusReply(302);
        reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/static/captcha/index.html")));
        return reply;
    }() << false << 0.0 << "搜索引擎要求安全验证";
    QTest::newRow("redirect elsewhere") << [] {
        ScriptedReply reply = statusReply(302);
        reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://www.example.invalid/")));
        return reply;
    }() << false << 0.0 << "搜索引擎返回状态码302";
    QTest::newRow("page without content_left")
        << ScriptedReply::html(fixture("no_results_list.html")) << false << 0.0 << "搜索结果页没有结果列表";
    QTest::newRow("verification title, no content_left")
        << ScriptedReply::html(fixture("no_content_left.html")) << false << 0.0 << "搜索引擎要求安全验证";
    QTest::newRow("empty body") << ScriptedReply::html(QByteArray()) << false << 0.0 << "搜索结果页没有结果列表";
    QTest::newRow("cut transfer") << [] {
        ScriptedReply reply = ScriptedReply::html(fixture("title_terms.html"));
        reply.dropMidBody = true;
        return reply;
    }() << false << 0.0 << "搜索请求失败：";
}

void TestYcdTest::pages()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, checked);
    QFETCH(double, score);
    QFETCH(QString, reason);
    server->setHandler([reply](const RecordedRequest&) { return reply; });
    HttpSession http(HttpSession::Cookies::None);
    const ycd_test::SegmentResult result = ycd_test::checkSegment(kSegment, http, ycd_test::SearchContext::current());

    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(result.checked(), checked);
    if (checked) {
        QCOMPARE(*result.score, score);
        QVERIFY(result.reason.isEmpty());
    } else {
        QVERIFY2(reason.endsWith(QStringLiteral("：")) ? result.reason.startsWith(reason) && result.reason != reason
                                                       : result.reason == reason,
            qPrintable(result.reason));
        QVERIFY(result.sources.isEmpty() && result.terms.isEmpty());
    }
    // The score alone, as before: 0 for a segment that could not be checked.
    QCOMPARE(ycd_test::get_word(kSegment, http), score);
}

// The hits of every result block, in the order the page has them, nested blocks included and each once; links
// resolved against the page, none but web addresses; the terms each once, in page order.
void TestYcdTest::sourcesInDocumentOrder()
{
    const std::optional<ycd_test::SegmentResult> result
        = ycd_test::readResultsPage(kSegment, fixture("sources.html"), QStringLiteral("https://www.baidu.com/s"));
    QVERIFY(result && result->checked());
    const QList<ycd_test::Source> expected = {
        { QStringLiteral("天气预报 & 今日"), QStringLiteral("https://example.invalid/1") },
        { QStringLiteral("春眠 不觉晓"), QStringLiteral("https://www.baidu.com/link?url=abc") },
        { QStringLiteral("第三条"), QString() },
        { QStringLiteral("没有链接"), QString() },
    };
    QCOMPARE(result->sources, expected);
    QCOMPARE(result->terms, (QStringList { "天气", "今天", "不觉晓" }));
    // The score comes from the same walk as the hits.
    QCOMPARE(*result->score, ycd_test::scoreResultsPage(kSegment, fixture("sources.html")));
}

// A page of thousands of hits and terms keeps the first of each, so that rows and the cache stay small.
void TestYcdTest::hostilePageKeepsFewSources()
{
    QByteArray page = "<div id=\"content_left\">";
    for (int i = 0; i < 5000; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<div><h3><a href=\"https://example.invalid/" + n + "\"><em>词" + n + "</em></a></h3></div>";
    }
    page += "</div>";
    const std::optional<ycd_test::SegmentResult> result = ycd_test::readResultsPage(kSegment, page);
    QVERIFY(result && result->checked());
    QCOMPARE(result->sources.size(), 20);
    QCOMPARE(result->sources.first().url, QStringLiteral("https://example.invalid/0"));
    QCOMPARE(result->sources.last().title, QStringLiteral("词19"));
    QCOMPARE(result->terms.size(), 30);
}

// The overall figure is the mean over the checked segments: one not checked takes no part in it.
void TestYcdTest::meanOverCheckedSegments()
{
    server->setHandler([](const RecordedRequest& request) {
        const QString word = wordOf(request);
        if (word == QStringLiteral("乙"))
            return statusReply(403);
        if (word == kSegment)
            return ScriptedReply::html(fixture("identical.html"));
        return unsharedPage();
    });
    const Check check = runCheck(QStringLiteral("甲，乙，%1").arg(kSegment), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(rowKinds(check), (QStringList { "1 原创率", "2 未能检测", "3 原创率" }));
    QCOMPARE(reasons(check), QStringList { "搜索引擎返回状态码403" });
    QCOMPARE(check.records.at(1).value("data").toList().value(1).toString(), QStringLiteral("乙"));
    QCOMPARE(progressScores(check), (QList<double> { 1.0, 0.0 }));
    const QVariantMap done = check.records.last();
    QCOMPARE(done.value("data").toDouble(), 50.0);
    QCOMPARE(done.value(ycd_test::kNotCheckedKey).toInt(), 1);
    QCOMPARE(done.value(ycd_test::kUnknownKey).toBool(), false);
    QCOMPARE(done.value(ycd_test::kFromCacheKey).toInt(), 0);
    // A check without a cache says nothing of one.
    QVERIFY(!done.contains(ycd_test::kCacheProblemKey));
}

// No segment could be checked: the final record says the originality is unknown.
void TestYcdTest::noSegmentChecked()
{
    server->setHandler([](const RecordedRequest&) { return verificationPage(); });
    const Check check = runCheck(QStringLiteral("甲，乙"), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(rowKinds(check), (QStringList { "1 未能检测", "2 未能检测" }));
    const QVariantMap done = check.records.last();
    QCOMPARE(done.value("msg").toString(), ycd_test::kDoneMsg);
    QCOMPARE(done.value(ycd_test::kUnknownKey).toBool(), true);
    QCOMPARE(done.value(ycd_test::kNotCheckedKey).toInt(), 2);
    QCOMPARE(done.value(ycd_test::kRefusedKey).toBool(), false);
}

void TestYcdTest::refusalsInARowStopTheCheck_data()
{
    QTest::addColumn<QStringList>(
        "answers"); // per segment: "ok", "403", "verify" (a verification page, read as pages are)
    QTest::addColumn<int>("searches");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("refused");

    const QString ok = QStringLiteral("1 原创率");
    QTest::newRow("three 403 at the start")
        << QStringList { "403", "403", "403", "ok", "ok" } << 3
        << QStringList { "1 未能检测", "2 未能检测", "3 未能检测", "4 未能检测", "5 未能检测" } << true;
    // Found only once each page is read, beside the next search: the fourth still never goes out.
    QTest::newRow("three verification pages after a score")
        << QStringList { "ok", "verify", "verify", "verify", "ok", "ok" } << 4
        << QStringList { ok, "2 未能检测", "3 未能检测", "4 未能检测", "5 未能检测", "6 未能检测" } << true;
    QTest::newRow("a score between them")
        << QStringList { "403", "403", "ok", "verify", "verify", "ok" } << 6
        << QStringList { "1 未能检测", "2 未能检测", "3 原创率", "4 未能检测", "5 未能检测", "6 原创率" } << false;
    QTest::newRow("three at the end") << QStringList { "ok", "403", "403", "403" } << 4
                                      << QStringList { ok, "2 未能检测", "3 未能检测", "4 未能检测" } << false;
}

void TestYcdTest::refusalsInARowStopTheCheck()
{
    QFETCH(QStringList, answers);
    QFETCH(int, searches);
    QFETCH(QStringList, kinds);
    QFETCH(bool, refused);
    // Segments "0", "1", ... answered by their place in the list.
    server->setHandler([answers](const RecordedRequest& request) {
        const QString answer = answers.value(wordOf(request).toInt());
        if (answer == QStringLiteral("403"))
            return statusReply(403);
        if (answer == QStringLiteral("verify"))
            return verificationPage();
        return unsharedPage();
    });
    QStringList segments;
    for (int i = 0; i < answers.size(); ++i)
        segments << QString::number(i);
    const Check check = runCheck(segments.join(QStringLiteral("，")), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), searches);
    QCOMPARE(rowKinds(check), kinds);
    const QVariantMap done = check.records.last();
    QCOMPARE(done.value("msg").toString(), ycd_test::kDoneMsg);
    QCOMPARE(done.value(ycd_test::kRefusedKey).toBool(), refused);
    const int notChecked = int(kinds.size() - kinds.filter(QStringLiteral("原创率")).size());
    QCOMPARE(done.value(ycd_test::kNotCheckedKey).toInt(), notChecked);
    if (refused) {
        // The segments never searched are rows too, with the reason that they were not searched.
        const QStringList found = reasons(check);
        for (int i = searches; i < answers.size(); ++i)
            QCOMPARE(found.at(found.size() - answers.size() + i), QStringLiteral("连续3段未能检测，其余段落未检测"));
    }
}

void TestYcdTest::decodesBody_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<double>("expected");

    ScriptedReply gzip = ScriptedReply::html(fixture("title_terms.html.gz"));
    gzip.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    QTest::newRow("gzip") << gzip << 1.0 - 1.25 / 3;
    QTest::newRow("GBK declared") << ScriptedReply::html(fixture("gbk.html"), "gbk") << 0.5;
}

void TestYcdTest::decodesBody()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(double, expected);
    server->setHandler([reply](const RecordedRequest&) { return reply; });
    HttpSession http(HttpSession::Cookies::None);
    QCOMPARE(ycd_test::get_word(kSegment, http), expected);
}

void TestYcdTest::oneConnectionPerCheck()
{
    // A cookie store carried from segment to segment would send this cookie back.
    server->setHandler([](const RecordedRequest&) {
        ScriptedReply reply = unsharedPage();
        reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("H_PS_PSSID=carried; path=/")));
        return reply;
    });
    // Eight pieces of two; the empty rest is not searched.
    const Check check = runCheck(QStringLiteral("甲").repeated(8 * 2), 2);

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), 8);
    QCOMPARE(server->connectionCount(), 1);
    for (const RecordedRequest& request : server->requests())
        QVERIFY(request.cookies.size() == 2 && request.cookie("BDUSS") == "secret-sign-in");
}

// The segments a stop left unread say nothing of the text: the figure is the mean of those scored.
void TestYcdTest::stopMeansOverTheSegmentsScored()
{
    // The stop comes while the second segment is on the wire, as a press of "停止检测" would.
    auto served = std::make_shared<std::atomic<int>>(0);
    server->setHandler([served](const RecordedRequest&) {
        if (++*served == 2)
            ycd_test::flag = false;
        return unsharedPage();
    });
    const Check check = runCheck(QStringLiteral("a，b，c，d，e"), std::nullopt);

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(progressScores(check), (QList<double> { 1.0, 1.0 }));
    QCOMPARE(check.records.size(), 3);
    QCOMPARE(check.records.last().value("msg").toString(), ycd_test::kDoneMsg);
    QCOMPARE(check.records.last().value("data").toDouble(), 100.0);
    QCOMPARE(check.records.last().value(ycd_test::kUnknownKey).toBool(), false);
    QCOMPARE(check.records.last().value(ycd_test::kReachedKey).toInt(), 2);
}

void TestYcdTest::blankSegmentsAreNotSearched_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceLength"); // 0: the punctuation split
    QTest::addColumn<QStringList>("searched");
    QTest::newRow("ends with 。") << QStringLiteral("甲。乙。") << 0 << QStringList { "甲", "乙" };
    QTest::newRow("？！ in a row") << QStringLiteral("甲？！乙") << 0 << QStringList { "甲", "乙" };
    QTest::newRow("white space between separators") << QStringLiteral("甲， \n，乙") << 0 << QStringList { "甲", "乙" };
    QTest::newRow("length divides the text") << QStringLiteral("甲乙丙丁") << 2 << QStringList { "甲乙", "丙丁" };
    QTest::newRow("a piece of spaces") << QStringLiteral("甲乙  丙") << 2 << QStringList { "甲乙", "丙" };
}

// An empty piece, or one of white space alone, is neither searched, nor given a row, nor counted: the rows are
// numbered without it, and the figure is the mean of the others.
void TestYcdTest::blankSegmentsAreNotSearched()
{
    QFETCH(QString, text);
    QFETCH(int, pieceLength);
    QFETCH(QStringList, searched);
    // The first segment shares every character with its page and scores 0, the others score 1.
    const QString first = searched.first();
    server->setHandler([first](const RecordedRequest& request) {
        const QString word = QUrl::fromPercentEncoding(request.queryValue("wd"));
        return word == first ? ScriptedReply::html(
                   "<html><body><div id=\"content_left\"><em>" + word.toUtf8() + "</em></div></body></html>")
                             : unsharedPage();
    });
    const Check check = runCheck(text, pieceLength ? std::optional<int>(pieceLength) : std::nullopt);

    QVERIFY(check.finished);
    QStringList words;
    for (const RecordedRequest& request : server->requests())
        words << QUrl::fromPercentEncoding(request.queryValue("wd"));
    QCOMPARE(words, searched);
    QCOMPARE(rowKinds(check), (QStringList { "1 原创率", "2 原创率" }));
    QCOMPARE(progressScores(check), (QList<double> { 0.0, 1.0 }));
    QCOMPARE(check.records.last().value("data").toDouble(), 50.0);
    QCOMPARE(check.records.last().value(ycd_test::kReachedKey).toInt(), 2);
}

void TestYcdTest::supersededCheckGoesQuiet()
{
    // The newer check comes while the second segment is on the wire, once the first row has been emitted
    // (pages are scored beside the next search, so the row may otherwise still be under way).
    ycd_test::StopToken token;
    auto served = std::make_shared<std::atomic<int>>(0);
    auto emitted = std::make_shared<std::atomic<int>>(0);
    server->setHandler([served, emitted, &token](const RecordedRequest&) {
        if (++*served == 2) {
            QDeadlineTimer bound(kCheckBoundMs);
            while (*emitted == 0 && !bound.hasExpired())
                QThread::msleep(1);
            *token = true;
        }
        return unsharedPage();
    });
    const Check check
        = runCheck(QStringLiteral("a，b，c，d，e"), std::nullopt, [&token, emitted](ycd_test::BackendThread& worker) {
              token = worker.stopToken();
              QObject::connect(
                  &worker, &ycd_test::BackendThread::data, &worker, [emitted](const QVariantMap&) { ++*emitted; },
                  Qt::DirectConnection);
          });

    QVERIFY(check.finished);
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(check.records.size(), 1);
    QCOMPARE(progressScores(check), QList<double> { 1.0 });
}

QTEST_GUILESS_MAIN(TestYcdTest)
#include "test_ycd_test.moc"
