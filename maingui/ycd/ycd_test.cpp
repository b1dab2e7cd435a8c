// ycd_test (原创度检测): the originality scoring engine.
#include "maingui/ycd/ycd_test.h"

#include "function/ordered_work.h"
#include "function/text_util.h"
#include "maingui/ycd/cache.h"

#include <QUrl>
#include <QVariantList>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace ycd_test {

std::atomic<bool> flag { true };

namespace {

// ",，?？!！；;。": every one is in the BMP, so a match on a UTF-16 unit is a match on a code point.
constexpr char16_t kSeparators[] = { u',', u'\uFF0C', u'?', u'\uFF1F', u'!', u'\uFF01', u'\uFF1B', u';', u'\u3002' };

constexpr double kPercent = 100.0;
// The query key that carries the segment.
constexpr char kSegmentKey[] = "wd";
constexpr size_t kScoringThreads = 2;
constexpr size_t kMaxPagesAhead = 4;

// A spare body larger than this is let go rather than kept for the rest of the check.
constexpr int kMaxSpareBodyBytes = 1024 * 1024;

// A fetched results page as it came, and the charset its response declared.
struct Page
{
    QByteArray body;
    QByteArray charset;
};

// The page of a response that may be a results page.
Page takePage(HttpResponse& response)
{
    return Page { std::move(response.body), response.declaredCharset() };
}

// Nothing when `stop` ended the reading.
std::optional<SegmentResult> readPage(
    const QString& segment, const Page& page, const QString& pageUrl, const HtmlDocument::StopCheck& stop)
{
    return readResultsPage(segment, utf8ByCharset(page.body, page.charset), pageUrl, stop);
}

// A stop lets the pages being scored finish if they can within this, so that the segment whose search was under
// way is still reported as before; a larger page's scoring ends then. A newer check ends them at once.
constexpr std::chrono::milliseconds kStopGrace { 20 };

// When the scoring of a check first saw the stop; shared by its scoring threads, so the grace runs once.
struct StopSeen
{
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> at;
};

HtmlDocument::StopCheck scoringStop(const StopToken& token, const std::shared_ptr<StopSeen>& seen)
{
    return [token, seen] {
        if (*token)
            return true;
        if (flag)
            return false;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(seen->lock);
        if (!seen->at)
            seen->at = now;
        return now - *seen->at >= kStopGrace;
    };
}

struct Row
{
    int row = 0;
    QString segment;
    std::optional<SegmentResult> result; // nothing when the stop ended its reading
};

// A result block is an element with the id content_left; its terms are the highlighted words anywhere inside it,
// then those of its result titles (which so count twice).
const HtmlDocument::BlockQuery kResultTerms { "id", "content_left", "em", { "div", "h3", "a", "em" } };
// Its hits: the title links of its results.
const QList<QByteArray> kHitPath = { "div", "h3", "a" };
// A results page lists ten hits; a page of many more (a broken or hostile one) keeps only the first of them and
// of its terms, so that its rows and cache entries stay small.
constexpr int kMaxSources = 20;
constexpr int kMaxTerms = 30;
constexpr int kMaxTitleLength = 200;

// Verification pages of the search engine: their hosts, words in their paths, and what their text asks.
const QStringList kVerificationHosts = { QStringLiteral("wappass.baidu.com"), QStringLiteral("verify.baidu.com") };
const QStringList kVerificationPaths = { QStringLiteral("captcha"), QStringLiteral("verify") };
const QList<QByteArray> kVerificationWords
    = { QByteArray("安全验证"), QByteArray("验证码"), QByteArray("captcha"), QByteArray("verify") };

constexpr long kFirstSuccessStatus = 200;
constexpr long kFirstRedirectStatus = 300;
constexpr long kFirstErrorStatus = 400;

bool asksToVerify(const QByteArray& pageUtf8)
{
    const QByteArray lower = pageUtf8.toLower();
    return std::any_of(kVerificationWords.cbegin(), kVerificationWords.cend(),
        [&lower](const QByteArray& word) { return lower.contains(word); });
}

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
}

