// test_czms: creation mode (创作模式) search, article sourcing and worker against the test server.
#include "maingui/czms/czms.h"

#include "function/get_data.h"
#include "rewrite_workers.h"
#include "support/scratch_files.h"
#include "support/test_server.h"

#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

const QByteArray kCreationCookie = "BDUSS=creation-secret; BAIDUID=search-account";
const QByteArray kSearchPath = "/s";
const QByteArray kArticlePath = "/a";
const QByteArray kRedirectPath = "/r";
// On the plain listener, as the search engine's redirector: sends on to the article over https.
const QByteArray kPlainLinkPath = "/link";
const QByteArray kServicePath = "/guiapi/danpian";
const QByteArray kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
                           "*/*;q=0.8,application/signed-exchange;v=b3;q=0.9";
const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/87.0.4280.88 Safari/537.36";
// The text of the article_* fixtures: one line per block, spans joined, other text left out.
const QString kArticleText = QStringLiteral("春天来了，万物复苏。花开了。\n只取直接文本\nA & B <C>\n");
const QByteArray kRewritten = R"({"code":200,"content":"改写后的文章","extra":"保留"})";

QByteArray fixture(const char* name)
{
    return testData(QStringLiteral("czms/") + QLatin1String(name));
}

// The UTF-8 article fixture with its meta tag replaced.
QByteArray articleWithMeta(const QByteArray& meta)
{
    return fixture("article_blocks.html").replace("<meta charset=\"utf-8\">", meta);
}

QByteArray resultsPage(const QStringList& hrefs)
{
    QByteArray page = "<html><body><div id=\"content_left\">";
    for (const QString& href : hrefs)
        page += "<div class=\"result\"><h3><a href=\"" + href.toHtmlEscaped().toUtf8() + "\">hit</a></h3></div>";
    return page + "</div></body></html>";
}

ScriptedReply redirectTo(const QByteArray& location)
{
    ScriptedReply reply = ScriptedReply::html("<html><body>moved</body></html>");
    reply.status = 302;
    reply.headers = { { "Location", location } };
    return reply;
}

QVariantMap serviceRecord()
{
    return { { QStringLiteral("code"), 200 }, { QStringLiteral("content"), QStringLiteral("改写后的文章") },
        { QStringLiteral("extra"), QStringLiteral("保留") } };
}

// What a run whose attempts all failed emits: one record holding only the code.
QList<QVariantMap> noArticleRecords()
{
    return { QVariantMap { { QStringLiteral("code"), 400 } } }; // the value the page sees, not the constant's name
}

// Runs one creation worker to its end and returns every record it emitted.
QList<QVariantMap> runCreation(const QString& keyword)
{
    czms::chuangzuo worker(std::make_shared<Data>(), keyword);
    return recordsOfRun(worker);
}

} // namespace

class TestCzms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void hitLinks_data();
    void hitLinks();
    void extractArticle_data();
    void extractArticle();
    void fetchAddress_data();
    void fetchAddress();

    void searchRequest_data();
    void searchRequest();
    void noHitEndsAfterTenSearches();
    void failedAttempts_data();
    void failedAttempts();
    void articleSent_data();
    void articleSent();
    void serviceReply_data();
    void serviceReply();
    void searchSessionKeepsCookies();

private:
    // One hit pointing at `href` (relative to the server when it starts with "/"); the article
    // path answers with `article`, the redirect path sends on to it, the service with `service`.
    void scriptOneHit(const QString& href, const ScriptedReply& article, const ScriptedReply& service);
    void answer(const QByteArray& path, const ScriptedReply& reply);
    QByteArray articleHost() const { return "127.0.0.1:" + QByteArray::number(server->port()); }

    // One server for the whole run: the search session keeps its connections open, and a
    // server per test would wait for them at every shutdown.
    std::unique_ptr<TestServer> server;
    std::mutex lock;
    QMap<QByteArray, ScriptedReply> replies;
};

void TestCzms::initTestCase()
{
    qputenv("LANBI_CREATION_COOKIE", kCreationCookie);
    server = std::make_unique<TestServer>();
    server->applyToEnvironment();
    // The article site is the test server itself, which is on this machine: the one such host the fetch reaches.
    qputenv("LANBI_ARTICLE_HOST", articleHost());
    server->setHandler([this](const RecordedRequest& request) {
        std::lock_guard<std::mutex> guard(lock);
        return replies.value(request.path, ScriptedReply::text("no reply scripted for this path"));
    });
}

