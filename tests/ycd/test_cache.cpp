// Tests of ycd/cache (原创度检测缓存): checked segments kept for three days and taken instead of a search, through
// whole checks against the test HTTPS server standing in for the web search.
#include "maingui/ycd/cache.h"

#include "maingui/ycd/ycd_test.h"
#include "support/scratch_files.h"
#include "support/test_server.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

constexpr unsigned long kCheckBoundMs = 60000;
const QByteArray kCookie = "BAIDUID=cache-test; BDUSS=never-in-the-file-3f9a";
const QDateTime kStart = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
constexpr qint64 kMinuteMs = 60 * 1000;

// Each segment's page holds one hit named after it, and the term 无关词, so that every segment scores 1.
ScriptedReply pageFor(const RecordedRequest& request)
{
    const QByteArray word = QUrl::fromPercentEncoding(request.queryValue("wd")).toUtf8();
    return ScriptedReply::html("<html><body><div id=\"content_left\"><div><h3><a href=\"https://example.invalid/"
        + request.queryValue("wd") + "\">" + word + "的来源</a></h3><p><em>无关词</em></p></div></div></body></html>");
}

struct Check
{
    QList<QVariantMap> records;
    bool finished = false;

    QVariantMap done() const { return records.value(records.size() - 1); }
    QList<QVariantMap> rows(const QString& msg) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap& record : records) {
            if (record.value("msg") == msg)
                found << record;
        }
        return found;
    }
};

Check runCheck(const QString& text, const std::shared_ptr<ycd_cache::SegmentCache>& cache,
    QList<QPair<QString, ycd_test::SegmentResult>> known = {}, const QDateTime& knownAt = {})
{
    Check check;
    QObject receiver;
    ycd_test::BackendThread worker(text, std::nullopt, cache);
    worker.keepBeforehand(std::move(known), knownAt);
    QObject::connect(&worker, &ycd_test::BackendThread::data, &receiver,
        [&check](const QVariantMap& record) { check.records.append(record); });
    worker.start();
    check.finished = worker.wait(kCheckBoundMs);
    QCoreApplication::sendPostedEvents(&receiver);
    return check;
}

// Twenty segments, each its own word.
QString twentySegments()
{
    QStringList segments;
    for (int i = 1; i <= 20; ++i)
        segments << QStringLiteral("第%1段的文字").arg(i);
    return segments.join(QStringLiteral("，"));
}

