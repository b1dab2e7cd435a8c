// Tests of ycd/sources (来源比对): which hit links are compared, and the fetching of their pages (the address
// policy, redirects, the limits, stop and the cache) against test HTTPS servers standing in for the pages.
#include "maingui/ycd/sources.h"

#include "maingui/ycd/cache.h"
#include "support/test_server.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using ycd_sources::SourcePage;

namespace {

constexpr unsigned long kRunBoundMs = 60000;

// The checked text: a passage of 21 characters that the article pages hold, and words of its own.
const QString kPassage = QStringLiteral("春风又绿江南岸明月何时照我还京口瓜洲一水间");
const QString kText = QStringLiteral("我自己写的开头。") + kPassage + QStringLiteral("。我自己写的结尾");

QByteArray articleHtml(const QString& title)
{
    return "<html><head><title>" + title.toUtf8() + "</title></head><body><nav>导航</nav><p>页面自己的话。"
        + kPassage.toUtf8() + "</p><p>另一段。</p></body></html>";
}

// The in-flight requests of one or more servers, and the most seen at once.
struct InFlight
{
    std::atomic<int> now { 0 };
    std::atomic<int> most { 0 };

    void enter()
    {
        const int count = ++now;
        int seen = most;
        while (count > seen && !most.compare_exchange_weak(seen, count)) { }
    }
    void leave() { --now; }
};

// A handler that answers an article page after `delayMs`, counted in `servers` (all servers) and `server` (its own).
Handler slowArticle(const std::shared_ptr<InFlight>& servers, const std::shared_ptr<InFlight>& server, int delayMs)
{
    return [servers, server, delayMs](const RecordedRequest& request) {
        servers->enter();
        server->enter();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        server->leave();
        servers->leave();
        return ScriptedReply::html(articleHtml(QString::fromUtf8(request.path)));
    };
}

struct Run
{
    QList<SourcePage> pages;
    QVariantMap done;
    bool finished = false;
    int fetched = 0;

    SourcePage page(const QString& url) const
    {
        for (const SourcePage& page : pages) {
            if (page.url == url)
                return page;
        }
        return {};
    }
};

// Records are taken on the worker's thread under a lock of our own, so that the thread checker sees the hand-over
// (Qt's own synchronisation is invisible to it).
Run compare(const QString& text, const QStringList& addresses,
    const std::shared_ptr<ycd_cache::SegmentCache>& cache = {}, const std::function<void()>& whileRunning = {})
{
    Run run;
    std::mutex lock;
    ycd_sources::BackendThread worker(text, addresses, cache);
    QObject::connect(
        &worker, &ycd_sources::BackendThread::data, &worker,
        [&run, &lock](const QVariantMap& record) {
            std::lock_guard<std::mutex> guard(lock);
            if (record.value("msg") == ycd_sources::kPageMsg)
                run.pages.append(SourcePage::fromVariant(record.value(ycd_sources::kPageKey)));
            else if (record.value("msg") == ycd_sources::kDoneMsg)
                run.done = record;
        },
        Qt::DirectConnection);
    worker.start();
    if (whileRunning)
        whileRunning();
    const bool finished = worker.wait(kRunBoundMs);
    std::lock_guard<std::mutex> guard(lock);
    Run taken = run;
    taken.finished = finished;
    taken.fetched = worker.fetched();
    return taken;
}

ScriptedReply withStatus(ScriptedReply reply, int status)
{
    reply.status = status;
    return reply;
}

ycd_test::SegmentResult scored(double score, const QStringList& links)
{
    ycd_test::SegmentResult result;
    result.score = score;
    for (const QString& link : links)
        result.sources.append({ QStringLiteral("标题"), link });
    return result;
}

} // namespace

class TestYcdSources : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addressesOfLowSegments();
    void listedByShare();
    void pageSharesThePassage();
    void reasons_data();
    void reasons();
    void redirectLinksFollowedToThePage();
    void privateAddressesNeverFetched();
    void oneRequestAtATimePerServer();
    void atMostFourAtOnce();
    void stopEndsAfterThePagesUnderWay();
    void cacheSparesTheSecondFetch();