void TestCzms::init()
{
    std::lock_guard<std::mutex> guard(lock);
    replies.clear();
    replies.insert(kRedirectPath, redirectTo(kArticlePath));
    server->clear();
}

void TestCzms::answer(const QByteArray& path, const ScriptedReply& reply)
{
    std::lock_guard<std::mutex> guard(lock);
    replies.insert(path, reply);
}

void TestCzms::scriptOneHit(const QString& href, const ScriptedReply& article, const ScriptedReply& service)
{
    const QString link = href.startsWith(QLatin1Char('/')) ? server->origin() + href : href;
    answer(kSearchPath, ScriptedReply::html(resultsPage({ link })));
    answer(kArticlePath, article);
    answer(kServicePath, service);
}

void TestCzms::hitLinks_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("headings of result blocks, in order")
        << fixture("results_hits.html")
        << QStringList { QStringLiteral("http://www.baidu.com/link?url=first&wd=x"),
               QStringLiteral("https://baijiahao.baidu.com/s?id=2"), QStringLiteral("javascript:void(0)") };
    QTest::newRow("declared GBK still read as UTF-8") << fixture(
        "results_meta_gbk.html") << QStringList { QStringLiteral("https://baijiahao.baidu.com/文章?标题=创作") };
    QTest::newRow("stray bytes do not change the encoding")
        << QByteArray("<html><body><p>\xff\xfe</p><div id=\"content_left\"><div><h3>"
                      "<a href=\"https://a.example/\xe4\xb8\xad\">x</a></h3></div></div></body></html>")
        << QStringList { QStringLiteral("https://a.example/中") };
    QTest::newRow("no result list") << fixture("results_none.html") << QStringList();
    QTest::newRow("empty body") << QByteArray() << QStringList();
}

void TestCzms::hitLinks()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, expected);
    QCOMPARE(czms::hitLinks(page), expected);
}

void TestCzms::extractArticle_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTF-8 declared") << fixture("article_blocks.html") << QByteArray("utf-8") << kArticleText;
    QTest::newRow("nothing declared, no meta") << articleWithMeta(QByteArray()) << QByteArray() << kArticleText;
    QTest::newRow("GBK declared") << fixture("article_gbk.html") << QByteArray("gbk") << kArticleText;
    QTest::newRow("GBK by the page's meta only") << fixture("article_gbk.html") << QByteArray() << kArticleText;
    QTest::newRow("declared charset beats meta")
        << articleWithMeta("<meta charset=\"gbk\">") << QByteArray("utf-8") << kArticleText;
    QTest::newRow("blocks without span text")
        << fixture("article_empty_blocks.html") << QByteArray() << QStringLiteral("\n\n\n");
    QTest::newRow("no article blocks") << fixture("article_none.html") << QByteArray("utf-8") << QString();
    QTest::newRow("empty body") << QByteArray() << QByteArray() << QString();
}

void TestCzms::extractArticle()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(QString, expected);
    QCOMPARE(czms::extractArticle(page, charset), expected);
}

