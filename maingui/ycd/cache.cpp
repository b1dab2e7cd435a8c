// ycd/cache (原创度检测缓存): checked segments kept for three days, so that a text checked again costs no search for
// the segments it still holds.
#include "maingui/ycd/cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ycd_cache {

namespace {

// The journal is a write-ahead log: a commit then writes one log record and waits for no disk sync, which a commit
// per segment could not afford; a crash still leaves the file whole, only the last commits may be lost.
const QStringList kSchema = {
    QStringLiteral("PRAGMA journal_mode=WAL"),
    QStringLiteral("PRAGMA synchronous=NORMAL"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS segments (key TEXT PRIMARY KEY, score REAL NOT NULL, "
                   "sources TEXT NOT NULL, terms TEXT NOT NULL, checked_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS pages (key TEXT PRIMARY KEY, title TEXT NOT NULL, "
                   "text TEXT NOT NULL, fetched_at INTEGER NOT NULL)"),
};
const QByteArray kPageKeyVersion = "page1";
// A key's version: keys made another way later must not meet these.
const QByteArray kKeyVersion = "ycd1";
const QString kNoDataFolder = QStringLiteral("无法创建数据文件夹");

// Sources as the check's records carry them, kept as a JSON array.
QByteArray sourcesJson(const QList<ycd_test::Source>& sources)
{
    return QJsonDocument(QJsonArray::fromVariantList(ycd_test::sourcesToVariant(sources)))
        .toJson(QJsonDocument::Compact);
}

QList<ycd_test::Source> sourcesOf(const QByteArray& json)
{
    return ycd_test::sourcesFromVariant(QJsonDocument::fromJson(json).array().toVariantList());
}

QByteArray termsJson(const QStringList& terms)
{
    return QJsonDocument(QJsonArray::fromStringList(terms)).toJson(QJsonDocument::Compact);
}

QStringList termsOf(const QByteArray& json)
{
    QStringList terms;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array())
        terms.append(value.toString());
    return terms;
}

} // namespace

QString defaultPath()
{
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFileName);
}

