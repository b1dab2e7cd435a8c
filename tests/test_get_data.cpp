// Tests of `Data`, the service client, against the test HTTPS server.
#include "function/get_data.h"

#include "support/stdout_capture.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>
#include <vector>

class TestGetData : public QObject
{
    Q_OBJECT

private slots:
    void init() { server = freshServer(); }
    void cleanup() { server.reset(); }

    void replyRecordWhateverTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
    }
    void replyRecordWhateverTheStatus()
    {
        QFETCH(int, status);
        server->setHandler([status](const RecordedRequest&) {
            return ScriptedReply::json("{\"code\":400,\"msg\":\"不行\",\"extra\":[1,2]}", status);
        });
        Data data;
        const ServiceReply reply = data.post("danpian", { { "aitd", "Ai1" } });
        QVERIFY(reply.ok());
        QCOMPARE(reply.record.value("code").toInt(), 400);
        QCOMPARE(reply.record.value("msg").toString(), QStringLiteral("不行"));
        QCOMPARE(reply.record.value("extra").toList().size(), 2);
    }

    void requestGoesToApiPathWithFieldsInOrder()
    {
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200}"); });
        Data data;
        QVERIFY(data.post("login", { { "username", "张三 &x" }, { "password", "p=w+d" } }).ok());
        const RecordedRequest r = server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/guiapi/login"));
        QCOMPARE(r.form.size(), 2);
        QCOMPARE(r.form[0].first, QByteArray("username"));
        QCOMPARE(r.form[1].first, QByteArray("password"));
        QCOMPARE(r.formValue("username"), QStringLiteral("张三 &x"));
        QCOMPARE(r.formValue("password"), QStringLiteral("p=w+d"));
        // Chinese travels as UTF-8, percent-encoded.
        QVERIFY(r.body.startsWith("username=%E5%BC%A0%E4%B8%89+%26x&password=p%3Dw%2Bd"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }

    void notJsonIsPrintedThenFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("json array") << QByteArray("[1,2,3]");
        QTest::newRow("truncated json") << QByteArray("{\"code\":200,\"content\":\"半");
    }
    void notJsonIsPrintedThenFails()
    {
        QFETCH(QByteArray, body);
        server->setHandler([body](const RecordedRequest&) { return ScriptedReply::html(body); });
        Data data;
        StdoutCapture out;
        const ServiceReply reply = data.post("danpian", {});
        QCOMPARE(reply.failure, ServiceReply::Failure::NotJson);
        QVERIFY(!reply.userMessage().isEmpty());
        QCOMPARE(out.text(), body + '\n');
    }

    void onlyPostWritesToStandardOutput()
    {
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200,\"list_data\":{}}"); });
        Data data;
        StdoutCapture out;
        QVERIFY(data.userinfo("userinfo", { { "username", "u" } }).ok());
        QVERIFY(data.liuyan("hello").ok());
        QCOMPARE(out.text(), QByteArray());
        QVERIFY(data.post("danpian", {}).ok());
        QCOMPARE(out.text(), QByteArray("{\"code\":200,\"list_data\":{}}") + '\n');
        const RecordedRequest feedback = server->requests("/guiapi/liuyan").first();
        QCOMPARE(feedback.form.size(), 1);
        QCOMPARE(feedback.formValue("liuyan"), QStringLiteral("hello"));
    }

    void cookiesStayWithTheirInstance()
    {
        server->setHandler([](const RecordedRequest& r) {
            ScriptedReply reply = ScriptedReply::json("{\"code\":200}");
            if (r.path == "/guiapi/login")
                reply.headers.append(
                    qMakePair(QByteArray("Set-Cookie"), "sid=" + r.form.value(0).second + "; Path=/; HttpOnly"));
            return reply;
        });
        Data first;
        Data second;
        QVERIFY(first.post("danpian", {}).ok());
        QVERIFY(server->requests().last().cookies.isEmpty()); // a new instance sends no cookie
        QVERIFY(first.post("login", { { "username", "a" } }).ok());
        QVERIFY(second.post("login", { { "username", "b" } }).ok());
        QVERIFY(first.post("danpian", {}).ok());
        QCOMPARE(server->requests().last().cookie("sid"), QByteArray("a"));
        QVERIFY(second.liuyan("x").ok());
        QCOMPARE(server->requests().last().cookie("sid"), QByteArray("b"));
        QVERIFY(Data().post("danpian", {}).ok());
        QVERIFY(server->requests().last().cookies.isEmpty());
    }

    void concurrentPostsShareTheCookie()
    {
        constexpr int kThreads = 8;
        constexpr int kCalls = 50;
        std::atomic<int> served { 0 };
        server->setHandler([&served](const RecordedRequest& r) {
            ScriptedReply reply
                = ScriptedReply::json("{\"code\":200,\"content\":\"" + r.formValue("content").toUtf8() + "\"}");
            if (served++ == 0)
                reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=shared; Path=/")));
            return reply;
        });
        Data data;
        QVERIFY(data.post("login", {}).ok()); // the first reply sets the cookie
        std::atomic<int> good { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&data, &good, t] {
                for (int i = 0; i < kCalls; ++i) {
                    const QString content = QStringLiteral("%1-%2").arg(t).arg(i);
                    const ServiceReply reply = data.userinfo("danpian", { { "content", content } });
                    if (reply.ok() && reply.record.value("content").toString() == content)
                        ++good;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(good.load(), kThreads * kCalls);
        const QList<RecordedRequest> all = server->requests();
        QCOMPARE(all.size(), kThreads * kCalls + 1);
        for (int i = 1; i < all.size(); ++i)
            QCOMPARE(all[i].cookie("sid"), QByteArray("shared"));
    }

    void sequentialPostsReuseOneConnection()
    {
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200}"); });
        Data data;
        for (int i = 0; i < 10; ++i)
            QVERIFY(data.post("danpian", { { "content", QString::number(i) } }).ok());
        QCOMPARE(server->requestCount(), 10);
        QCOMPARE(server->connectionCount(), 1);
        QCOMPARE(data.session.connectionsOpened(), 1L);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("never answers") << "hang";
        QTest::newRow("closes mid-body") << "drop";
        QTest::newRow("certificate for another host") << "otherhost";
        QTest::newRow("untrusted CA") << "untrusted";
        QTest::newRow("nothing listening") << "refused";
    }
    void transportFailures()
    {
        QFETCH(QString, kind);
        constexpr int kLimitMs = 700;
        qputenv("LANBI_TIMEOUT_MS", QByteArray::number(kLimitMs));
        std::unique_ptr<TestServer> other;
        if (kind == "hang") {
            server->setHandler([](const RecordedRequest&) {
                ScriptedReply reply;
                reply.hang = true;
                return reply;
            });
        } else if (kind == "drop") {
            server->setHandler([](const RecordedRequest&) {
                ScriptedReply reply
                    = ScriptedReply::json(QByteArray("{\"code\":200,\"content\":\"") + QByteArray(4000, 'x') + "\"}");
                reply.dropMidBody = true;
                return reply;
            });
        } else if (kind == "otherhost") {
            other = std::make_unique<TestServer>(false);
            other->applyToEnvironment();
        } else if (kind == "untrusted") {
            qunsetenv("LANBI_CA_FILE");
        } else if (kind == "refused") {
            const QString base = server->baseUrl();
            server.reset();
            qputenv("LANBI_BASE_URL", base.toUtf8());
        }
        Data data;
        StdoutCapture out;
        QElapsedTimer clock;
        clock.start();
        const ServiceReply reply = data.post("danpian", {});
        QCOMPARE(reply.failure, ServiceReply::Failure::Transport);
        QVERIFY(!reply.error.isEmpty());
        QVERIFY2(reply.userMessage().contains(QStringLiteral("无法连接服务器")), qPrintable(reply.userMessage()));
        // Bounded by the time limit (with slack for a loaded machine), never a hang.
        QVERIFY2(clock.elapsed() < kLimitMs + 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(out.text(), QByteArray()); // nothing was received, so nothing is printed
        qunsetenv("LANBI_TIMEOUT_MS");
    }

    void rewriteRecordChecksUsability_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("needReason");
        QTest::addColumn<int>("code");
        QTest::newRow("success") << QByteArray("{\"code\":200,\"content\":\"新\"}") << true << 200;
        QTest::newRow("refusal with msg") << QByteArray("{\"code\":400,\"msg\":\"太长\"}") << true << 400;
        QTest::newRow("refusal without msg") << QByteArray("{\"code\":500}") << true << kClientFailureCode;
        QTest::newRow("refusal without msg, reason not needed") << QByteArray("{\"code\":500}") << false << 500;
        QTest::newRow("no code") << QByteArray("{\"content\":\"x\"}") << true << kClientFailureCode;
        QTest::newRow("code true") << QByteArray("{\"code\":true,\"msg\":\"x\"}") << true << kClientFailureCode;
        QTest::newRow("code as text") << QByteArray("{\"code\":\"200\",\"content\":\"x\"}") << true
                                      << kClientFailureCode;
        QTest::newRow("success without content") << QByteArray("{\"code\":200}") << false << kClientFailureCode;
        QTest::newRow("not json") << QByteArray("oops") << true << kClientFailureCode;
    }
    void rewriteRecordChecksUsability()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, needReason);
        QFETCH(int, code);
        server->setHandler([body](const RecordedRequest&) { return ScriptedReply::json(body); });
        Data data;
        StdoutCapture out;
        const QVariantMap record = rewriteRecord(data.post("danpian", {}), needReason);
        QCOMPARE(record.value("code").userType(), int(QMetaType::Int));
        QCOMPARE(record.value("code").toInt(), code);
        if (code == kClientFailureCode)
            QVERIFY(!record.value("msg").toString().isEmpty());
    }

    void printRecordHidesTheSession()
    {
        StdoutCapture out;
        printRecord({ { "code", 200 }, { "session", QVariant::fromValue(std::make_shared<Data>()) } });
        QCOMPARE(out.text(), QByteArray("{\"code\":200,\"session\":\"<service session>\"}") + '\n');
    }

private:
    std::unique_ptr<TestServer> server;
};

QTEST_GUILESS_MAIN(TestGetData)
#include "test_get_data.moc"
