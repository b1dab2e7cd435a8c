// Tests of ycd/rewrite: the sentences of a text, where a check's segments lie, which sentences are low, and the
// worker that rewrites them through the service (the test HTTPS server standing in for it).
#include "maingui/ycd/rewrite.h"

#include "maingui/ycd/ycd_test.h"
#include "support/gate.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QStringList textsOf(const QString& text, const QVector<TextRun>& runs)
{
    QStringList texts;
    for (const TextRun& run : runs)
        texts << text.mid(run.position, run.length);
    return texts;
}

ScriptedReply rewriteReply(const QString& content, int code = 200, const QString& msg = {})
{
    QJsonObject reply { { "code", code } };
    if (code == 200)
        reply.insert("content", content);
    else
        reply.insert("msg", msg);
    return ScriptedReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QVariantList dataOf(const QList<QVariant>& signal)
{
    return signal.at(0).toMap().value(QStringLiteral("data")).toList();
}

QString msgOf(const QList<QVariant>& signal)
{
    return signal.at(0).toMap().value(QStringLiteral("msg")).toString();
}

} // namespace

class TestYcdRewrite : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;

    // Runs a worker to its end; its records.
    static QList<QList<QVariant>> run(ycd_rewrite::BackendThread& worker)
    {
        QSignalSpy records(&worker, &ycd_rewrite::BackendThread::data);
        worker.start();
        if (!worker.wait(30000))
            qWarning("the rewrite did not end");
        QCoreApplication::processEvents();
        return QList<QList<QVariant>>(records);
    }