Keys::Keys(const QString& searchPage, const QString& cookie)
{
    const QByteArray cookieHash = QCryptographicHash::hash(cookie.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The segment comes last: nothing before it holds the separator, so no two inputs make the same bytes.
    prefix = kKeyVersion + '\0' + searchPage.toUtf8() + '\0' + cookieHash + '\0';
}

QByteArray Keys::of(const QString& segment) const
{
    return QCryptographicHash::hash(prefix + segment.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QByteArray pageKey(const QString& address)
{
    return QCryptographicHash::hash(kPageKeyVersion + '\0' + address.toUtf8(), QCryptographicHash::Sha256).toHex();
}

SegmentCache::SegmentCache(QString path, Clock clock)
    : path(std::move(path))
    , clock(std::move(clock))
{ }

QString SegmentCache::filePath() const
{
    return path.isEmpty() ? defaultPath() : path;
}

QDateTime SegmentCache::now() const
{
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

Connection::Connection(SegmentCache& cache)
    : cache(cache)
{
    const QString path = cache.filePath();
    if (path.isEmpty()) {
        problem = kNoDataFolder;
        return;
    }
    db.emplace(path, kSchema);
    if (!db->isOpen())
        return;
    if (!cache.purged.exchange(true))
        purgeExpired();
    if (!db->isOpen())
        return;
    lookup.emplace(db->database());
    insert.emplace(db->database());
    if (!lookup->prepare(QStringLiteral("SELECT score, sources, terms, checked_at FROM segments WHERE key = ?")))
        fail(lookup->lastError().text());
    else if (!insert->prepare(QStringLiteral(
                 "INSERT OR REPLACE INTO segments (key, score, sources, terms, checked_at) VALUES (?, ?, ?, ?, ?)")))
        fail(insert->lastError().text());
}

void Connection::fail(const QString& reason)
{
    db->fail(reason);
}

bool Connection::isOpen() const
{
    return problem.isEmpty() && db && db->isOpen();
}

QString Connection::error() const
{
    if (!problem.isEmpty())
        return problem;
    return db ? db->error() : QString();
}

void Connection::purgeExpired()
{
    const qint64 now = cache.now().toMSecsSinceEpoch();
    // Entries dated after now come from a clock that was set back; they could otherwise outlive their three days.
    for (const QString& statement : { QStringLiteral("DELETE FROM segments WHERE checked_at <= ? OR checked_at > ?"),
             QStringLiteral("DELETE FROM pages WHERE fetched_at <= ? OR fetched_at > ?") }) {
        QSqlQuery query(db->database());
        query.prepare(statement);
        query.addBindValue(now - kKeptMs);
        query.addBindValue(now);
        if (!query.exec()) {
            fail(query.lastError().text());
            cache.purged = false;
            return;
        }
    }
}

bool Connection::isFresh(const QDateTime& at) const
{
    const qint64 now = cache.now().toMSecsSinceEpoch();
    return at.toMSecsSinceEpoch() > now - kKeptMs && at.toMSecsSinceEpoch() <= now;
}

std::optional<Entry> Connection::find(const QByteArray& key)
{
    if (!isOpen())
        return std::nullopt;
    QSqlQuery& query = *lookup;
    query.addBindValue(QString::fromLatin1(key));
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    std::optional<Entry> entry;
    if (query.next()) {
        entry.emplace();
        entry->result.score = query.value(0).toDouble();
        entry->result.sources = sourcesOf(query.value(1).toByteArray());
        entry->result.terms = termsOf(query.value(2).toByteArray());
        entry->result.cached = true;
        entry->checkedAt = QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong(), Qt::UTC);
    }
    // A statement left open would hold the file's read lock until the next look-up.
    query.finish();
    if (entry && !isFresh(entry->checkedAt))
        return std::nullopt;
    return entry;
}

void Connection::add(const QByteArray& key, const ycd_test::SegmentResult& result, std::optional<QDateTime> checkedAt)
{
    // A segment that could not be checked says nothing of its text.
    if (!isOpen() || !result.checked())
        return;
    unwritten.append({ key, Entry { result, checkedAt.value_or(cache.now()) } });
    if (unwritten.size() >= kRowsPerWrite)
        flush();
}

void Connection::flush()
{
    if (!isOpen() || unwritten.isEmpty())
        return;
    QSqlDatabase database = db->database();
    if (!database.transaction()) {
        fail(database.lastError().text());
        return;
    }
    QSqlQuery& query = *insert;
    for (const auto& [key, entry] : qAsConst(unwritten)) {
        query.addBindValue(QString::fromLatin1(key));
        query.addBindValue(*entry.result.score);
        query.addBindValue(QString::fromUtf8(sourcesJson(entry.result.sources)));
        query.addBindValue(QString::fromUtf8(termsJson(entry.result.terms)));
        query.addBindValue(entry.checkedAt.toMSecsSinceEpoch());
        if (!query.exec()) {
            const QString reason = query.lastError().text();
            database.rollback();
            fail(reason);
            return;
        }
    }
    if (!database.commit()) {
        const QString reason = database.lastError().text();
        database.rollback();
        fail(reason);
        return;
    }
    unwritten.clear();
}

std::optional<PageEntry> Connection::findPage(const QByteArray& key)
{
    if (!isOpen())
        return std::nullopt;
    QSqlQuery query(db->database());
    query.prepare(QStringLiteral("SELECT title, text, fetched_at FROM pages WHERE key = ?"));
    query.addBindValue(QString::fromLatin1(key));
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    std::optional<PageEntry> entry;
    if (query.next()) {
        entry = PageEntry { query.value(0).toString(), query.value(1).toString(),
            QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC) };
    }
    query.finish();
    if (entry && !isFresh(entry->fetchedAt))
        return std::nullopt;
    return entry;
}

void Connection::addPage(const QByteArray& key, const QString& title, const QString& text)
{
    if (!isOpen())
        return;
    QSqlQuery query(db->database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO pages (key, title, text, fetched_at) VALUES (?, ?, ?, ?)"));
    query.addBindValue(QString::fromLatin1(key));
    query.addBindValue(title);
    query.addBindValue(text);
    query.addBindValue(cache.now().toMSecsSinceEpoch());
    if (!query.exec())
        fail(query.lastError().text());
}

} // namespace ycd_cache
