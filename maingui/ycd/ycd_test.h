// ycd_test (原创度检测): the originality scoring engine.
#pragma once

#include "function/html.h"
#include "function/http_session.h"
#include "function/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ycd_cache {
class SegmentCache;
}

namespace ycd_test {

// Process-wide stop flag: true means "go on".
extern std::atomic<bool> flag;

// A check's own token: set when a newer check supersedes it (or the window closes). A set
// token ends the check before its next segment, and the check then emits nothing more, not
// even its final record, so that only the newest check reaches the page.
using StopToken = std::shared_ptr<std::atomic<bool>>;

// Results pages are far below this; a larger one is refused (and scores 0) before it is parsed, as parsing
// costs many times its size in memory.
constexpr qint64 kMaxResultsPageBytes = 8LL * 1024 * 1024;

// After this many segments in a row that could not be checked the search engine is taken to refuse the check:
// the rest are not searched.
constexpr int kRefusalsInARow = 3;

inline const QString kProgressMsg = QStringLiteral("原创率");
inline const QString kDoneMsg = QStringLiteral("完成");
// A segment whose search gave no results page: `data` is [row, segment, reason].
inline const QString kNotCheckedMsg = QStringLiteral("未能检测");

// Further keys of the records. A checked segment's: its results page's hits, its highlighted terms, whether it
// came from the cache.
inline const QString kSourcesKey = QStringLiteral("sources");
inline const QString kTermsKey = QStringLiteral("terms");
inline const QString kCachedKey = QStringLiteral("cached");
// The final record's: no segment was scored (its `data` then means nothing), how many were not checked and
// how many came from the cache, the check stopped because the search engine refused it, why the cache was not
// used (absent when it was, or when it was turned off).
inline const QString kUnknownKey = QStringLiteral("unknown");
inline const QString kNotCheckedKey = QStringLiteral("notChecked");
inline const QString kFromCacheKey = QStringLiteral("fromCache");
inline const QString kRefusedKey = QStringLiteral("refused");
inline const QString kCacheProblemKey = QStringLiteral("cacheProblem");
// The final record's count of the searches actually sent (the cache's answers are none), and of the segments the
// check gave a row (all but those a stop left).
inline const QString kSearchedKey = QStringLiteral("searched");
inline const QString kReachedKey = QStringLiteral("reached");

// Why a segment was not checked.
inline const QString kRequestFailedReason = QStringLiteral("搜索请求失败：%1");
inline const QString kVerificationReason = QStringLiteral("搜索引擎要求安全验证");
inline const QString kNoResultsReason = QStringLiteral("搜索结果页没有结果列表");
inline const QString kStatusReason = QStringLiteral("搜索引擎返回状态码%1");
inline const QString kRestNotSearchedReason = QStringLiteral("连续%1段未能检测，其余段落未检测");

// A hit of a results page: its title and its link (empty unless http or https).
struct Source
{
    QString title;
    QString url;

    bool operator==(const Source& other) const { return title == other.title && url == other.url; }
};

// What a check makes of one segment: a score with what its results page showed, or why it could not be checked.
struct SegmentResult
{
    std::optional<double> score; // nothing: not checked
    QString reason; // why not
    QList<Source> sources; // the page's hits, in page order
    QStringList terms; // the page's highlighted terms, each once, in page order
    bool cached = false;