private slots:
    void init() { server = freshServer(); }
    void cleanup() { server.reset(); }

    void sentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the six ends") << QStringLiteral("一。二！三？四；五!六?七;八")
                                      << QStringList { "一。", "二！", "三？", "四；", "五!", "六?", "七;", "八" };
        QTest::newRow("commas and colons do not end one")
            << QStringLiteral("一，二：三、四.五。") << QStringList { "一，二：三、四.五。" };
        QTest::newRow("line breaks cut and belong to none")
            << QStringLiteral("第一行\n第二行。\n\n第三行") << QStringList { "第一行", "第二行。", "第三行" };
        QTest::newRow("white space at the ends stays out")
            << QStringLiteral("　　开头缩进。  后面有空格。 \n   \n") << QStringList { "开头缩进。", "后面有空格。" };
        QTest::newRow("closing quotes and further ends stay with it")
            << QStringLiteral("他说：“走吧。”真的吗？！好）。下一句")
            << QStringList { "他说：“走吧。”", "真的吗？！", "好）。", "下一句" };
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("outside the BMP") << QStringLiteral("𠀀字。𠀁") << QStringList { "𠀀字。", "𠀁" };
        QTest::newRow("white space before a line break or the end stays out")
            << QStringLiteral("第一行　 \n第二行 ") << QStringList { "第一行", "第二行" };
    }

    void sentences()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(textsOf(text, ycd_rewrite::sentences(text)), expected);
    }

    void lowSentences_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("segmentStart");
        QTest::addColumn<int>("segmentLength");
        QTest::addColumn<QStringList>("low");
        // Sentences "甲甲甲。" at 0..4, "乙乙乙。" at 4..8, "丙丙丙。" at 8..12; threshold 60.
        QTest::newRow("below the threshold") << 0.59 << true << 4 << 3 << QStringList { "乙乙乙。" };
        QTest::newRow("at the threshold") << 0.60 << true << 4 << 3 << QStringList {};
        QTest::newRow("not checked") << 0.0 << false << 4 << 3 << QStringList {};
        QTest::newRow("across two sentences") << 0.1 << true << 2 << 4 << QStringList { "甲甲甲。", "乙乙乙。" };
        QTest::newRow("ends where a sentence starts") << 0.1 << true << 0 << 4 << QStringList { "甲甲甲。" };
        QTest::newRow("empty") << 0.1 << true << 4 << 0 << QStringList {};
        // Two separators in a row ("？！") leave an empty segment inside the sentence: it holds none of it.
        QTest::newRow("empty, inside a sentence") << 0.0 << true << 5 << 0 << QStringList {};
    }

    void lowSentences()
    {
        QFETCH(double, score);
        QFETCH(bool, checked);
        QFETCH(int, segmentStart);
        QFETCH(int, segmentLength);
        QFETCH(QStringList, low);
        const QString text = QStringLiteral("甲甲甲。乙乙乙。丙丙丙。");
        const QList<ycd_rewrite::ScoredSpan> segments {
            { { 0, 0 }, 1.0 },
            { { segmentStart, segmentLength }, checked ? std::optional<double>(score) : std::nullopt },
            { { 11, 1 }, 0.9 },
        };
        QCOMPARE(textsOf(text, ycd_rewrite::lowSentences(ycd_rewrite::sentences(text), segments, 60)), low);
    }

    void replacementText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected"); // null: nothing to put in
        QTest::newRow("as it came") << QStringLiteral(" 新句子。") << QStringLiteral(" 新句子。");
        QTest::newRow("line breaks at the ends") << QStringLiteral("\r\n新句子。\n") << QStringLiteral("新句子。");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("white space only") << QStringLiteral(" \n ") << QString();
    }

    void replacementText()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        const std::optional<QString> text = ycd_rewrite::replacementText(content);
        QCOMPARE(text.has_value(), !expected.isNull());
        if (text)
            QCOMPARE(*text, expected);
    }

    void eachSentenceOnceInOrder()
    {
        server->setHandler([](const RecordedRequest& request) {
            return rewriteReply(QStringLiteral("新") + request.formValue("content"));
        });
        ycd_rewrite::BackendThread worker(
            std::make_shared<Data>(), QStringLiteral("Ai4"), { QStringLiteral("甲。"), QStringLiteral("乙！") });
        const QList<QList<QVariant>> records = run(worker);

        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/guiapi/danpian"));
        QCOMPARE(requests[0].formValue("aitd"), QStringLiteral("Ai4"));
        QCOMPARE(requests[0].formValue("content"), QStringLiteral("甲。"));
        QCOMPARE(requests[1].formValue("content"), QStringLiteral("乙！"));
        QCOMPARE(records.size(), 3);
        QCOMPARE(msgOf(records[0]), ycd_rewrite::kRewrittenMsg);
        QCOMPARE(dataOf(records[0]), (QVariantList { 0, QStringLiteral("新甲。") }));
        QCOMPARE(dataOf(records[1]), (QVariantList { 1, QStringLiteral("新乙！") }));
        QCOMPARE(msgOf(records[2]), ycd_rewrite::kDoneMsg);
        QCOMPARE(records[2].at(0).toMap().value(ycd_rewrite::kSentKey).toInt(), 2);
        QCOMPARE(records[2].at(0).toMap().value(ycd_rewrite::kStoppedKey).toBool(), false);
    }

    void failureEndsIt_data()
    {
        QTest::addColumn<ScriptedReply>("second");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << rewriteReply({}, 400, QStringLiteral("余额不足")) << 400
                                 << QStringLiteral("余额不足");
        QTest::newRow("empty rewrite") << rewriteReply(QStringLiteral("\n")) << kClientFailureCode
                                       << QStringLiteral("服务器返回的改写内容为空");
        QTest::newRow("not JSON") << ScriptedReply::text("<html>") << kClientFailureCode << QString();
    }

    void failureEndsIt()
    {
        QFETCH(ScriptedReply, second);
        QFETCH(int, code);
        QFETCH(QString, message);
        server->setHandler([second](const RecordedRequest& request) {
            return request.formValue("content") == QStringLiteral("乙。") ? second : rewriteReply(QStringLiteral("新"));
        });
        ycd_rewrite::BackendThread worker(std::make_shared<Data>(), QStringLiteral("Ai1"),
            { QStringLiteral("甲。"), QStringLiteral("乙。"), QStringLiteral("丙。") });
        const QList<QList<QVariant>> records = run(worker);

        // The third sentence is not sent once the second has failed.
        QCOMPARE(server->requestCount(), 2);
        QCOMPARE(records.size(), 3);
        QCOMPARE(msgOf(records[0]), ycd_rewrite::kRewrittenMsg);
        QCOMPARE(msgOf(records[1]), ycd_rewrite::kFailedMsg);
        const QVariantList failed = dataOf(records[1]);
        QCOMPARE(failed.value(0).toInt(), 1);
        QCOMPARE(failed.value(1).toInt(), code);
        if (message.isEmpty())
            QVERIFY(!failed.value(2).toString().isEmpty());
        else
            QCOMPARE(failed.value(2).toString(), message);
        QCOMPARE(records[2].at(0).toMap().value(ycd_rewrite::kSentKey).toInt(), 2);
    }

    void stopAfterTheSentenceUnderWay()
    {
        auto gate = std::make_shared<Gate>();
        server->setHandler([gate](const RecordedRequest&) {
            gate->pass();
            return rewriteReply(QStringLiteral("新"));
        });
        ycd_rewrite::BackendThread worker(std::make_shared<Data>(), QStringLiteral("Ai1"),
            { QStringLiteral("甲。"), QStringLiteral("乙。"), QStringLiteral("丙。") });
        QSignalSpy records(&worker, &ycd_rewrite::BackendThread::data);
        worker.start();
        QVERIFY(QTest::qWaitFor([&] { return gate->waiting() == 1; }, 30000));
        *worker.stopToken() = true;
        gate->open();
        QVERIFY(worker.wait(30000));
        QCoreApplication::processEvents();

        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(records.size(), 2);
        QCOMPARE(msgOf(records[0]), ycd_rewrite::kRewrittenMsg);
        QCOMPARE(msgOf(records[1]), ycd_rewrite::kDoneMsg);
        QCOMPARE(records[1].at(0).toMap().value(ycd_rewrite::kStoppedKey).toBool(), true);
        QCOMPARE(records[1].at(0).toMap().value(ycd_rewrite::kSentKey).toInt(), 1);
    }

    void withoutASession()
    {
        ycd_rewrite::BackendThread worker(nullptr, QStringLiteral("Ai1"), { QStringLiteral("甲。") });
        const QList<QList<QVariant>> records = run(worker);
        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(records.size(), 2);
        QCOMPARE(msgOf(records[0]), ycd_rewrite::kFailedMsg);
        QCOMPARE(dataOf(records[0]).value(1).toInt(), kClientFailureCode);
    }
};

QTEST_GUILESS_MAIN(TestYcdRewrite)
#include "test_rewrite.moc"