// A hit's link as an absolute address; empty unless it is http or https.
QString hitAddress(const QString& href, const QString& pageUrl)
{
    const QString link = href.trimmed();
    if (link.isEmpty())
        return {};
    QUrl url(link);
    if (url.isRelative())
        url = QUrl(pageUrl).resolved(url);
    return isWebUrl(url) ? url.toString(QUrl::FullyEncoded) : QString();
}

const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/80.0.3987.163 Safari/537.36";
const QByteArray kAcceptEncoding = "gzip, deflate, br";

bool isSeparator(QChar c)
{
    return std::find(std::begin(kSeparators), std::end(kSeparators), c.unicode()) != std::end(kSeparators);
}

// The characters of one text, held for measuring their likeness to many others: the cost of one measure is the
// other text's length, whatever the two lengths (a page may hold a few very long terms or very many short ones).
class CharacterCounts
{
public:
    explicit CharacterCounts(const QString& text)
    {
        QVector<uint> codePoints = text.toUcs4();
        length = codePoints.size();
        std::sort(codePoints.begin(), codePoints.end());
        for (const uint c : qAsConst(codePoints)) {
            if (distinct.isEmpty() || distinct.last() != c) {
                distinct.append(c);
                counts.append(0);
            }
            ++counts.last();
        }
        taken.fill(0, distinct.size());
    }

    // 2M / T, with M the size of the multiset intersection of the two texts' characters; 1.0 when both are empty.
    double similarity(const QString& other)
    {
        int otherLength = 0;
        int shared = 0;
        const int size = other.size();
        for (int i = 0; i < size; ++i) {
            // Code points as QString::toUcs4 gives them: a lone surrogate stands for itself.
            uint c = other.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < size && other.at(i + 1).isLowSurrogate())
                c = QChar::surrogateToUcs4(ushort(c), other.at(++i).unicode());
            ++otherLength;
            const auto found = std::lower_bound(distinct.cbegin(), distinct.cend(), c);
            if (found == distinct.cend() || *found != c)
                continue;
            const int at = int(found - distinct.cbegin());
            if (taken[at] == 0)
                touched.append(at);
            if (taken[at] < counts[at]) {
                ++taken[at];
                ++shared;
            }
        }
        for (const int at : qAsConst(touched))
            taken[at] = 0;
        touched.clear();
        const int total = length + otherLength;
        if (total == 0)
            return 1.0;
        return 2.0 * shared / total;
    }

private:
    int length = 0;
    QVector<uint> distinct; // sorted
    QVector<int> counts; // of each distinct character
    QVector<int> taken; // of each, by the text being measured
    QVector<int> touched;
};

// Bodies whose pages are scored, for the next searches to fill: a fast search costs little more than the page
// faults of a fresh buffer of a page's size.
class SpareBodies
{
public:
    QByteArray take()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (spare.empty())
            return {};
        QByteArray body = std::move(spare.back());
        spare.pop_back();
        return body;
    }

    void give(QByteArray body)
    {
        if (body.capacity() > kMaxSpareBodyBytes || !body.isDetached())
            return;
        std::lock_guard<std::mutex> guard(lock);
        if (spare.size() <= kMaxPagesAhead)
            spare.push_back(std::move(body));
    }

private:
    std::mutex lock;
    std::vector<QByteArray> spare;
};

} // namespace

