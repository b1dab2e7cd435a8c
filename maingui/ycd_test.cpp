// ycd_test (原创度检测): the originality scoring engine.
#include "maingui/ycd_test.h"

#include "function/html.h"
#include "function/ordered_work.h"
#include "function/text_util.h"

#include <QVariantList>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <mutex>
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

// The page of a response; none when the request failed.
std::optional<Page> takePage(HttpResponse& response)
{
    if (!response.ok())
        return std::nullopt;
    return Page { std::move(response.body), response.declaredCharset() };
}

// Every failure scores 0. The status is not examined: an error page is scored like any other and normally gives 0.
// Nothing when `stop` ended the scoring.
std::optional<double> scorePage(
    const QString& segment, const std::optional<Page>& page, const HtmlDocument::StopCheck& stop)
{
    return page ? scoreResultsPage(segment, utf8ByCharset(page->body, page->charset), stop) : 0.0;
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
    std::optional<double> score; // nothing when the stop ended its scoring
};

// A result block is an element with the id content_left; its terms are the highlighted words anywhere inside it,
// then those of its result titles (which so count twice).
const HtmlDocument::BlockQuery kResultTerms { "id", "content_left", "em", { "div", "h3", "a", "em" } };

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

// Settings and the cookie end up in header lines: a line break in them must not start a header of its own.
QByteArray headerValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    return bytes;
}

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

double similarity(const QString& a, const QString& b)
{
    return CharacterCounts(a).similarity(b);
}

std::optional<double> scoreResultsPage(
    const QString& segment, const QByteArray& pageUtf8, const HtmlDocument::StopCheck& stop)
{
    const HtmlDocument document = HtmlDocument::parse(pageUtf8, "UTF-8", stop);
    if (document.isStopped())
        return std::nullopt;
    if (!document.isValid())
        return 0.0;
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
        },
        stop);
    if (!whole)
        return std::nullopt;
    if (terms == 0)
        return 0.0;
    return 1.0 - sum / terms;
}

double scoreResultsPage(const QString& segment, const QByteArray& pageUtf8)
{
    return scoreResultsPage(segment, pageUtf8, {}).value_or(0.0);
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
        { "Cookie", headerValue(cookie) },
        { "Host", headerValue(s.searchHost()) },
        { "is_pbs", bs },
        { "is_referer", headerValue(s.searchIsReferer) },
        { "is_xhr", "1" },
        { "Referer", headerValue(s.searchReferer) },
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

double get_word(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel)
{
    HttpResponse response = searchResults(segment, http, context, cancel);
    return scorePage(segment, takePage(response), [&cancel] { return cancel && *cancel; }).value_or(0.0);
}

double get_word(const QString& segment, HttpSession& http)
{
    return get_word(segment, http, SearchContext::current());
}

BackendThread::BackendThread(QString text, std::optional<int> pieceLength, QObject* parent)
    : QThread(parent)
    , text(std::move(text))
    , pieceLength(pieceLength)
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

void BackendThread::run()
{
    const QStringList segments = pieceLength ? splitByLength(text, *pieceLength) : splitByPunctuation(text);
    const SearchContext context = SearchContext::current();
    // One session per check: its connection is reused from segment to segment, and it keeps no cookies.
    HttpSession http(HttpSession::Cookies::None);

    double sum = 0.0;
    SpareBodies spareBodies;
    const auto stopSeen = std::make_shared<StopSeen>();
    // Once the stop has cut a row's scoring, later rows are not shown either: the rows stay one run from the first.
    bool cut = false;
    {
        // Parsing a page costs about as much as a fast search, so pages are scored on threads of their own
        // while the next segment's search is under way; the rows still come in order, each once it is scored.
        OrderedWork<Row> scoring(kScoringThreads, kMaxPagesAhead, [this, &sum, &cut](const Row& scored) {
            cut = cut || !scored.score;
            if (*token || cut)
                return;
            sum += *scored.score;
            emit data({ { QStringLiteral("msg"), kProgressMsg },
                { QStringLiteral("data"), QVariantList { scored.row, scored.segment, *scored.score } } });
        });
        int row = 0;
        for (const QString& segment : segments) {
            if (*token || !flag)
                break;
            ++row;
            HttpResponse response = searchResults(segment, http, context, token, spareBodies.take());
            // Only the page goes across: the rest of the response is freed here, on the thread that made it.
            scoring.add([this, row, segment, page = takePage(response), &spareBodies, stopSeen]() mutable {
                // A newer check shows none of this one's rows: pages still waiting are not scored at all.
                if (*token)
                    return Row { row, segment, std::nullopt };
                const Row scored { row, segment, scorePage(segment, page, scoringStop(token, stopSeen)) };
                if (page)
                    spareBodies.give(std::move(page->body));
                return scored;
            });
        }
    }
    if (*token)
        return;
    // Segments never scored after a stop count as 0: the divisor is always the full count.
    emit data({ { QStringLiteral("msg"), kDoneMsg }, { QStringLiteral("data"), sum / segments.size() * kPercent } });
}

} // namespace ycd_test