void TestCzms::fetchAddress_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("fetched"); // empty: never fetched
    QTest::addColumn<QString>("articleHost");

    const QString site = QStringLiteral("baijiahao.baidu.com");
    QTest::newRow("http") << QStringLiteral("http://www.baidu.com/link?url=abc")
                          << QStringLiteral("http://www.baidu.com/link?url=abc") << site;
    QTest::newRow("https") << QStringLiteral("https://baijiahao.baidu.com/s?id=1")
                           << QStringLiteral("https://baijiahao.baidu.com/s?id=1") << site;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://baijiahao.baidu.com/s?id=1")
                                       << QStringLiteral("https://baijiahao.baidu.com/s?id=1") << site;
    QTest::newRow("surrounding spaces") << QStringLiteral("  https://baijiahao.baidu.com/s?id=1 ")
                                        << QStringLiteral("https://baijiahao.baidu.com/s?id=1") << site;
    QTest::newRow("characters a browser encodes")
        << QStringLiteral("http://www.baidu.com/link?url=a b|c%zz")
        << QStringLiteral("http://www.baidu.com/link?url=a%20b%7Cc%25zz") << site;
    QTest::newRow("Chinese path") << QStringLiteral("https://baijiahao.baidu.com/文章")
                                  << QStringLiteral("https://baijiahao.baidu.com/%E6%96%87%E7%AB%A0") << site;
    QTest::newRow("public address number")
        << QStringLiteral("http://8.8.8.8/x") << QStringLiteral("http://8.8.8.8/x") << site;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString() << site;
    QTest::newRow("file with host") << QStringLiteral("file://server/share/x") << QString() << site;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString() << site;
    QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << QString() << site;
    QTest::newRow("ftp") << QStringLiteral("ftp://files.example/a") << QString() << site;
    QTest::newRow("relative path") << QStringLiteral("/link?url=abc") << QString() << site;
    QTest::newRow("scheme-relative") << QStringLiteral("//baijiahao.baidu.com/s?id=1") << QString() << site;
    QTest::newRow("http without host") << QStringLiteral("http:///etc/passwd") << QString() << site;
    QTest::newRow("broken address") << QStringLiteral("http://[::1/x") << QString() << site;
    QTest::newRow("empty") << QString() << QString() << site;

    // This machine, its network and the cloud's metadata service, in every spelling of their numbers.
    QTest::newRow("link-local metadata address")
        << QStringLiteral("http://169.254.169.254/latest/meta-data/") << QString() << site;
    QTest::newRow("hexadecimal loopback") << QStringLiteral("http://0x7f000001:631/") << QString() << site;
    QTest::newRow("decimal loopback") << QStringLiteral("http://2130706433/") << QString() << site;
    QTest::newRow("octal loopback") << QStringLiteral("http://0177.0.0.1/") << QString() << site;
    QTest::newRow("short loopback") << QStringLiteral("http://127.1/") << QString() << site;
    QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:8080/") << QString() << site;
    QTest::newRow("IPv4-mapped loopback") << QStringLiteral("http://[::ffff:127.0.0.1]/") << QString() << site;
    QTest::newRow("IPv6 link-local") << QStringLiteral("http://[fe80::1]/") << QString() << site;
    QTest::newRow("private 10/8") << QStringLiteral("http://10.1.2.3/") << QString() << site;
    QTest::newRow("private 172.16/12") << QStringLiteral("https://172.31.255.255/") << QString() << site;
    QTest::newRow("private 192.168/16") << QStringLiteral("https://192.168.1.1/") << QString() << site;
    QTest::newRow("user and password") << QStringLiteral("https://user:pw@10.0.0.1/") << QString() << site;
    QTest::newRow("user on a public host") << QStringLiteral("https://user@baijiahao.baidu.com/s") << QString() << site;

    // The configured article host may be on this machine, as a stand-in is.
    const QString standin = QStringLiteral("127.0.0.1:8443");
    QTest::newRow("article host on this machine")
        << QStringLiteral("https://127.0.0.1:8443/a") << QStringLiteral("https://127.0.0.1:8443/a") << standin;
    QTest::newRow("article host at another port") << QStringLiteral("https://127.0.0.1:9/a") << QString() << standin;
    QTest::newRow("article host without a port")
        << QStringLiteral("https://127.0.0.1:9/a") << QStringLiteral("https://127.0.0.1:9/a")
        << QStringLiteral("127.0.0.1");
    QTest::newRow("article host with a user") << QStringLiteral("https://u:p@127.0.0.1:8443/a") << QString() << standin;
}

void TestCzms::fetchAddress()
{
    QFETCH(QString, href);
    QFETCH(QString, fetched);
    QFETCH(QString, articleHost);
    QCOMPARE(czms::fetchAddress(href, articleHost).value_or(QString()), fetched);
}

void TestCzms::searchRequest_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QByteArray>("wd");

    const QByteArray site = "%20inurl%3A" + articleHost();
    QTest::newRow("ampersand") << QStringLiteral("a&b") << "a%26b" + site;
    QTest::newRow("hash") << QStringLiteral("c#d") << "c%23d" + site;
    QTest::newRow("plus") << QStringLiteral("e+f") << "e%2Bf" + site;
    QTest::newRow("Chinese and a space") << QStringLiteral("伪原创 工具")
                                         << "%E4%BC%AA%E5%8E%9F%E5%88%9B%20%E5%B7%A5%E5%85%B7" + site;
    QTest::newRow("spaces only") << QStringLiteral("  ") << "%20%20" + site;
    QTest::newRow("unreserved kept") << QStringLiteral("A-z_0.9~") << "A-z_0.9~" + site;
}