QStringList splitByPunctuation(const QString& text)
{
    QStringList segments;
    QString current;
    for (const QChar c : text) {
        if (isSeparator(c)) {
            segments.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    segments.append(current);
    return segments;
}

QStringList splitByLength(const QString& text, int n)
{
    if (n < 1)
        return { text };
    const QVector<uint> codePoints = text.toUcs4();
    const int pieces = codePoints.size() / n;
    QStringList segments;
    for (int i = 0; i < pieces; ++i)
        segments.append(QString::fromUcs4(codePoints.constData() + i * n, n));
    const int rest = pieces * n;
    segments.append(QString::fromUcs4(codePoints.constData() + rest, codePoints.size() - rest));
    return segments;
}

QStringList split(const QString& text, std::optional<int> pieceLength)
{
    return pieceLength ? splitByLength(text, *pieceLength) : splitByPunctuation(text);
}

QList<Segment> checkedSegments(const QString& text, std::optional<int> pieceLength)
{
    QList<Segment> checked;
    int at = 0;
    for (const QString& segment : split(text, pieceLength)) {
        if (!segment.trimmed().isEmpty())
            checked.append({ segment, at });
        // The punctuation split drops one separator after each segment, the length split none.
        at += segment.size() + (pieceLength ? 0 : 1);
    }
    return checked;
}

double similarity(const QString& a, const QString& b)
{
    return CharacterCounts(a).similarity(b);
}

std::optional<SegmentResult> readResultsPage(
    const QString& segment, const QByteArray& pageUtf8, const QString& pageUrl, const HtmlDocument::StopCheck& stop)
{
    const HtmlDocument document = HtmlDocument::parse(pageUtf8, "UTF-8", stop);
    if (document.isStopped())
        return std::nullopt;
    SegmentResult result;
    const std::optional<int> blocks = document.forEachBlockElement(
        kResultTerms.attribute, kResultTerms.value, kHitPath,
        [&](HtmlDocument::Node hit) {
            if (result.sources.size() < kMaxSources)
                result.sources.append({ HtmlDocument::string(hit).simplified().left(kMaxTitleLength),
                    hitAddress(HtmlDocument::attribute(hit, "href"), pageUrl) });
        },
        stop);
    if (!blocks)
        return std::nullopt;
    if (*blocks == 0)
        return SegmentResult::notChecked(asksToVerify(pageUtf8) ? kVerificationReason : kNoResultsReason);
    CharacterCounts segmentCharacters(segment);
    double sum = 0.0;
    int terms = 0;
    // Every term once, also where result blocks nest; counting the terms of every block, not just the last, keeps
    // the mean similarity, and so the score, in [0, 1].
    const bool whole = document.forEachBlockText(
        kResultTerms,
        [&](const QString& term) {
            sum += segmentCharacters.similarity(term);
            ++terms;
            if (result.terms.size() < kMaxTerms && !result.terms.contains(term))
                result.terms.append(term);
        },
        stop);
    if (!whole)
        return std::nullopt;
    result.score = terms == 0 ? 0.0 : 1.0 - sum / terms;
    return result;
}

std::optional<double> scoreResultsPage(
    const QString& segment, const QByteArray& pageUtf8, const HtmlDocument::StopCheck& stop)
{
    const std::optional<SegmentResult> result = readResultsPage(segment, pageUtf8, {}, stop);
    if (!result)
        return std::nullopt;
    return result->score.value_or(0.0);
}

double scoreResultsPage(const QString& segment, const QByteArray& pageUtf8)
{
    return scoreResultsPage(segment, pageUtf8, {}).value_or(0.0);
}

SegmentResult SegmentResult::notChecked(const QString& reason)
{
    SegmentResult result;
    result.reason = reason;
    return result;
}

QVariantList sourcesToVariant(const QList<Source>& sources)
{
    QVariantList list;
    for (const Source& source : sources)
        list.append(QVariantMap { { QStringLiteral("title"), source.title }, { QStringLiteral("url"), source.url } });
    return list;
}

QList<Source> sourcesFromVariant(const QVariant& value)
{
    QList<Source> sources;
    for (const QVariant& item : value.toList()) {
        const QVariantMap map = item.toMap();
        sources.append({ map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("url")).toString() });
    }
    return sources;
}

bool isWebAddress(const QString& link)
{
    return isWebUrl(QUrl(link));
}

bool isVerificationAddress(const QString& address)
{
    const QUrl url(address);
    if (kVerificationHosts.contains(url.host().toLower()))
        return true;
    const QString path = url.path().toLower();
    return std::any_of(kVerificationPaths.cbegin(), kVerificationPaths.cend(),
        [&path](const QString& word) { return path.contains(word); });
}

std::optional<QString> refusalReason(const HttpResponse& response)
{
    if (!response.ok())
        return kRequestFailedReason.arg(response.error);
    if (isVerificationAddress(response.effectiveUrl))
        return kVerificationReason;
    if (response.status >= kFirstRedirectStatus && response.status < kFirstErrorStatus) {
        const QUrl target = QUrl(response.effectiveUrl).resolved(QUrl(QString::fromUtf8(response.header("Location"))));
        if (isVerificationAddress(target.toString()))
            return kVerificationReason;
    }
    if (response.status < kFirstSuccessStatus || response.status >= kFirstRedirectStatus)
        return kStatusReason.arg(response.status);
    return std::nullopt;
}

namespace {

// The search request without its segment: everything else is the same for every segment of a check.
HttpRequest searchRequestWithoutSegment(const Settings& s, const QString& cookie)
{
    const QByteArray isid = percentEncode(s.searchIsid);
    const QByteArray bs = percentEncode(s.searchBs);

    HttpRequest request;
    request.url = s.searchPageUrl();
    request.query = {
        { "ie", "utf-8" },
        { "mod", "1" },
        { "isbd", "1" },
        { "isid", isid },
        { "ie", "utf-8" },
        { "f", "8" },
        { "rsv_bp", "1" },
        { "rsv_idx", "1" },
        { "tn", "baidu" },
        { kSegmentKey, {} }, // the segment goes here
        { "rsv_spt", "3" },
        { "oq", percentEncode(QString::fromLatin1(percentEncode(s.searchOq))) },
        { "rsv_pq", isid },
        { "rsv_t", percentEncode(s.searchRsvT) },
        { "rqlang", "cn" },
        { "rsv_enter", "0" },
        { "rsv_dl", "tb" },
        { "rsv_sug3", "30" },
        { "inputT", "1881086" },
        { "rsv_sug4", "1881086" },
        { "bs", bs },
        { "rsv_sid", "undefined" },
        { "_ss", "1" },
        { "clist", "" },
        { "hsug", "" },
        { "f4s", "1" },
        { "csor", "0" },
        { "_cr1", "78287" },
    };
    // Every header goes in the list, Cookie and Host included, so that they reach the wire in this order;
    // acceptEncoding only makes libcurl decode the body, the listed header replaces its own.
    request.headers = {
        { "Accept", "*/*" },
        { "Accept-Encoding", kAcceptEncoding },
        { "Accept-Language", "zh-CN,zh;q=0.9" },
        { "Connection", "keep-alive" },
        { "Cookie", cookie.toUtf8() },
        { "Host", s.searchHost().toUtf8() },
        { "is_pbs", bs },
        { "is_referer", s.searchIsReferer.toUtf8() },
        { "is_xhr", "1" },
        { "Referer", s.searchReferer.toUtf8() },
        { "Sec-Fetch-Dest", "empty" },
        { "Sec-Fetch-Mode", "cors" },
        { "Sec-Fetch-Site", "same-origin" },
        { "User-Agent", kUserAgent },
        { "X-Requested-With", "XMLHttpRequest" },
    };
    request.acceptEncoding = kAcceptEncoding;
    request.maxBodyBytes = kMaxResultsPageBytes;
    return request;
}

} // namespace

SearchContext::SearchContext(Settings settings, QString cookie)
    : settings(std::move(settings))
    , cookie(std::move(cookie))
    , base(searchRequestWithoutSegment(this->settings, this->cookie))
{ }

SearchContext SearchContext::current()
{
    return { Settings::current(), searchCookie() };
}

HttpRequest searchRequest(const QString& segment, const SearchContext& context)
{
    HttpRequest request = context.base;
    for (auto& [key, value] : request.query) {
        if (key == kSegmentKey) {
            value = percentEncode(segment);
            break;
        }
    }
    return request;
}

HttpRequest searchRequest(const QString& segment)
{
    return searchRequest(segment, SearchContext::current());
}

HttpResponse searchResults(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel, QByteArray recycled)
{
    HttpRequest request = searchRequest(segment, context);
    request.cancel = cancel;
    return http.perform(request, std::move(recycled));
}

SegmentResult checkSegment(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel)
{
    HttpResponse response = searchResults(segment, http, context, cancel);
    if (const std::optional<QString> reason = refusalReason(response))
        return SegmentResult::notChecked(*reason);
    const std::optional<SegmentResult> result = readPage(
        segment, takePage(response), context.settings.searchPageUrl(), [&cancel] { return cancel && *cancel; });
    return result ? *result : SegmentResult::notChecked(kRequestFailedReason.arg(QStringLiteral("request cancelled")));
}

double get_word(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel)
{
    return checkSegment(segment, http, context, cancel).score.value_or(0.0);
}

double get_word(const QString& segment, HttpSession& http)
{
    return get_word(segment, http, SearchContext::current());
}

BackendThread::BackendThread(
    QString text, std::optional<int> pieceLength, std::shared_ptr<ycd_cache::SegmentCache> cache, QObject* parent)
    : QThread(parent)
    , text(std::move(text))
    , pieceLength(pieceLength)
    , cache(std::move(cache))
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

QVariantMap progressRecord(int row, const QString& segment, const SegmentResult& result)
{
    return { { QStringLiteral("msg"), kProgressMsg },
        { QStringLiteral("data"), QVariantList { row, segment, *result.score } },
        { kSourcesKey, sourcesToVariant(result.sources) }, { kTermsKey, result.terms }, { kCachedKey, result.cached } };
}

QVariantMap notCheckedRecord(int row, const QString& segment, const QString& reason)
{
    return { { QStringLiteral("msg"), kNotCheckedMsg },
        { QStringLiteral("data"), QVariantList { row, segment, reason } } };
}

namespace {

// What is known of each row of a check, shared by its thread and the threads that read its pages; and the checked
// rows that the check's thread is to keep in the cache.
class Rows
{
public:
    // Cut: the stop ended its reading, or a newer check superseded this one.
    enum class State { Reading, Checked, NotChecked, Cut };

    void add(State state)
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(state);
    }

    void set(int row, State state)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            states[size_t(row - 1)] = state;
        }
        read.notify_all();
    }

    // Whether the last `count` rows are all refusals. Rows among them still being read are waited for, one at a
    // time from the earliest, and only while they could still make up the count: the search for the next segment
    // waits only when its answer could be that the check is refused.
    bool lastAreRefusals(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (states.size() < size_t(count))
                return false;
            const auto last = states.cend() - count;
            if (std::any_of(last, states.cend(), [](State s) { return s == State::Checked || s == State::Cut; }))
                return false;
            const auto reading = std::find(last, states.cend(), State::Reading);
            if (reading == states.cend())
                return true;
            const size_t at = size_t(reading - states.cbegin());
            read.wait(guard, [this, at] { return states[at] != State::Reading; });
        }
    }

    void keep(const QString& segment, const SegmentResult& result)
    {
        std::lock_guard<std::mutex> guard(lock);
        toKeep.append({ segment, result });
    }

    QList<QPair<QString, SegmentResult>> takeKept()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(toKeep, {});
    }