private:
    std::unique_ptr<TestServer> server;
};

void TestYcdSources::init()
{
    server = freshServer();
    ycd_test::flag = true;
}

void TestYcdSources::cleanup()
{
    ycd_test::flag = true;
    server.reset();
}

void TestYcdSources::addressesOfLowSegments()
{
    const QList<ycd_test::SegmentResult> results = {
        scored(0.2,
            { "https://a.example/1", "https://a.example/2", "javascript:void(0)", "https://a.example/3",
                "https://a.example/4" }),
        // At or above the target: its hits are not compared.
        scored(0.8, { "https://b.example/1" }),
        ycd_test::SegmentResult::notChecked(QStringLiteral("搜索请求失败")),
        // A link of an earlier segment comes once.
        scored(0.1, { "https://a.example/2", "https://c.example/1" }),
    };
    QCOMPARE(ycd_sources::sourceAddresses(results, 80),
        (QStringList { "https://a.example/1", "https://a.example/2", "https://a.example/3", "https://c.example/1" }));

    QList<ycd_test::SegmentResult> many;
    for (int i = 0; i < 20; ++i)
        many << scored(
            0, { QStringLiteral("https://x.example/%1a").arg(i), QStringLiteral("https://x.example/%1b").arg(i) });
    QCOMPARE(ycd_sources::sourceAddresses(many, 80).size(), ycd_sources::kMaxPages);
}

void TestYcdSources::listedByShare()
{
    const auto page = [](const QString& url, int shared, const QString& reason = {}) {
        SourcePage source;
        source.url = url;
        source.overlap.shared = shared;
        source.reason = reason;
        return source;
    };
    QList<SourcePage> pages
        = { page("a", 3), page("failed", 0, ycd_sources::kTimedOutReason), page("b", 9), page("c", 0), page("d", 9) };
    ycd_sources::sortByShare(pages);
    QStringList order;
    for (const SourcePage& source : pages)
        order << source.url;
    QCOMPARE(order, (QStringList { "b", "d", "a", "c", "failed" }));
}

void TestYcdSources::pageSharesThePassage()
{
    server->route("/article/1", [](const RecordedRequest&) { return ScriptedReply::html(articleHtml("第一篇")); });
    server->route("/article/2", [](const RecordedRequest&) {
        return ScriptedReply::html("<html><body><p>完全无关的另一篇文章内容。</p></body></html>");
    });
    const QString first = server->origin() + "/article/1";
    const QString second = server->origin() + "/article/2";
    const Run run = compare(kText, { first, second });
    QVERIFY(run.finished);
    QCOMPARE(run.pages.size(), 2);
    const SourcePage page = run.page(first);
    QVERIFY2(page.read(), qPrintable(page.reason));
    QCOMPARE(page.title, QStringLiteral("第一篇"));
    QCOMPARE(page.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(page.overlap.shared, 21);
    QCOMPARE(page.overlap.runs, (QList<text_overlap::Run> { { 8, 21 } }));
    QCOMPARE(run.page(second).overlap.shared, 0);
    QCOMPARE(run.done.value(ycd_sources::kSharedKey).toInt(), 21);
    QCOMPARE(run.done.value(ycd_sources::kShareKey).toDouble(), 21.0 / 35.0);
    QCOMPARE(run.done.value(ycd_sources::kStoppedKey).toBool(), false);
    // Nothing of the client's goes with the request: no cookie.
    QVERIFY(server->requests("/article/1").value(0).header("Cookie").isEmpty());
}

void TestYcdSources::reasons_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("reason");

    ScriptedReply image = ScriptedReply::html("\x89PNG\r\n", "");
    image.contentType = "image/png";
    QTest::newRow("not HTML") << image << QStringLiteral("不是网页（image/png）");
    ScriptedReply huge = ScriptedReply::html({});
    huge.streamBytes = 3LL * 1024 * 1024;
    QTest::newRow("larger than 2 MB") << huge << ycd_sources::kTooLargeReason;
    QTest::newRow("error status") << withStatus(ScriptedReply::html("<html><body>不存在</body></html>"), 404)
                                  << ycd_sources::kStatusReason.arg(404);
    ScriptedReply loop = ScriptedReply::html({});
    loop.status = 302;
    loop.headers = { { "Location", "/page" } };
    QTest::newRow("redirect loop") << loop << ycd_sources::kLoopReason;
}