void TestCzms::searchRequest()
{
    QFETCH(QString, keyword);
    QFETCH(QByteArray, wd);
    answer(kSearchPath, ScriptedReply::html(fixture("results_none.html")));

    QCOMPARE(czms::get_article(keyword).outcome, czms::Article::Outcome::NoHit);

    const QList<RecordedRequest> requests = server->requests();
    QCOMPARE(requests.size(), 1);
    const RecordedRequest& search = requests.first();
    QCOMPARE(search.method, QByteArray("GET"));
    QCOMPARE(search.path, kSearchPath);
    QCOMPARE(search.rawQuery, "ie=UTF-8&wd=" + wd);
    QCOMPARE(search.header("Accept"), kAccept);
    QCOMPARE(search.header("User-Agent"), kUserAgent);
    QCOMPARE(search.cookie("BDUSS"), QByteArray("creation-secret"));
    QCOMPARE(search.cookie("BAIDUID"), QByteArray("search-account"));
}

void TestCzms::noHitEndsAfterTenSearches()
{
    answer(kSearchPath, ScriptedReply::html(fixture("results_none.html")));

    const QList<QVariantMap> records = runCreation(QStringLiteral("没有结果"));

    QCOMPARE(records, noArticleRecords());
    QCOMPARE(server->requests(kSearchPath).size(), czms::kMaxAttempts);
    QCOMPARE(server->requestCount(), czms::kMaxAttempts);
}

void TestCzms::failedAttempts_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<ScriptedReply>("article");
    QTest::addColumn<int>("fetchesPerAttempt");

    const ScriptedReply page = ScriptedReply::html(fixture("article_blocks.html"));
    // The same article as a local file: read, it would be found and sent.
    const QString articleFile = QStringLiteral("file://" LANBI_TEST_DATA_DIR "/czms/article_blocks.html");
    QTest::newRow("file href never fetched") << articleFile << page << 0;
    QTest::newRow("javascript href never fetched") << QStringLiteral("javascript:location='/a'") << page << 0;
    QTest::newRow("relative href never fetched") << QStringLiteral("a") << page << 0;
    QTest::newRow("redirect to a file") << QStringLiteral("/a") << redirectTo(articleFile.toUtf8()) << 1;
    QTest::newRow("redirect to another protocol") << QStringLiteral("/a") << redirectTo("ftp://127.0.0.1/a") << 1;
    // The first request and the ten redirects allowed after it.
    QTest::newRow("redirect loop") << QStringLiteral("/a") << redirectTo(kArticlePath) << czms::kMaxRedirects + 1;

    ScriptedReply oversized = page;
    oversized.body += QByteArray(int(czms::kMaxArticleBytes), ' ');
    QTest::newRow("body over the cap") << QStringLiteral("/a") << oversized << 1;

    ScriptedReply broken = page;
    broken.dropMidBody = true;
    QTest::newRow("broken transfer") << QStringLiteral("/a") << broken << 1;

    ScriptedReply missing = ScriptedReply::html(fixture("article_none.html"));
    missing.status = 404;
    QTest::newRow("error page without blocks") << QStringLiteral("/a") << missing << 1;
    QTest::newRow("certificate for another host") << QStringLiteral("{untrusted}/a") << page << 0;

    // Another server on this machine is not the article host, however it is named or reached.
    QTest::newRow("link-local address never fetched")
        << QStringLiteral("http://169.254.169.254/latest/meta-data/") << page << 0;
    QTest::newRow("user and password never fetched") << QStringLiteral("https://user:pw@{this}/a") << page << 0;
    QTest::newRow("other local server by number") << QStringLiteral("https://{other}/a") << page << 0;
    QTest::newRow("other local server by name") << QStringLiteral("https://{otherByName}/a") << page << 0;
    QTest::newRow("redirect to another local server by name")
        << QStringLiteral("/a") << redirectTo("https://{otherByName}/a") << 1;
    QTest::newRow("redirect to a hexadecimal spelling")
        << QStringLiteral("/a") << redirectTo("https://0x7f000001:{otherPort}/a") << 1;
}

