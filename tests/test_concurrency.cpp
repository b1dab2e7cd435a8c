// One service session shared at once by the window thread and every kind of worker, while the
// service keeps updating its cookie: nothing is lost and nothing races.
#include "function/get_data.h"
#include "maingui/czms/czms.h"
#include "maingui/danpian/danpian.h"
#include "maingui/piliang/piliang.h"

#include "support/scratch_files.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"

#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

namespace {

constexpr int kBatchFiles = 40;
constexpr int kWindowCalls = 40;
constexpr int kWaitMs = 60000;

QByteArray articlePage()
{
    return QStringLiteral("<html><body><div id=\"ssr-content\"><div></div><div><div></div><div><div>"
                          "<div><div><p><span>一段文章。</span></p></div></div>"
                          "</div></div></div></div></body></html>")
        .toUtf8();
}

// Records of a worker, collected under a lock of our own so that the thread checker sees the hand-over
// (Qt's own synchronisation is invisible to it).
class Records
{
public:
    template <typename Worker> explicit Records(Worker& worker)
    {
        QObject::connect(
            &worker, &Worker::data, &worker,
            [this](const QVariantMap& record) {
                std::lock_guard<std::mutex> guard(lock);
                records.append(record);
            },
            Qt::DirectConnection);
    }
    QList<QVariantMap> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return records;
    }

private:
    std::mutex lock;
    QList<QVariantMap> records;
};

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void sharedSessionUnderLoad()
    {
        TestServer server;
        server.applyToEnvironment();
        qputenv("LANBI_ARTICLE_HOST", "127.0.0.1");
        qputenv("LANBI_CREATION_COOKIE", "BAIDUID=creation");
        const QString article = server.origin() + "/article/1";
        std::atomic<int> served { 0 };
        // Every service reply renews the session cookie, so the store is written while others read it.
        server.setHandler([&served, article](const RecordedRequest& r) {
            if (r.path == "/s")
                return ScriptedReply::html(
                    "<div id=\"content_left\"><div><h3><a href=\"" + article.toUtf8() + "\">t</a></h3></div></div>");
            if (r.path == "/article/1")
                return ScriptedReply::html(articlePage());
            const int n = ++served;
            QByteArray body = "{\"code\":200,\"content\":\"" + r.formValue("content").toUtf8()
                + "\",\"list_data\":{\"username\":\"u\",\"tongzhi\":\"t\"}}";
            ScriptedReply reply = ScriptedReply::json(body.replace('\n', "\\n"));
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), "sid=s" + QByteArray::number(n) + "; Path=/"));
            return reply;
        });

        auto data = std::make_shared<Data>();
        StdoutCapture quiet;
        QVERIFY(data->post("login", {}).ok());

        QTemporaryDir in;
        QTemporaryDir out;
        QStringList files;
        for (int i = 0; i < kBatchFiles; ++i) {
            const QString path = in.filePath(QStringLiteral("f%1.txt").arg(i));
            QVERIFY(writeFile(path, QStringLiteral("第%1篇").arg(i).toUtf8()));
            files << path;
        }
        piliang::flag = true;
        piliang::BackendThread batch(data, "Ai1", files, out.path());
        danpian::BackendThread single(data, "Ai2", QStringLiteral("单篇"));
        czms::chuangzuo creation(data, QStringLiteral("关键词"));
        Records batchRecords(batch);
        Records singleRecords(single);
        Records creationRecords(creation);
        batch.start();
        single.start();
        creation.start();

        // The window thread's own blocking calls, at the same time.
        int windowOk = 0;
        for (int i = 0; i < kWindowCalls; ++i) {
            if (data->userinfo("userinfo", { { "username", "u" } }).ok() && data->liuyan("反馈").ok())
                ++windowOk;
        }
        QVERIFY(batch.wait(kWaitMs));
        QVERIFY(single.wait(kWaitMs));
        QVERIFY(creation.wait(kWaitMs));

        QCOMPARE(windowOk, kWindowCalls);
        const QList<QVariantMap> singles = singleRecords.all();
        QCOMPARE(singles.size(), 1);
        QCOMPARE(singles.first().value("content").toString(), QStringLiteral("单篇"));
        const QList<QVariantMap> creations = creationRecords.all();
        QCOMPARE(creations.size(), 1);
        QCOMPARE(creations.first().value("code").toInt(), 200);
        const QList<QVariantMap> batches = batchRecords.all();
        QCOMPARE(batches.size(), kBatchFiles + 1);
        QCOMPARE(batches.last().value("code").toInt(), piliang::kCompletionCode);
        for (int i = 0; i < kBatchFiles; ++i) {
            QCOMPARE(QString::fromUtf8(readFile(out.filePath(QStringLiteral("f%1.txt").arg(i)))),
                QStringLiteral("第%1篇").arg(i));
        }
        QVERIFY(!QDir(out.filePath(piliang::kFailureFolder)).exists());

        // Every service request after the first carried a cookie the service had set.
        const QList<RecordedRequest> all = server.requests();
        int serviceRequests = 0;
        for (const RecordedRequest& r : all) {
            if (!r.path.startsWith("/guiapi/") || r.path == "/guiapi/login")
                continue;
            ++serviceRequests;
            QVERIFY2(r.cookie("sid").startsWith('s'), r.path.constData());
        }
        QCOMPARE(serviceRequests, kBatchFiles + 1 + 1 + 2 * kWindowCalls);
        // The search session never carried the service's cookie, nor the service the search's.
        for (const RecordedRequest& r : all) {
            if (r.path == "/s")
                QVERIFY(r.cookie("sid").isEmpty());
            if (r.path.startsWith("/guiapi/"))
                QVERIFY(r.cookie("BAIDUID").isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "test_concurrency.moc"
