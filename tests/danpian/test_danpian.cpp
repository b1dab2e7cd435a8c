// Tests of the single-article worker `danpian::BackendThread` against the test HTTPS server.
#include "maingui/danpian/danpian.h"

#include "support/stdout_capture.h"
#include "rewrite_workers.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int kLongTextLength = 6000;
const QByteArray kSessionCookie = "sid=c00k1e-s3cret";

QString longText()
{
    const QString sentence = QStringLiteral("伪原创测试，第一段落。\n");
    QString text;
    while (text.size() < kLongTextLength)
        text += sentence;
    text.truncate(kLongTextLength);
    return text;
}

} // namespace

class TestDanpian : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        server = freshServer();
        data = std::make_shared<Data>();
    }
    void cleanup()
    {
        data.reset();
        server.reset();
    }

    void sendsTextWhole_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("empty") << QString();
        QTest::newRow("6000 characters") << longText();
        QTest::newRow("Chinese with line feeds") << QStringLiteral("第一段 伪原创\n\n第二段 & = + %");
        QTest::newRow("outside the BMP") << QStringLiteral("😀");
    }
    void sendsTextWhole()
    {
        QFETCH(QString, content);
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200,\"content\":\"好\"}"); });
        run(QStringLiteral("Ai3"), content);

        QCOMPARE(server->requestCount(), 1);
        const RecordedRequest request = server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/guiapi/danpian"));
        QCOMPARE(request.form.size(), 2);
        QCOMPARE(request.form[0].first, QByteArray("aitd"));
        QCOMPARE(request.form[1].first, QByteArray("content"));
        QCOMPARE(request.formValue("aitd"), QStringLiteral("Ai3"));
        QCOMPARE(request.formValue("content"), content);
    }

    void chineseTravelsAsPercentEncodedUtf8()
    {
        server->setHandler(
            [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200,\"content\":\"\"}"); });
        run(QStringLiteral("Ai1"), QStringLiteral("伪原创"));
        QCOMPARE(server->requests().first().body, QByteArray("aitd=Ai1&content=%E4%BC%AA%E5%8E%9F%E5%88%9B"));
    }

    void emitsTheReplyRecordOnceUnchanged_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("rewritten") << QByteArray(
            "{\"code\":200,\"content\":\"改写后\\n第二段\",\"msg\":\"ok\",\"left\":[1,2]}")
                                   << 200;
        QTest::newRow("refused") << QByteArray("{\"code\":400,\"msg\":\"字数超过限制\"}") << 200;
        QTest::newRow("refused with error status") << QByteArray("{\"code\":500,\"msg\":\"服务繁忙\"}") << 500;
    }
    void emitsTheReplyRecordOnceUnchanged()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        server->setHandler([body, status](const RecordedRequest&) { return ScriptedReply::json(body, status); });
        StdoutCapture out;
        const QList<QVariantMap> records = run(QStringLiteral("Ai2"), QStringLiteral("原文"));

        QCOMPARE(records.size(), 1);
        const QVariantMap expected = QJsonDocument::fromJson(body).toVariant().toMap();
        QCOMPARE(records.first().keys(), expected.keys());
        for (const QString& key : expected.keys())
            QCOMPARE(records.first().value(key), expected.value(key));
        // JSON's number arrives as a double; the pages compare the record's code as an integer.
        QCOMPARE(records.first().value("code").userType(), int(QMetaType::Int));
        // The raw body and then the record are the diagnostics on standard output.
        const QByteArray printed = out.text();
        QVERIFY(printed.contains(body));
        QVERIFY(printed.contains(QJsonDocument::fromVariant(expected).toJson(QJsonDocument::Compact)));
    }

    void eachFailureGivesOneClientFailureRecord_data()
    {
        addUnusableReplyRows();
        QTest::newRow("refusal without msg") << ScriptedReply::json("{\"code\":400}") << false
                                             << QStringLiteral("服务器拒绝了请求（状态码400），但未说明原因");
    }
    void eachFailureGivesOneClientFailureRecord()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, serverGone);
        QFETCH(QString, reason);
        reply.headers.append({ "Set-Cookie", kSessionCookie + "; Path=/" });
        server->setHandler([reply](const RecordedRequest&) { return reply; });
        limitTimeFor(reply);
        if (serverGone)
            server.reset();

        const QList<QVariantMap> records = run(QStringLiteral("Ai1"), QStringLiteral("原文"));

        QCOMPARE(records.size(), 1);
        const QVariantMap record = records.first();
        QCOMPARE(record.value("code").toInt(), kClientFailureCode);
        const QString msg = record.value("msg").toString();
        QVERIFY2(givesReason(msg, reason), qPrintable(msg));
        QVERIFY(!msg.contains(QString::fromLatin1(kSessionCookie.split('=').last())));
    }

private:
    // One request from start to end; the records it emitted.
    QList<QVariantMap> run(const QString& aitd, const QString& content)
    {
        danpian::BackendThread worker(data, aitd, content);
        return recordsOfRun(worker);
    }

    std::unique_ptr<TestServer> server;
    DataPtr data;
};

QTEST_GUILESS_MAIN(TestDanpian)
#include "test_danpian.moc"