void TestYcdSources::reasons()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, reason);
    server->route("/page", [reply](const RecordedRequest&) { return reply; });
    server->route("/good", [](const RecordedRequest&) { return ScriptedReply::html(articleHtml("好页")); });
    const QString bad = server->origin() + "/page";
    const QString good = server->origin() + "/good";
    const Run run = compare(kText, { bad, good });
    QVERIFY(run.finished);
    QCOMPARE(run.page(bad).reason, reason);
    // A page that fails costs only itself.
    QVERIFY(run.page(good).read());
    QCOMPARE(run.done.value(ycd_sources::kSharedKey).toInt(), 21);
}

void TestYcdSources::redirectLinksFollowedToThePage()
{
    // The check's hits are the search engine's redirect links; one redirects by its status, one by a refresh tag.
    const QString target = server->origin() + "/article/9";
    server->route("/link", [target](const RecordedRequest& request) {
        if (request.queryValue("url") == "tag")
            return ScriptedReply::html(
                "<html><head><meta http-equiv=\"refresh\" content=\"0;URL='" + target.toUtf8() + "'\"></head></html>");
        ScriptedReply moved = ScriptedReply::html({});
        moved.status = 302;
        moved.headers = { { "Location", target.toUtf8() } };
        return moved;
    });
    server->route("/article/9", [](const RecordedRequest&) { return ScriptedReply::html(articleHtml("跳转后")); });
    const QString byStatus = server->origin() + "/link?url=status";
    const QString byTag = server->origin() + "/link?url=tag";
    const Run run = compare(kText, { byStatus, byTag });
    QVERIFY(run.finished);
    for (const QString& link : { byStatus, byTag }) {
        const SourcePage page = run.page(link);
        QVERIFY2(page.read(), qPrintable(link + ": " + page.reason));
        QCOMPARE(page.title, QStringLiteral("跳转后"));
        QCOMPARE(page.overlap.shared, 21);
    }
    QCOMPARE(server->requests("/article/9").size(), 2);
}

void TestYcdSources::privateAddressesNeverFetched()
{
    // localhost names this machine but is neither the article nor the search host: refused wherever it leads.
    const QString inner = QStringLiteral("https://localhost:%1/secret").arg(server->port());
    server->route("/secret", [](const RecordedRequest&) { return ScriptedReply::html(articleHtml("内网")); });
    server->route("/away", [inner](const RecordedRequest&) {
        ScriptedReply moved = ScriptedReply::html({});
        moved.status = 302;
        moved.headers = { { "Location", inner.toUtf8() } };
        return moved;
    });
    const QString away = server->origin() + "/away";
    const QStringList addresses
        = { inner, "https://10.1.2.3/page", "http://192.168.0.1/", "https://[::1]/", away, "ftp://127.0.0.1/file" };
    const Run run = compare(kText, addresses);
    QVERIFY(run.finished);
    QCOMPARE(run.pages.size(), addresses.size());
    for (const QString& address : addresses)
        QVERIFY2(!run.page(address).read(), qPrintable(address));
    QCOMPARE(run.page(inner).reason, ycd_sources::kRefusedReason);
    QCOMPARE(run.page("https://10.1.2.3/page").reason, ycd_sources::kRefusedReason);
    QCOMPARE(run.page(away).reason, ycd_sources::kRefusedReason);
    QCOMPARE(run.page("ftp://127.0.0.1/file").reason, ycd_sources::kNotWebReason);
    QCOMPARE(server->requests("/secret").size(), 0);
    QCOMPARE(server->requests("/away").size(), 1);
}

void TestYcdSources::oneRequestAtATimePerServer()
{
    const auto all = std::make_shared<InFlight>();
    const auto own = std::make_shared<InFlight>();
    server->setHandler(slowArticle(all, own, 150));
    QStringList addresses;
    for (int i = 0; i < 3; ++i)
        addresses << server->origin() + QStringLiteral("/same/%1").arg(i);
    const Run run = compare(kText, addresses);
    QVERIFY(run.finished);
    QCOMPARE(run.pages.size(), 3);
    QCOMPARE(own->most.load(), 1);
}

