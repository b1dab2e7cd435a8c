// Tests of HttpSession: query and header handling, decoding, redirects, limits.
#include "function/http_session.h"

#include "support/test_server.h"

#include <QtTest>

class TestHttpSession : public QObject
{
    Q_OBJECT

private slots:
    void init() { server = freshServer(); }
    void cleanup() { server.reset(); }

    void queryPairsAndHeadersGoAsGiven()
    {
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
        HttpSession http(HttpSession::Cookies::None);
        const QueryList query = { { "ie", "utf-8" }, { "wd", "%E5%A4%A9%26" }, { "ie", "utf-8" }, { "clist", "" } };
        const HttpResponse response = http.get(
            server->origin() + "/s", query, { { "Accept", "*/*" }, { "is_xhr", "1" }, { "User-Agent", "" } });
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.status, 200L);
        QCOMPARE(response.body, QByteArray("ok"));
        const RecordedRequest r = server->requests().first();
        QCOMPARE(r.path, QByteArray("/s"));
        QCOMPARE(r.rawQuery, QByteArray("ie=utf-8&wd=%E5%A4%A9%26&ie=utf-8&clist="));
        QCOMPARE(r.header("Accept"), QByteArray("*/*"));
        QCOMPARE(r.header("is_xhr"), QByteArray("1"));
        QVERIFY(r.header("User-Agent").isEmpty()); // an empty value suppresses the header
    }

    void compressedBodyDecodedWhenAsked()
    {
        const QByteArray page = QStringLiteral("<p>原创</p>").toUtf8().repeated(50);
        server->setHandler([page](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::html(gzipped(page));
            reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            return reply;
        });
        HttpSession http(HttpSession::Cookies::None);
        HttpRequest request;
        request.url = server->origin() + "/s";
        request.acceptEncoding = "gzip, deflate, br";
        const HttpResponse response = http.perform(request);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body, page);
        QCOMPARE(response.declaredCharset(), QByteArray("utf-8"));
        QCOMPARE(server->requests().first().header("Accept-Encoding"), QByteArray("gzip, deflate, br"));
    }

    void redirectsOnlyWhenAsked()
    {
        const QString target = server->origin() + "/final";
        server->route("/start", [target](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("moved");
            reply.status = 302;
            reply.headers.append(qMakePair(QByteArray("Location"), target.toUtf8()));
            return reply;
        });
        server->route("/final", [](const RecordedRequest&) { return ScriptedReply::html("final", "gbk"); });
        HttpSession http;
        HttpRequest request;
        request.url = server->origin() + "/start";
        HttpResponse response = http.perform(request);
        QCOMPARE(response.status, 302L);
        request.followRedirects = true;
        response = http.perform(request);
        QCOMPARE(response.status, 200L);
        QCOMPARE(response.body, QByteArray("final"));
        QCOMPARE(response.effectiveUrl, target);
        QCOMPARE(response.declaredCharset(), QByteArray("gbk"));
    }

    void redirectLoopAndForeignSchemesFail_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("allowPlainHttp");
        QTest::addColumn<QString>("reason"); // in the error: the redirect was refused, not merely unanswered
        QTest::newRow("loop") << QByteArray("/start") << true << "redirects";
        QTest::newRow("to file:") << QByteArray("file:///etc/passwd") << true << "Protocol";
        QTest::newRow("to ftp:") << QByteArray("ftp://127.0.0.1/x") << true << "Protocol";
        QTest::newRow("to http when https only") << QByteArray("http://127.0.0.1:1/x") << false << "Protocol";
    }
    void redirectLoopAndForeignSchemesFail()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, allowPlainHttp);
        QFETCH(QString, reason);
        server->route("/start", [location](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("moved");
            reply.status = 302;
            reply.headers.append(qMakePair(QByteArray("Location"), location));
            return reply;
        });
        HttpSession http;
        HttpRequest request;
        request.url = server->origin() + "/start";
        request.followRedirects = true;
        request.allowPlainHttp = allowPlainHttp;
        const HttpResponse response = http.perform(request);
        QVERIFY(!response.ok());
        QVERIFY2(response.error.contains(reason, Qt::CaseInsensitive), qPrintable(response.error));
        QVERIFY(server->requestCount() <= request.maxRedirects + 1);
    }

    void plainHttpRefusedUnlessAllowed()
    {
        HttpSession http;
        HttpRequest request;
        request.url = "http://127.0.0.1:1/";
        QVERIFY(http.perform(request).error.contains("Protocol", Qt::CaseInsensitive));
    }

    // A compressed body announces only its packed size, so the cap must also hold while it is decoded.
    void bodyCap_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("announced size") << false;
        QTest::newRow("compressed, decoded size") << true;
    }
    void bodyCap()
    {
        QFETCH(bool, compressed);
        server->setHandler([compressed](const RecordedRequest&) {
            const QByteArray body(300000, 'a');
            if (!compressed)
                return ScriptedReply::text(body);
            ScriptedReply reply = ScriptedReply::text(gzipped(body));
            reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            reply.raw = true;
            return reply;
        });
        HttpSession http;
        HttpRequest request;
        request.url = server->origin() + "/big";
        if (compressed)
            request.acceptEncoding = "gzip";
        request.maxBodyBytes = 100000;
        QVERIFY(!http.perform(request).ok());
        request.maxBodyBytes = 400000;
        QCOMPARE(http.perform(request).body.size(), 300000);
    }

    // Without a cap of its own a request takes at most 64 MB: a service or page that sends without end is cut off
    // there rather than left to fill the memory.
    void defaultCapEndsABodyWithoutEnd()
    {
        constexpr qint64 kDefaultCapBytes = 64LL * 1024 * 1024;
        server->setHandler([](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text(QByteArray());
            reply.streamBytes = kDefaultCapBytes + 1024 * 1024;
            return reply;
        });
        HttpSession http;
        const HttpResponse response = http.get(server->origin() + "/endless");
        QCOMPARE(response.error, QStringLiteral("response body larger than 67108864 bytes"));
        QVERIFY(response.body.isEmpty());
    }

    // A request's own cookie goes alone, so a stored cookie of the same name cannot stand before it; what its
    // reply sets is stored like any other.
    void ownCookieSentAlone()
    {
        server->setHandler([](const RecordedRequest& request) {
            ScriptedReply reply = ScriptedReply::text("c");
            const QByteArray set = request.path == "/own" ? "account=from-reply; Path=/" : "account=stored; Path=/";
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), set));
            return reply;
        });
        HttpSession http;
        QVERIFY(http.get(server->origin() + "/first").ok());
        HttpRequest own;
        own.url = server->origin() + "/own";
        own.cookie = "account=configured; other=1";
        QVERIFY(http.perform(own).ok());
        QVERIFY(http.get(server->origin() + "/after").ok());
        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].header("Cookie"), QByteArray("account=configured; other=1"));
        QCOMPARE(requests[2].header("Cookie"), QByteArray("account=from-reply"));
    }

    // The server closes each connection once its reply is out, as servers close idle ones: close_notify first,
    // so that the client still takes the connection for a live one. Each such close makes the next request on the
    // kept handle find its connection dead and try again on a new one; those tries must not add up from request
    // to request until one fails.
    void idleClosedConnectionsNeverFailARequest()
    {
        server->setHandler([](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("ok");
            reply.closeAfter = true;
            return reply;
        });
        HttpSession http;
        constexpr int kRequests = 8; // more than libcurl's five tries
        for (int i = 0; i < kRequests; ++i) {
            const HttpResponse response = http.get(server->origin() + "/again");
            QVERIFY2(response.ok(), qPrintable(QStringLiteral("request %1: %2").arg(i).arg(response.error)));
            QCOMPARE(response.body, QByteArray("ok"));
            // The close comes just after the reply; the next request goes only once it has.
            QTRY_COMPARE(server->closedAfterReplies(), i + 1);
        }
        QCOMPARE(server->requestCount(), kRequests);
        // Each request met its predecessor's connection closed and made one of its own.
        QCOMPARE(server->connectionCount(), kRequests);
        QCOMPARE(http.connectionsOpened(), long(kRequests));
    }

    void cookieStoreOrNone_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keep") << true;
        QTest::newRow("none") << false;
    }
    void cookieStoreOrNone()
    {
        QFETCH(bool, keep);
        server->setHandler([](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("c");
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("BAIDUID=abc; Path=/")));
            return reply;
        });
        HttpSession http(keep ? HttpSession::Cookies::Keep : HttpSession::Cookies::None);
        HttpRequest request;
        request.url = server->origin() + "/s";
        request.cookie = "BDUSS=secret";
        QVERIFY(http.perform(request).ok());
        QVERIFY(http.perform(request).ok());
        // Requests with a cookie of their own reuse their connection.
        QCOMPARE(http.connectionsOpened(), 1L);
        QCOMPARE(server->requests().last().header("Cookie"), QByteArray("BDUSS=secret"));
        QVERIFY(http.get(server->origin() + "/s").ok());
        const RecordedRequest plain = server->requests().last();
        QCOMPARE(plain.cookie("BAIDUID"), keep ? QByteArray("abc") : QByteArray());
        QVERIFY(plain.cookie("BDUSS").isEmpty());
        QCOMPARE(http.cookieLines().size(), keep ? 1 : 0);
    }

    void abortEndsRequestsUnderWay_data()
    {
        QTest::addColumn<bool>("wholeSession");
        QTest::newRow("session aborted") << true;
        QTest::newRow("request cancelled") << false;
    }
    void abortEndsRequestsUnderWay()
    {
        QFETCH(bool, wholeSession);
        server->setHandler([](const RecordedRequest&) {
            ScriptedReply reply;
            reply.hang = true;
            return reply;
        });
        qputenv("LANBI_TIMEOUT_MS", "60000");
        HttpSession http;
        HttpRequest request;
        request.url = server->origin() + "/hang";
        request.cancel = std::make_shared<std::atomic<bool>>(false);
        HttpResponse response;
        QThread* thread = QThread::create([&] { response = http.perform(request); });
        QSignalSpy finished(thread, &QThread::finished);
        thread->start();
        QTRY_COMPARE(server->requestCount(), 1);
        if (wholeSession)
            http.abort();
        else
            *request.cancel = true;
        QVERIFY(finished.wait(10000)); // far less than the minute of the time limit
        delete thread;
        QCOMPARE(response.error, QStringLiteral("request cancelled"));
        QCOMPARE(http.perform(request).error, QStringLiteral("request cancelled")); // and later ones at once
        QCOMPARE(server->requestCount(), 1);
        qunsetenv("LANBI_TIMEOUT_MS");
    }

    void formEncoding()
    {
        QCOMPARE(
            HttpSession::encodeForm({ { "a b", "天 &=+" }, { "k", "" } }), QByteArray("a+b=%E5%A4%A9+%26%3D%2B&k="));
    }

private:
    std::unique_ptr<TestServer> server;
};

QTEST_GUILESS_MAIN(TestHttpSession)
#include "test_http_session.moc"