// The keys in the file, read with a connection of the test's own.
int keptRows(const QString& path)
{
    const QString name = QStringLiteral("test-reader");
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM segments")) && query.next())
                rows = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class TestYcdCache : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    QDateTime now;

    QString cacheFile() const { return dir->filePath(QStringLiteral("ycd_cache.sqlite")); }
    std::shared_ptr<ycd_cache::SegmentCache> freshCache()
    {
        return std::make_shared<ycd_cache::SegmentCache>(cacheFile(), [this] { return now; });
    }

private slots:
    void init()
    {
        ycd_test::flag = true;
        now = kStart;
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        server = std::make_unique<TestServer>();
        server->applyToEnvironment();
        server->setHandler(&pageFor);
        qputenv("LANBI_SEARCH_COOKIE", kCookie);
    }

    void cleanup()
    {
        server.reset();
        dir.reset();
    }

    void keys_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<bool>("same");
        const QString page = QStringLiteral("https://www.baidu.com/s");
        QTest::newRow("the same") << "春天" << page << "BDUSS=a" << true;
        QTest::newRow("another segment") << "春天。" << page << "BDUSS=a" << false;
        QTest::newRow("another host") << "春天"
                                      << "https://www.baidu.cn/s"
                                      << "BDUSS=a" << false;
        QTest::newRow("another path") << "春天"
                                      << "https://www.baidu.com/x"
                                      << "BDUSS=a" << false;
        QTest::newRow("another cookie") << "春天" << page << "BDUSS=b" << false;
        QTest::newRow("no cookie") << "春天" << page << "" << false;
    }

    void keys()
    {
        QFETCH(QString, segment);
        QFETCH(QString, page);
        QFETCH(QString, cookie);
        QFETCH(bool, same);
        const QByteArray key = ycd_cache::Keys(page, cookie).of(segment);
        const QByteArray reference = ycd_cache::Keys(QStringLiteral("https://www.baidu.com/s"), "BDUSS=a").of("春天");
        QCOMPARE(key == reference, same);
        QCOMPARE(key.size(), 64);
    }

    // A second check of the same text sends no search and shows what the first one found.
    void secondCheckSendsNoSearch()
    {
        const auto cache = freshCache();
        const QString text = QStringLiteral("春天来了，花开了，鸟儿在唱歌");
        const Check first = runCheck(text, cache);
        QVERIFY(first.finished);
        QCOMPARE(server->requestCount(), 3);
        QCOMPARE(first.done().value(ycd_test::kFromCacheKey).toInt(), 0);
        QVERIFY(!first.done().contains(ycd_test::kCacheProblemKey));

        server->clear();
        const Check second = runCheck(text, cache);
        QVERIFY(second.finished);
        QCOMPARE(server->requestCount(), 0);
        const QList<QVariantMap> firstRows = first.rows(ycd_test::kProgressMsg);
        const QList<QVariantMap> rows = second.rows(ycd_test::kProgressMsg);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].value("data"), firstRows[i].value("data"));
            QCOMPARE(rows[i].value(ycd_test::kSourcesKey), firstRows[i].value(ycd_test::kSourcesKey));
            QCOMPARE(rows[i].value(ycd_test::kTermsKey), firstRows[i].value(ycd_test::kTermsKey));
            QCOMPARE(firstRows[i].value(ycd_test::kCachedKey).toBool(), false);
            QCOMPARE(rows[i].value(ycd_test::kCachedKey).toBool(), true);
        }
        QCOMPARE(ycd_test::sourcesFromVariant(rows[1].value(ycd_test::kSourcesKey)).value(0).title,
            QStringLiteral("花开了的来源"));
        QCOMPARE(second.done().value(ycd_test::kFromCacheKey).toInt(), 3);
        QCOMPARE(second.done().value("data").toDouble(), 100.0);

        // A new cache of the same file, as in the program's next run, finds them too.
        server->clear();
        QVERIFY(runCheck(text, freshCache()).finished);
        QCOMPARE(server->requestCount(), 0);
    }

    // After one of twenty segments was edited, that one alone is searched.
    void oneEditedSegmentOneSearch()
    {
        const auto cache = freshCache();
        const QString text = twentySegments();
        QVERIFY(runCheck(text, cache).finished);
        QCOMPARE(server->requestCount(), 20);

        server->clear();
        const QString edited = QString(text).replace(QStringLiteral("第7段的文字"), QStringLiteral("第7段改过的文字"));
        const Check check = runCheck(edited, cache);
        QVERIFY(check.finished);
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(
            QUrl::fromPercentEncoding(server->requests().first().queryValue("wd")), QStringLiteral("第7段改过的文字"));
        QCOMPARE(check.rows(ycd_test::kProgressMsg).size(), 20);
        QCOMPARE(check.done().value(ycd_test::kFromCacheKey).toInt(), 19);
    }

    // Kept three days: used until then, neither used nor kept after.
    void expiresAfterThreeDays()
    {
        const QString text = QStringLiteral("春天来了，花开了");
        QVERIFY(runCheck(text, freshCache()).finished);
        QCOMPARE(server->requestCount(), 2);
        QCOMPARE(keptRows(cacheFile()), 2);

        server->clear();
        now = kStart.addMSecs(ycd_cache::kKeptMs - kMinuteMs);
        QVERIFY(runCheck(text, freshCache()).finished);
        QCOMPARE(server->requestCount(), 0);

        // Expired in a process that opened the cache before: not used.
        const auto opened = freshCache();
        QVERIFY(runCheck(QStringLiteral("另一段"), opened).finished);
        server->clear();
        now = kStart.addMSecs(ycd_cache::kKeptMs + kMinuteMs);
        QVERIFY(runCheck(text, opened).finished);
        QCOMPARE(server->requestCount(), 2);

        // A new process drops the expired entries from the file as it opens it.
        now = kStart.addMSecs(2 * ycd_cache::kKeptMs + kMinuteMs);
        QCOMPARE(keptRows(cacheFile()), 3);
        QVERIFY(runCheck(QStringLiteral("第三段"), freshCache()).finished);
        QCOMPARE(keptRows(cacheFile()), 1);
    }

    // Results handed to a check from an earlier one keep that check's date, not a new three days.
    void keptBeforehandKeepsItsDate_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("searches");
        QTest::newRow("checked a day before") << qint64(ycd_cache::kKeptMs / 3) << 0;
        QTest::newRow("checked over three days before") << qint64(ycd_cache::kKeptMs + kMinuteMs) << 1;
        QTest::newRow("checked three days before, to the millisecond") << qint64(ycd_cache::kKeptMs) << 1;
        QTest::newRow("a millisecond short of three days") << qint64(ycd_cache::kKeptMs - 1) << 0;
    }

    void keptBeforehandKeepsItsDate()
    {
        QFETCH(qint64, ageMs);
        QFETCH(int, searches);
        ycd_test::SegmentResult earlier;
        earlier.score = 0.5;
        const QString segment = QStringLiteral("春天来了");
        QVERIFY(runCheck(segment, freshCache(), { { segment, earlier } }, now.addMSecs(-ageMs)).finished);
        QCOMPARE(server->requestCount(), searches);
    }

    // Segments that could not be checked are searched again next time.
    void notCheckedNeverKept()
    {
        server->setHandler([](const RecordedRequest& request) {
            if (QUrl::fromPercentEncoding(request.queryValue("wd")) == QStringLiteral("花开了")) {
                ScriptedReply refused = pageFor(request);
                refused.status = 403;
                return refused;
            }
            return pageFor(request);
        });
        const auto cache = freshCache();
        const Check first = runCheck(QStringLiteral("春天来了，花开了"), cache);
        QCOMPARE(first.rows(ycd_test::kNotCheckedMsg).size(), 1);
        QCOMPARE(keptRows(cacheFile()), 1);

        server->clear();
        server->setHandler(&pageFor);
        const Check second = runCheck(QStringLiteral("春天来了，花开了"), cache);
        QCOMPARE(server->requestCount(), 1);
        QCOMPARE(second.rows(ycd_test::kProgressMsg).size(), 2);
        QCOMPARE(second.done().value(ycd_test::kFromCacheKey).toInt(), 1);
    }

    // Another cookie or another search address is another results page.
    void searchSettingsAreInTheKey()
    {
        const auto cache = freshCache();
        const QString text = QStringLiteral("春天来了");
        QVERIFY(runCheck(text, cache).finished);
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=another-account");
        QVERIFY(runCheck(text, cache).finished);
        QCOMPARE(server->requestCount(), 2);

        TestServer other;
        other.setHandler(&pageFor);
        qputenv("LANBI_SEARCH_URL", other.origin().toUtf8());
        QVERIFY(runCheck(text, cache).finished);
        QCOMPARE(other.requestCount(), 1);
    }

    // Neither the cookie nor its hash is anywhere in the files the cache leaves.
    void cookieNowhereInTheFile()
    {
        QVERIFY(runCheck(twentySegments(), freshCache()).finished);
        QVERIFY(runCheck(QStringLiteral("春天来了"), freshCache()).finished);
        const QByteArray hash = QCryptographicHash::hash(kCookie, QCryptographicHash::Sha256).toHex();
        const QStringList files = QDir(dir->path()).entryList(QDir::Files);
        QVERIFY2(files.contains(QStringLiteral("ycd_cache.sqlite")), qPrintable(files.join(' ')));
        QByteArray all;
        for (const QString& file : files)
            all += readFile(dir->filePath(file));
        QVERIFY(all.contains("第7段的文字的来源"));
        for (const QByteArray& secret : { kCookie, QByteArray("never-in-the-file-3f9a"), hash, hash.toUpper() })
            QVERIFY2(!all.contains(secret), secret.constData());
    }

    // A damaged file costs the cache, not the check, and the check says so.
    void damagedFile()
    {
        QVERIFY(writeFile(cacheFile(), QByteArray("SQLite format 3").leftJustified(8192, '\x5A')));
        const auto cache = freshCache();
        const Check check = runCheck(QStringLiteral("春天来了，花开了"), cache);
        QVERIFY(check.finished);
        QCOMPARE(server->requestCount(), 2);
        QCOMPARE(check.rows(ycd_test::kProgressMsg).size(), 2);
        QVERIFY2(!check.done().value(ycd_test::kCacheProblemKey).toString().isEmpty(),
            qPrintable(check.done().value(ycd_test::kCacheProblemKey).toString()));
        QCOMPARE(check.done().value("data").toDouble(), 100.0);

        // Nothing was written over it, and the next check does not find what was not kept.
        QVERIFY(readFile(cacheFile()).startsWith("SQLite format 3ZZZZ"));
        server->clear();
        QVERIFY(!runCheck(QStringLiteral("春天来了"), cache).done().value(ycd_test::kCacheProblemKey).isNull());
        QCOMPARE(server->requestCount(), 1);
    }

    // A file another program holds locked for writing: the check goes on without keeping anything.
    void lockedFile()
    {
        QVERIFY(runCheck(QStringLiteral("春天来了"), freshCache()).finished);
        const QString name = QStringLiteral("test-locker");
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            locker.setDatabaseName(cacheFile());
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            server->clear();
            const Check check = runCheck(QStringLiteral("春天来了，花开了，鸟儿在唱歌"), freshCache());
            QVERIFY(check.finished);
            QCOMPARE(check.rows(ycd_test::kProgressMsg).size(), 3);
            QVERIFY(!check.done().value(ycd_test::kCacheProblemKey).toString().isEmpty());
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            locker.close();
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(keptRows(cacheFile()), 1);
    }
};

QTEST_GUILESS_MAIN(TestYcdCache)
#include "test_cache.moc"