    bool checked() const { return score.has_value(); }
    static SegmentResult notChecked(const QString& reason);
};

// A segment's record as the check emits it: scored (row from 1), or not checked with its reason.
QVariantMap progressRecord(int row, const QString& segment, const SegmentResult& result);
QVariantMap notCheckedRecord(int row, const QString& segment, const QString& reason);

QVariantList sourcesToVariant(const QList<Source>& sources);
QList<Source> sourcesFromVariant(const QVariant& value);
// Whether a link may be opened: http and https only.
bool isWebAddress(const QString& link);

// The punctuation split: cut at the nine separators, keeping empty pieces.
QStringList splitByPunctuation(const QString& text);
// The length split with piece length n >= 1: k = L / n full pieces and the rest, always.
// A piece length below 1 gives one segment, the whole text.
QStringList splitByLength(const QString& text, int n);
// The check's split: by length when a piece length is given, else by punctuation.
QStringList split(const QString& text, std::optional<int> pieceLength);

// A segment that a check searches, and where it starts in the text (UTF-16 units, as a text document counts).
struct Segment
{
    QString text;
    int position = 0;
};
// The split's segments that hold more than white space: a piece of nothing (two separators in a row, a separator
// at the end, the rest of a length split that divides the text) has nothing to search and says nothing of the text.
QList<Segment> checkedSegments(const QString& text, std::optional<int> pieceLength);
// Character-multiset ratio 2M / T, 1.0 when both are empty.
double similarity(const QString& a, const QString& b);
// What a results page (UTF-8 text) says of a segment: its score, hits and terms; not checked when the page holds
// no content_left (a verification page, or none at all). `pageUrl` resolves relative links. Asks `stop` now and
// then on a large page; nothing when it said to stop.
std::optional<SegmentResult> readResultsPage(const QString& segment, const QByteArray& pageUtf8,
    const QString& pageUrl = {}, const HtmlDocument::StopCheck& stop = {});
// Score of a segment against a results page (UTF-8 text); 0 without content_left or terms,
// and 0 for a body that cannot be parsed at all.
double scoreResultsPage(const QString& segment, const QByteArray& pageUtf8);
// The same, asking `stop` now and then on a large page; nothing when it said to stop.
std::optional<double> scoreResultsPage(
    const QString& segment, const QByteArray& pageUtf8, const std::function<bool()>& stop);

// Whether an address is the search engine's verification page.
bool isVerificationAddress(const QString& address);
// Why a search's response is no results page, seen before its body is read: a failed request, a redirect to a
// verification page, a status other than 2xx. Nothing when the body decides.
std::optional<QString> refusalReason(const HttpResponse& response);

// The captured browser-session values and the search cookie, read once per check so that the
// credential store is not asked once per segment.
struct SearchContext
{
    SearchContext(Settings settings, QString cookie);

    Settings settings;
    QString cookie; // a secret: never printed
    HttpRequest base; // the search request without its segment, built once

    static SearchContext current();
};

// The search request of one segment (query pairs in order, headers in order).
HttpRequest searchRequest(const QString& segment, const SearchContext& context);
HttpRequest searchRequest(const QString& segment);

// The search of one segment through `http` (a session without cookie store). A set `cancel` ends the request
// under way; `recycled` is a body whose memory the page may reuse.
HttpResponse searchResults(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel = {}, QByteArray recycled = {});

// One segment searched and read through `http` (a session without cookie store). A set `cancel` ends the request
// under way (the check's own token, so that a superseded check or a closing window does not wait for a slow
// search).
SegmentResult checkSegment(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel = {});
// Its score alone; a segment that could not be checked scores 0.
double get_word(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel = {});
double get_word(const QString& segment, HttpSession& http);

class BackendThread : public QThread
{
    Q_OBJECT
public:
    // pieceLength absent: the punctuation split. With a cache, checked segments are taken from it and kept in it.
    BackendThread(QString text, std::optional<int> pieceLength, std::shared_ptr<ycd_cache::SegmentCache> cache = {},
        QObject* parent = nullptr);

    StopToken stopToken() const { return token; }
    // Results of an earlier check made at `checkedAt` (segment and result) that go into the cache, dated then, before
    // this check reads it, so that the segments they hold are not searched again, also when that check did not use
    // the cache.
    void keepBeforehand(QList<QPair<QString, SegmentResult>> results, QDateTime checkedAt)
    {
        known = std::move(results);
        knownAt = std::move(checkedAt);
    }
    // Only the segments that start before `end` are checked; the rest are left without a row, as a stop leaves them.
    void checkUpTo(std::optional<int> end) { upTo = end; }

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    QString text;
    std::optional<int> pieceLength;
    std::shared_ptr<ycd_cache::SegmentCache> cache;
    StopToken token;
    QList<QPair<QString, SegmentResult>> known;
    QDateTime knownAt;
    std::optional<int> upTo;
};

} // namespace ycd_test