void TestYcdSources::atMostFourAtOnce()
{
    const auto all = std::make_shared<InFlight>();
    std::vector<std::unique_ptr<TestServer>> servers;
    std::vector<std::shared_ptr<InFlight>> own;
    QStringList addresses;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<TestServer>());
        own.push_back(std::make_shared<InFlight>());
        servers.back()->setHandler(slowArticle(all, own.back(), 300));
        addresses << servers.back()->origin() + "/a" << servers.back()->origin() + "/b";
    }
    const Run run = compare(kText, addresses);
    QVERIFY(run.finished);
    QCOMPARE(run.pages.size(), 12);
    QCOMPARE(all->most.load(), ycd_sources::kPagesAtOnce);
    for (const auto& server : own)
        QCOMPARE(server->most.load(), 1);
}

void TestYcdSources::stopEndsAfterThePagesUnderWay()
{
    const auto all = std::make_shared<InFlight>();
    std::vector<std::unique_ptr<TestServer>> servers;
    QStringList addresses;
    for (int i = 0; i < 8; ++i) {
        servers.push_back(std::make_unique<TestServer>());
        servers.back()->setHandler(slowArticle(all, std::make_shared<InFlight>(), 400));
        addresses << servers.back()->origin() + "/page";
    }
    const Run run = compare(kText, addresses, {}, [&all] {
        // "停止检测" while the first four pages are under way.
        QTRY_COMPARE_WITH_TIMEOUT(all->now.load(), ycd_sources::kPagesAtOnce, 10000);
        ycd_test::flag = false;
    });
    QVERIFY(run.finished);
    QCOMPARE(run.pages.size(), ycd_sources::kPagesAtOnce);
    for (const SourcePage& page : run.pages)
        QVERIFY2(page.read(), qPrintable(page.reason));
    QCOMPARE(run.done.value(ycd_sources::kStoppedKey).toBool(), true);
    QCOMPARE(run.done.value(ycd_sources::kNotFetchedKey).toInt(), 4);
}

void TestYcdSources::cacheSparesTheSecondFetch()
{
    QTemporaryDir folder;
    const auto cache = std::make_shared<ycd_cache::SegmentCache>(folder.filePath("cache.sqlite"));
    server->route("/article/1", [](const RecordedRequest&) { return ScriptedReply::html(articleHtml("第一篇")); });
    server->route("/gone", [](const RecordedRequest&) { return withStatus(ScriptedReply::html({}), 404); });
    const QString first = server->origin() + "/article/1";
    const QString gone = server->origin() + "/gone";

    const Run before = compare(kText, { first, gone }, cache);
    QCOMPARE(before.fetched, 2);
    QVERIFY(!before.page(first).cached);
    const Run again = compare(kText, { first, gone }, cache);
    QVERIFY(again.finished);
    // The page read comes from the cache with what it shares; the failed one is asked again.
    QCOMPARE(again.fetched, 1);
    QCOMPARE(server->requests("/article/1").size(), 1);
    QCOMPARE(server->requests("/gone").size(), 2);
    const SourcePage kept = again.page(first);
    QVERIFY(kept.cached);
    QCOMPARE(kept.title, QStringLiteral("第一篇"));
    QCOMPARE(kept.overlap.runs, before.page(first).overlap.runs);
    QCOMPARE(again.done.value(ycd_sources::kSharedKey).toInt(), 21);

    // Three days later the page is fetched anew.
    const QDateTime later = QDateTime::currentDateTimeUtc().addMSecs(ycd_cache::kKeptMs + 1000);
    const auto older
        = std::make_shared<ycd_cache::SegmentCache>(folder.filePath("cache.sqlite"), [later] { return later; });
    QCOMPARE(compare(kText, { first }, older).fetched, 1);
}

QTEST_GUILESS_MAIN(TestYcdSources)
#include "test_sources.moc"