void TestCzms::failedAttempts()
{
    QFETCH(QString, href);
    QFETCH(ScriptedReply, article);
    QFETCH(int, fetchesPerAttempt);
    const TestServer untrusted(false);
    const TestServer other;
    const QList<QPair<QString, QString>> tokens = {
        { QStringLiteral("{untrusted}"), untrusted.origin() },
        { QStringLiteral("{this}"), QString::fromUtf8(articleHost()) },
        { QStringLiteral("{other}"), QStringLiteral("127.0.0.1:%1").arg(other.port()) },
        { QStringLiteral("{otherByName}"), QStringLiteral("localhost:%1").arg(other.port()) },
        { QStringLiteral("{otherPort}"), QString::number(other.port()) },
    };
    for (const auto& [token, value] : tokens) {
        href.replace(token, value);
        for (auto& header : article.headers)
            header.second.replace(token.toUtf8(), value.toUtf8());
    }
    scriptOneHit(href, article, ScriptedReply::json(kRewritten));

    const QList<QVariantMap> records = runCreation(QStringLiteral("失败"));

    QCOMPARE(records, noArticleRecords());
    QCOMPARE(server->requests(kSearchPath).size(), czms::kMaxAttempts);
    QCOMPARE(server->requests(kArticlePath).size(), czms::kMaxAttempts * fetchesPerAttempt);
    QCOMPARE(server->requestCount(), czms::kMaxAttempts * (1 + fetchesPerAttempt));
    QCOMPARE(untrusted.requestCount(), 0);
    QCOMPARE(other.requestCount(), 0);
}

void TestCzms::articleSent_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<ScriptedReply>("article");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("plainRequests"); // over plain http

    QTest::newRow("UTF-8 article") << QStringLiteral("/a") << ScriptedReply::html(fixture("article_blocks.html"))
                                   << kArticleText << 0;
    QTest::newRow("GBK article") << QStringLiteral("/a") << ScriptedReply::html(fixture("article_gbk.html"), "gbk")
                                 << kArticleText << 0;
    QTest::newRow("empty blocks still sent")
        << QStringLiteral("/a") << ScriptedReply::html(fixture("article_empty_blocks.html")) << QStringLiteral("\n\n\n")
        << 0;
    ScriptedReply notFound = ScriptedReply::html(fixture("article_blocks.html"));
    notFound.status = 404;
    QTest::newRow("error status parsed like any page") << QStringLiteral("/a") << notFound << kArticleText << 0;
    QTest::newRow("redirect followed") << QStringLiteral("/r") << ScriptedReply::html(fixture("article_blocks.html"))
                                       << kArticleText << 0;
    // Real hit links are the search engine's redirector on plain http.
    QTest::newRow("plain http link redirected to the https article")
        << QStringLiteral("{plain}") + QLatin1String(kPlainLinkPath)
        << ScriptedReply::html(fixture("article_blocks.html")) << kArticleText << 1;
}

void TestCzms::articleSent()
{
    QFETCH(QString, href);
    QFETCH(ScriptedReply, article);
    QFETCH(QString, content);
    QFETCH(int, plainRequests);
    // The redirector stands on this machine too, on the plain listener's port: the article host is named without a
    // port for that row, so that both of its listeners are the one host the fetch may reach here.
    if (href.contains(QLatin1String("{plain}")))
        qputenv("LANBI_ARTICLE_HOST", "127.0.0.1");
    const auto restoreHost = qScopeGuard([this] { qputenv("LANBI_ARTICLE_HOST", articleHost()); });
    href.replace(QLatin1String("{plain}"), server->plainOrigin());
    answer(kPlainLinkPath, redirectTo((server->origin() + QLatin1String(kArticlePath)).toUtf8()));
    scriptOneHit(href, article, ScriptedReply::json(kRewritten));

    const QList<QVariantMap> records = runCreation(QStringLiteral("春天"));

    QCOMPARE(records, QList<QVariantMap> { serviceRecord() });
    QCOMPARE(server->requests(kSearchPath).size(), 1);
    const QList<RecordedRequest> all = server->requests();
    QCOMPARE(int(std::count_if(all.cbegin(), all.cend(), [](const RecordedRequest& r) { return r.plainHttp; })),
        plainRequests);
    QCOMPARE(server->requests(kPlainLinkPath).size(), plainRequests);
    const QList<RecordedRequest> fetched = server->requests(kArticlePath);
    QCOMPARE(fetched.size(), 1);
    QVERIFY(!fetched.first().plainHttp);
    const QList<RecordedRequest> posts = server->requests(kServicePath);
    QCOMPARE(posts.size(), 1);
    const Pairs expectedForm { { "aitd", "Ai1" }, { "content", content.toUtf8() } };
    QCOMPARE(posts.first().form, expectedForm);
}

