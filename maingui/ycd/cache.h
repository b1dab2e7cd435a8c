// ycd/cache (原创度检测缓存): checked segments kept for three days, so that a text checked again costs no search for
// the segments it still holds.
#pragma once

#include "function/kept_data.h"
#include "maingui/ycd/ycd_test.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace ycd_cache {

// What the cache takes for now; tests put a clock of their own in.
using Clock = std::function<QDateTime()>;

// How long a checked segment is kept: the search engine's pages change, so an older result is neither used nor
// kept.
constexpr qint64 kKeptMs = 3LL * 24 * 60 * 60 * 1000;

inline const QString kFileName = QStringLiteral("ycd_cache.sqlite");

// Checked segments are written this many at a time: a write costs about as much whatever it holds, and a crash
// loses no more than these.
constexpr int kRowsPerWrite = 16;

// The cache file in the program's data folder; empty when there is no such folder.
QString defaultPath();

// The keys of segments searched at one address with one cookie: what else would change the results page goes into
// each key, the cookie only as a hash (and the key is a hash again), so that no cookie can be read from the file.
class Keys
{
public:
    Keys(const QString& searchPage, const QString& cookie);
    QByteArray of(const QString& segment) const;

private:
    QByteArray prefix;
};

// A checked segment as kept.
struct Entry
{
    ycd_test::SegmentResult result;
    QDateTime checkedAt;
};

// A fetched source page as kept: its title and main text, never what was sent for it.
struct PageEntry
{
    QString title;
    QString text;
    QDateTime fetchedAt;
};

// The key of a source page: a hash of its address alone, as a page is fetched without any cookie.
QByteArray pageKey(const QString& address);

// The cache of the page and its checks: where its file is and its clock. Its expired entries are dropped by the
// first connection of the process to open it.
class SegmentCache
{
public:
    // `path` empty: defaultPath(), found when a check first opens the cache.
    explicit SegmentCache(QString path = {}, Clock clock = {});

    QString filePath() const;
    QDateTime now() const;

private:
    friend class Connection;
    QString path;
    Clock clock;
    std::atomic<bool> purged { false };
};

// A check's own connection to the cache, for the thread that made it. A file that cannot be opened, or a statement
// that fails (the file damaged or locked meanwhile), leaves it closed with the reason in error(): the check then
// goes on without the cache.
class Connection
{
public:
    explicit Connection(SegmentCache& cache);

    bool isOpen() const;
    QString error() const;

    // The segment's result when one younger than kKeptMs is kept.
    std::optional<Entry> find(const QByteArray& key);
    // Keeps a checked segment's result, checked at `checkedAt` (now when not given); written once kRowsPerWrite are
    // waiting, or by flush.
    void add(const QByteArray& key, const ycd_test::SegmentResult& result, std::optional<QDateTime> checkedAt = {});
    // Writes what was added and not written yet, in one transaction.
    void flush();

    // A source page fetched less than kKeptMs ago.
    std::optional<PageEntry> findPage(const QByteArray& key);
    // Keeps a fetched source page, fetched now; written at once, as a comparison fetches a few pages only.
    void addPage(const QByteArray& key, const QString& title, const QString& text);

private:
    void purgeExpired();
    // Whether an entry dated `at` is younger than kKeptMs and not dated ahead of the clock.
    bool isFresh(const QDateTime& at) const;
    void fail(const QString& reason);

    SegmentCache& cache;
    std::optional<KeptDatabase> db;
    // Prepared once, used for every segment; they go before the connection does.
    std::optional<QSqlQuery> lookup;
    std::optional<QSqlQuery> insert;
    QString problem;
    QList<QPair<QByteArray, Entry>> unwritten;
};

} // namespace ycd_cache