private:
    std::mutex lock;
    std::condition_variable read; // a row's reading has ended
    std::vector<State> states;
    QList<QPair<QString, SegmentResult>> toKeep;
};

// Hands the rows checked meanwhile to the cache, and with `all` writes whatever it still holds.
void keepChecked(ycd_cache::Connection* kept, const ycd_cache::Keys& keys, Rows& rows, bool all = false)
{
    if (!kept)
        return;
    for (const auto& [segment, result] : rows.takeKept())
        kept->add(keys.of(segment), result);
    if (all)
        kept->flush();
}

} // namespace

void BackendThread::run()
{
    QList<Segment> segments = checkedSegments(text, pieceLength);
    if (upTo) {
        const auto beyond = std::find_if(
            segments.begin(), segments.end(), [this](const Segment& piece) { return piece.position >= *upTo; });
        segments.erase(beyond, segments.end());
    }
    const SearchContext context = SearchContext::current();
    const QString pageUrl = context.settings.searchPageUrl();
    // One session per check: its connection is reused from segment to segment, and it keeps no cookies.
    HttpSession http(HttpSession::Cookies::None);

    // The cache is read and written on this thread alone, through a connection of the check's own.
    std::optional<ycd_cache::Connection> connection;
    if (cache)
        connection.emplace(*cache);
    ycd_cache::Connection* kept = connection && connection->isOpen() ? &*connection : nullptr;
    const ycd_cache::Keys keys(pageUrl, context.cookie);
    if (kept) {
        for (const auto& [segment, result] : qAsConst(known))
            kept->add(keys.of(segment), result, knownAt.isValid() ? std::optional(knownAt) : std::nullopt);
        kept->flush();
    }

    double sum = 0.0;
    int scored = 0;
    int notChecked = 0;
    int fromCache = 0;
    int searched = 0;
    bool refused = false;
    Rows rows;
    SpareBodies spareBodies;
    const auto stopSeen = std::make_shared<StopSeen>();
    // Once the stop has cut a row's reading, later rows are not shown either: the rows stay one run from the first.
    bool cut = false;
    int row = 0;
    {
        // Parsing a page costs about as much as a fast search, so pages are read on threads of their own while the
        // next segment's search is under way; the rows still come in order, each once it is read.
        OrderedWork<Row> reading(kScoringThreads, kMaxPagesAhead, [&](const Row& done) {
            cut = cut || !done.result;
            if (*token || cut) {
                rows.set(done.row, Rows::State::Cut);
                return;
            }
            const SegmentResult& result = *done.result;
            rows.set(done.row, result.checked() ? Rows::State::Checked : Rows::State::NotChecked);
            if (!result.checked()) {
                ++notChecked;
                emit data(notCheckedRecord(done.row, done.segment, result.reason));
                return;
            }
            sum += *result.score;
            ++scored;
            if (result.cached)
                ++fromCache;
            else
                rows.keep(done.segment, result);
            emit data(progressRecord(done.row, done.segment, result));
        });
        for (const Segment& piece : segments) {
            const QString& segment = piece.text;
            if (*token || !flag)
                break;
            keepChecked(kept, keys, rows);
            if (rows.lastAreRefusals(kRefusalsInARow)) {
                refused = true;
                break;
            }
            ++row;
            if (kept) {
                if (std::optional<ycd_cache::Entry> entry = kept->find(keys.of(segment))) {
                    rows.add(Rows::State::Checked);
                    reading.addReady(Row { row, segment, entry->result });
                    continue;
                }
            }
            ++searched;
            HttpResponse response = searchResults(segment, http, context, token, spareBodies.take());
            if (const std::optional<QString> reason = refusalReason(response)) {
                rows.add(Rows::State::NotChecked);
                reading.addReady(Row { row, segment, SegmentResult::notChecked(*reason) });
                continue;
            }
            rows.add(Rows::State::Reading);
            // Only the page goes across: the rest of the response is freed here, on the thread that made it.
            reading.add([this, row, segment, page = takePage(response), &pageUrl, &spareBodies, stopSeen]() mutable {
                // A newer check shows none of this one's rows: pages still waiting are not read at all.
                if (*token)
                    return Row { row, segment, std::nullopt };
                const Row done { row, segment, readPage(segment, page, pageUrl, scoringStop(token, stopSeen)) };
                spareBodies.give(std::move(page.body));
                return done;
            });
        }
    }
    // What was checked is kept also when a newer check superseded this one.
    keepChecked(kept, keys, rows, true);
    if (*token)
        return;
    if (refused) {
        const QString reason = kRestNotSearchedReason.arg(kRefusalsInARow);
        for (int rest = row; rest < segments.size(); ++rest) {
            ++notChecked;
            emit data(notCheckedRecord(rest + 1, segments.at(rest).text, reason));
        }
    }
    // Every segment has its row then, only a stop leaves some without one.
    const int reached = scored + notChecked;
    // The mean over the segments scored: one that a stop left unread, or that could not be checked, says nothing
    // of the text, and counting it as copied would turn a stop into a result.
    QVariantMap done { { QStringLiteral("msg"), kDoneMsg },
        { QStringLiteral("data"), scored > 0 ? sum / scored * kPercent : 0.0 }, { kUnknownKey, scored == 0 },
        { kNotCheckedKey, notChecked }, { kFromCacheKey, fromCache }, { kRefusedKey, refused },
        { kSearchedKey, searched }, { kReachedKey, reached } };
    if (connection && !connection->isOpen())
        done.insert(kCacheProblemKey, connection->error());
    emit data(done);
}

} // namespace ycd_test
