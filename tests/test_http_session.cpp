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

    // A value with a line break in it, as a cookie pasted from a browser comes, stays on its header's line.
    void lineBreaksStayInTheirHeader_data()
    {
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("referer");
        QTest::addColumn<QByteArray>("sentCookie");
        QTest::addColumn<QByteArray>("sentReferer");
        QTest::newRow("cookie") << QByteArray("BDUSS=secret\r\nX-Injected: 1") << QByteArray("https://a/")
                                << QByteArray("BDUSS=secretX-Injected: 1") << QByteArray("https://a/");
        QTest::newRow("cookie's line end") << QByteArray("BDUSS=secret\n") << QByteArray("https://a/")
                                           << QByteArray("BDUSS=secret") << QByteArray("https://a/");
        QTest::newRow("header") << QByteArray("BDUSS=secret") << QByteArray("https://a/\nX-Injected: 1")
                                << QByteArray("BDUSS=secret") << QByteArray("https://a/X-Injected: 1");
    }
    void lineBreaksStayInTheirHeader()
    {
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, referer);
        QFETCH(QByteArray, sentCookie);
        QFETCH(QByteArray, sentReferer);
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
        HttpSession http;
        HttpRequest request;
        request.url = server->origin() + "/s";
        request.cookie = cookie;
        request.headers = { { "Referer", referer } };
        QVERIFY(http.perform(request).ok());
        const RecordedRequest sent = server->requests().last();
        QVERIFY(sent.header("X-Injected").isEmpty());
        QCOMPARE(sent.header("Cookie"), sentCookie);
        QCOMPARE(sent.header("Referer"), sentReferer);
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

    // A request limited to public addresses reaches none of this machine's, however the link or a redirect spells
    // it or its name resolves, nor any address with a user in it; the exempt host alone is reached.
    void publicOnlyRequests_data()
    {
        QTest::addColumn<QString>("url"); // "{port}" stands for the server's port
        QTest::addColumn<QString>("exemptHost"); // hosts after the first ("a|b") go to moreExemptHosts
        QTest::addColumn<QByteArray>("location"); // where /start redirects to
        QTest::addColumn<bool>("keptConnection"); // a request of any address leaves a connection to the host first
        QTest::addColumn<QString>("refusal"); // in the error; empty: served
        QTest::addColumn<int>("served"); // requests the server saw

        const QString start = QStringLiteral("https://127.0.0.1:{port}/start");
        const QString exempt = QStringLiteral("127.0.0.1:{port}");
        QTest::newRow("loopback number") << QStringLiteral("https://127.0.0.1:{port}/x") << QString() << QByteArray()
                                         << false << QStringLiteral("non-public address 127.0.0.1") << 0;
        QTest::newRow("hexadecimal loopback") << QStringLiteral("https://0x7f000001:{port}/x") << QString()
                                              << QByteArray() << false << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("short loopback") << QStringLiteral("https://127.1:{port}/x") << QString() << QByteArray()
                                        << false << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("IPv4-mapped loopback") << QStringLiteral("https://[::ffff:127.0.0.1]:{port}/x") << QString()
                                              << QByteArray() << false << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("name resolving to loopback")
            << QStringLiteral("https://localhost:{port}/x") << QString() << QByteArray() << false
            << QStringLiteral("connection to non-public address") << 0;
        QTest::newRow("kept connection to loopback")
            << QStringLiteral("https://localhost:{port}/x") << QString() << QByteArray() << true
            << QStringLiteral("connection to non-public address") << 1;
        QTest::newRow("user and password")
            << QStringLiteral("https://u:p@localhost:{port}/x") << QStringLiteral("localhost") << QByteArray() << false
            << QStringLiteral("user name") << 0;
        QTest::newRow("exempt host") << QStringLiteral("https://127.0.0.1:{port}/x") << exempt << QByteArray() << false
                                     << QString() << 1;
        QTest::newRow("exempt name on this machine")
            << QStringLiteral("https://localhost:{port}/x") << QStringLiteral("localhost") << QByteArray() << true
            << QString() << 2;
        QTest::newRow("exempt host at another port")
            << QStringLiteral("https://127.0.0.1:{port}/x") << QStringLiteral("127.0.0.1:1") << QByteArray() << false
            << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("redirect within the exempt host")
            << start << exempt << QByteArray("/x") << false << QString() << 2;
        QTest::newRow("redirect to the exempt host's name")
            << start << exempt << QByteArray("https://localhost:{port}/x") << false
            << QStringLiteral("connection to non-public address") << 1;
        QTest::newRow("redirect to plain http on this machine")
            << start << exempt << QByteArray("http://127.0.0.1:1/x") << false << QStringLiteral("127.0.0.1") << 1;
        QTest::newRow("redirect to another port in hexadecimal")
            << start << exempt << QByteArray("https://0x7f000001:1/x") << false << QStringLiteral("127.0.0.1") << 1;
        QTest::newRow("redirect with a user") << start << exempt << QByteArray("https://u@127.0.0.1:{port}/x") << false
                                              << QStringLiteral("user name") << 1;
        QTest::newRow("second exempt host")
            << QStringLiteral("https://127.0.0.1:{port}/x") << QStringLiteral("10.0.0.1|") + exempt << QByteArray()
            << false << QString() << 1;
    }
    void publicOnlyRequests()
    {
        QFETCH(QString, url);
        QFETCH(QString, exemptHost);
        QFETCH(QByteArray, location);
        QFETCH(bool, keptConnection);
        QFETCH(QString, refusal);
        QFETCH(int, served);
        const QString port = QString::number(server->port());
        url.replace(QLatin1String("{port}"), port);
        exemptHost.replace(QLatin1String("{port}"), port);
        location.replace("{port}", port.toUtf8());
        server->route("/start", [location](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("moved");
            reply.status = 302;
            reply.headers.append(qMakePair(QByteArray("Location"), location));
            return reply;
        });
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
        // The test server's name is trusted like the service's, so that only the address rule can refuse it.
        qputenv("LANBI_ARTICLE_HOST", "localhost");
        HttpSession http;
        if (keptConnection)
            QVERIFY(http.get(url).ok());
        HttpRequest request;
        request.url = url;
        request.followRedirects = true;
        request.allowPlainHttp = true;
        request.addressPolicy = AddressPolicy::PublicOnly;
        request.moreExemptHosts = exemptHost.split(QLatin1Char('|'));
        request.exemptHost = request.moreExemptHosts.takeFirst();
        const HttpResponse response = http.perform(request);
        QVERIFY2(response.error.contains(refusal), qPrintable(response.error));
        QCOMPARE(response.ok(), refusal.isEmpty());
        if (response.ok())
            QCOMPARE(response.body, QByteArray("ok"));
        QCOMPARE(server->requestCount(), served);
        // A refused address is never connected to: the one connection is that of the requests served.
        QCOMPARE(http.connectionsOpened(), served > 0 ? 1L : 0L);
    }

    // The extra CA stands for the configured service, search and article hosts only, redirects included; any other
    // host is checked against the system's roots, which do not know the test CA.
    void extraCaOnlyForConfiguredHosts_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value"); // "{port}" stands for the server's port
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("served");

        const QString byName = QStringLiteral("https://localhost:{port}/x");
        QTest::newRow("service host") << QByteArray("LANBI_BASE_URL") << QByteArray("https://localhost:{port}/")
                                      << byName << true << 1;
        QTest::newRow("search host") << QByteArray("LANBI_SEARCH_URL") << QByteArray("https://LOCALHOST:{port}")
                                     << byName << true << 1;
        QTest::newRow("article host") << QByteArray("LANBI_ARTICLE_HOST") << QByteArray("localhost") << byName << true
                                      << 1;
        QTest::newRow("article host and port")
            << QByteArray("LANBI_ARTICLE_HOST") << QByteArray("localhost:{port}") << byName << true << 1;
        QTest::newRow("host outside the configured ones")
            << QByteArray("LANBI_ARTICLE_HOST") << QByteArray("baijiahao.example") << byName << false << 0;
        QTest::newRow("redirect from a configured host to another")
            << QByteArray("LANBI_ARTICLE_HOST") << QByteArray("baijiahao.example")
            << QStringLiteral("https://127.0.0.1:{port}/start") << false << 1;
    }
    void extraCaOnlyForConfiguredHosts()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QFETCH(int, served);
        const QByteArray port = QByteArray::number(server->port());
        url.replace(QLatin1String("{port}"), QString::fromLatin1(port));
        qputenv("LANBI_ARTICLE_HOST", "baijiahao.example");
        qputenv(variable.constData(), value.replace("{port}", port));
        server->route("/start", [port](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("moved");
            reply.status = 302;
            reply.headers.append(qMakePair(QByteArray("Location"), "https://localhost:" + port + "/x"));
            return reply;
        });
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
        HttpSession http;
        HttpRequest request;
        request.url = url;
        request.followRedirects = true;
        const HttpResponse response = http.perform(request);
        QCOMPARE(response.ok(), trusted);
        if (!trusted)
            QVERIFY2(response.error.contains(QLatin1String("certificate")), qPrintable(response.error));
        QCOMPARE(server->requestCount(), served);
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