void TestCzms::serviceReply_data()
{
    QTest::addColumn<ScriptedReply>("service");
    QTest::addColumn<QVariantMap>("expected"); // empty: the worker's own failure record

    QTest::newRow("rewritten, all keys kept") << ScriptedReply::json(kRewritten) << serviceRecord();
    QTest::newRow("refusal passed on") << ScriptedReply::json(R"({"code":403,"msg":"余额不足","left":"0"})", 403)
                                       << QVariantMap { { QStringLiteral("code"), 403 },
                                              { QStringLiteral("msg"), QStringLiteral("余额不足") },
                                              { QStringLiteral("left"), QStringLiteral("0") } };
    QTest::newRow("refusal without reason passed on")
        << ScriptedReply::json(R"({"code":500})") << QVariantMap { { QStringLiteral("code"), 500 } };

    ScriptedReply gateway = ScriptedReply::text("<html>502 Bad Gateway</html>");
    gateway.status = 502;
    QTest::newRow("not JSON") << gateway << QVariantMap();
    QTest::newRow("no code") << ScriptedReply::json(R"({"msg":"x"})") << QVariantMap();
    QTest::newRow("code as text") << ScriptedReply::json(R"({"code":"200","content":"x"})") << QVariantMap();
    QTest::newRow("success without content") << ScriptedReply::json(R"({"code":200})") << QVariantMap();
    ScriptedReply broken = ScriptedReply::json(kRewritten);
    broken.dropMidBody = true;
    QTest::newRow("broken transfer") << broken << QVariantMap();
}

void TestCzms::serviceReply()
{
    QFETCH(ScriptedReply, service);
    QFETCH(QVariantMap, expected);
    scriptOneHit(QStringLiteral("/a"), ScriptedReply::html(fixture("article_blocks.html")), service);

    const QList<QVariantMap> records = runCreation(QStringLiteral("春天"));

    QCOMPARE(records.size(), 1);
    // A service answer ends the run, usable or not: no second search, no second post.
    QCOMPARE(server->requests(kSearchPath).size(), 1);
    QCOMPARE(server->requests(kServicePath).size(), 1);
    const QVariantMap record = records.first();
    if (!expected.isEmpty()) {
        QCOMPARE(record, expected);
        return;
    }
    QCOMPARE(record.keys(), (QStringList { QStringLiteral("code"), QStringLiteral("msg") }));
    QCOMPARE(record.value(QStringLiteral("code")), QVariant(kClientFailureCode));
    QVERIFY(!record.value(QStringLiteral("msg")).toString().isEmpty());
}

void TestCzms::searchSessionKeepsCookies()
{
    // The session lives for the whole process, so the cookie is unique to this run of the test.
    const QByteArray probe = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ScriptedReply results = ScriptedReply::html(resultsPage({ server->origin() + QLatin1String(kArticlePath) }));
    results.headers = { { "Set-Cookie", "czms_probe=" + probe + "; Path=/" } };
    answer(kSearchPath, results);
    // The article site may set a cookie of the same name as one of the search account's.
    ScriptedReply article = ScriptedReply::html(fixture("article_blocks.html"));
    article.headers = { { "Set-Cookie", "BDUSS=from-the-article-site; Path=/" } };
    answer(kArticlePath, article);
    answer(kServicePath, ScriptedReply::json(kRewritten));

    QCOMPARE(runCreation(QStringLiteral("第一次")).size(), 1);
    QCOMPARE(runCreation(QStringLiteral("第二次")).size(), 1);

    const QList<RecordedRequest> searches = server->requests(kSearchPath);
    const QList<RecordedRequest> articles = server->requests(kArticlePath);
    const QList<RecordedRequest> posts = server->requests(kServicePath);
    QCOMPARE(searches.size(), 2);
    QCOMPARE(articles.size(), 2);
    QCOMPARE(posts.size(), 2);
    // A cookie the search set is kept and sent with the article fetch and the next run's article fetch.
    QCOMPARE(articles.first().cookie("czms_probe"), probe);
    QCOMPARE(articles.last().cookie("czms_probe"), probe);
    QCOMPARE(articles.last().cookie("BDUSS"), QByteArray("from-the-article-site"));
    // A search sends the configured search cookie alone, never the stored ones before it.
    for (const RecordedRequest& search : searches)
        QCOMPARE(search.header("Cookie"), kCreationCookie);
    // The configured cookie is for the search engine only; the service session is a session of its own.
    QVERIFY(articles.first().cookie("BDUSS").isEmpty());
    QVERIFY(posts.first().cookie("czms_probe").isEmpty());
    QVERIFY(posts.last().cookie("czms_probe").isEmpty());
}

QTEST_GUILESS_MAIN(TestCzms)
#include "test_czms.moc"
