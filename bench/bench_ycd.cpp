// bench_ycd (原创度检测): an originality check of 200 segments through the real worker against a plain libcurl
// loop making the same requests over one connection, with the stand-in answering at once and after 20 ms; the
// same check with the cache, every segment missing from it and every segment in it; then a results page of
// nested result blocks near the size cap: its scoring time and how soon a stop ends it.
#include "maingui/ycd/cache.h"
#include "maingui/ycd/ycd_test.h"

#include "bench/bench_common.h"
#include "function/allocator.h"
#include "support/results_pages.h"
#include "support/test_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSegments = 200;
constexpr int kPieceLength = 18;
constexpr int kResults = 10;
constexpr int kScriptBytes = 40 * 1024;
constexpr int kDefaultRounds = 11;
constexpr int kDelaysMs[] = { 0, 20 };
constexpr double kMaxOverheadMs = 2.0;
constexpr double kMaxRatio = 1.1;
// qCompress puts the length in front of a zlib stream; the stream alone is HTTP's "deflate" coding.
constexpr int kQCompressPrefix = 4;

// A page of nested result blocks near the size cap: 250 content_left, each inside the one before, with 700,000
// highlighted terms in all.
constexpr int kNestedBlocks = 250;
constexpr int kNestedTerms = 700000;
constexpr int kNestedRounds = 5;
// Scoring must grow with the page, no faster: the full page against half of it.
constexpr double kMaxGrowth = 2.3;
constexpr double kMaxStopMs = 100.0;
// When the stops come, after the scoring began: during the parse, the walk and near its end.
constexpr int kStopAfterMs[] = { 20, 100, 200, 300 };
// How long the check waits, after the first page was sent, before it is stopped: the page is being scored by then.
constexpr int kCheckStopAfterMs = 150;

// A check whose every segment is in the cache sends nothing and must end within this; with the cache on and every
// segment missing, a segment may cost this much more than without the cache.
constexpr double kMaxCachedCheckMs = 100.0;
constexpr double kMaxCacheOverheadMs = 0.3;

// A results page of the usual shape: one content_left with ten results, highlighted title and abstract
// terms, and an inline script standing for the page's scripts and styles.
QByteArray resultsPage()
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>百度搜索</title><script>";
    page += QByteArray(kScriptBytes, 'x');
    page += "</script></head><body><div id=\"wrapper\"><div id=\"content_left\">";
    for (int i = 0; i < kResults; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<div class=\"result c-container\"><h3 class=\"t\"><a href=\"https://example.invalid/" + n
            + "\"><em>天气</em>预报第" + n
            + "条</a></h3><div class=\"c-abstract\">据气象台消息，<em>今天</em>全市<em>天气很好</em>，适合出行，"
              "<em>很好</em>的一天。</div></div>";
    }
    page += "</div></div></body></html>";
    return page;
}

// 199 full pieces and a short rest: 200 segments with the page's default piece length.
QString checkText()
{
    return QStringLiteral("今天天气很好适合出门散步走走看看风景").repeated(kSegments - 1) + QStringLiteral("天气很好");
}

// The same, each piece a text of its own, as a cache keeps them: the pieces above are all alike.
QString distinctText()
{
    QString text;
    for (int i = 0; i < kSegments - 1; ++i)
        text += QStringLiteral("今天天气很好适合出门散步走走看") + QString::asprintf("%03d", i);
    return text + QStringLiteral("天气很好");
}

struct StandIn
{
    TestServer server;
    std::atomic<qint64> firstServedNs { 0 };
    std::atomic<int> served { 0 };

    explicit StandIn(int delayMs, const QByteArray& page = resultsPage())
    {
        // Compressed once, as a search server's cache would hold it, so that the stand-in's own cost stays small.
        const QByteArray body = qCompress(page).mid(kQCompressPrefix);
        server.setHandler([this, body, delayMs](const RecordedRequest&) {
            server.clear();
            ++served;
            qint64 none = 0;
            firstServedNs.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
            // The client reads only the charset of the type; a type outside text/ keeps the server from
            // compressing the body once more on every request.
            ScriptedReply reply = ScriptedReply::html(body);
            reply.contentType = "application/octet-stream; charset=utf-8";
            reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
            reply.delayMs = delayMs;
            return reply;
        });
        server.applyToEnvironment();
    }
};

// From the start to the final record, which the page shows; `ended` gets the time until the thread has ended.
double checkMs(const QString& text, const std::shared_ptr<ycd_cache::SegmentCache>& cache = {}, double* ended = nullptr)
{
    ycd_test::flag = true;
    ycd_test::BackendThread worker(text, kPieceLength, cache);
    QElapsedTimer timer;
    std::atomic<qint64> doneNs { 0 };
    QObject::connect(
        &worker, &ycd_test::BackendThread::data, &worker,
        [&timer, &doneNs](const QVariantMap& record) {
            if (record.value(QStringLiteral("msg")) == ycd_test::kDoneMsg)
                doneNs = timer.nsecsElapsed();
        },
        Qt::DirectConnection);
    timer.start();
    worker.start();
    worker.wait();
    if (ended)
        *ended = timer.nsecsElapsed() / 1e6;
    return doneNs / 1e6;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct PlainRequest
{
    std::string url;
    std::vector<std::string> headers;
};

// The same requests with the same headers and body decoding through one libcurl handle, and nothing else.
double plainLoopMs(const std::vector<PlainRequest>& requests, const std::string& caFile)
{
    QElapsedTimer timer;
    timer.start();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    for (const PlainRequest& request : requests) {
        curl_slist* headers = nullptr;
        for (const std::string& header : request.headers)
            headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (curl_easy_perform(curl) != CURLE_OK)
            qFatal("the plain loop's request failed");
        curl_slist_free_all(headers);
    }
    curl_easy_cleanup(curl);
    return timer.nsecsElapsed() / 1e6;
}

// The worker's own requests through its session, one after another, with nothing done with the pages (each
// body's memory holds the next, as in the check): what the session and the request building add to the loop.
double sessionLoopMs(const QStringList& segments)
{
    const ycd_test::SearchContext context = ycd_test::SearchContext::current();
    HttpSession http(HttpSession::Cookies::None);
    QElapsedTimer timer;
    timer.start();
    QByteArray spare;
    for (const QString& segment : segments) {
        HttpResponse response = ycd_test::searchResults(segment, http, context, {}, std::move(spare));
        if (!response.ok())
            qFatal("the session loop's request failed");
        spare = std::move(response.body);
    }
    return timer.nsecsElapsed() / 1e6;
}

std::vector<PlainRequest> plainRequests(const QStringList& segments)
{
    std::vector<PlainRequest> requests;
    for (const QString& segment : segments) {
        const HttpRequest request = ycd_test::searchRequest(segment);
        QByteArray url = request.url.toUtf8() + '?';
        for (const auto& pair : request.query)
            url += pair.first + '=' + pair.second + '&';
        url.chop(1);
        PlainRequest plain { url.toStdString(), {} };
        for (const auto& header : request.headers)
            plain.headers.push_back((header.first + ": " + header.second).toStdString());
        requests.push_back(plain);
    }
    return requests;
}

double scoringMs(const QStringList& segments)
{
    const QByteArray page = resultsPage();
    double sum = 0.0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& segment : segments)
        sum += ycd_test::scoreResultsPage(segment, page);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (sum < 0)
        qFatal("a score below 0");
    return ms;
}

double nestedScoringMs(const QByteArray& page)
{
    QElapsedTimer timer;
    timer.start();
    if (ycd_test::scoreResultsPage(QStringLiteral("今天天气很好"), page) < 0)
        qFatal("a score below 0");
    return timer.nsecsElapsed() / 1e6;
}

// When the scoring of `page` asks whether to stop: the first question, the longest gap between two, and the time
// from the last one to the end (the rest of the walk and freeing the page).
struct Questions
{
    double firstMs = 0;
    double longestGapMs = 0;
    double lastToEndMs = 0;
};

Questions stopQuestions(const QByteArray& page)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<qint64> asked;
    ycd_test::scoreResultsPage(QStringLiteral("今天天气很好"), page, [&] {
        asked.push_back(timer.nsecsElapsed());
        return false;
    });
    const qint64 endNs = timer.nsecsElapsed();
    if (asked.empty())
        qFatal("the scoring never asked whether to stop");
    Questions questions { asked.front() / 1e6, 0, (endNs - asked.back()) / 1e6 };
    for (size_t i = 1; i < asked.size(); ++i)
        questions.longestGapMs = std::max(questions.longestGapMs, (asked[i] - asked[i - 1]) / 1e6);
    return questions;
}

// Scoring of `page` stopped `afterMs` after it began, as a newer check would: the time from the stop until
// scoring has ended (its document freed); negative when it ended before the stop came.
double scoringStopMs(const QByteArray& page, int afterMs)
{
    std::atomic<bool> stop { false };
    std::atomic<qint64> stoppedNs { 0 };
    QElapsedTimer timer;
    timer.start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        stoppedNs = timer.nsecsElapsed();
        stop = true;
    });
    ycd_test::scoreResultsPage(QStringLiteral("今天天气很好"), page, [&stop] { return stop.load(); });
    const qint64 endedNs = timer.nsecsElapsed();
    stopper.join();
    return (endedNs - stoppedNs) / 1e6;
}

// A check of a few segments against the nested page, stopped once its first page is being scored, by "停止检测"
// (the flag) or by a newer check (the check's token): the time from the stop until the worker has ended.
double checkStopMs(bool byToken)
{
    StandIn standIn(0, resultBlocksPage(kNestedBlocks, kNestedTerms));
    ycd_test::flag = true;
    ycd_test::BackendThread worker(QStringLiteral("今天天气很好，适合出门，散步走走，看看风景"), std::nullopt);
    worker.start();
    while (standIn.firstServedNs == 0 && !worker.isFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto firstServed
        = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(standIn.firstServedNs));
    std::this_thread::sleep_until(firstServed + std::chrono::milliseconds(kCheckStopAfterMs));
    QElapsedTimer timer;
    timer.start();
    if (byToken)
        *worker.stopToken() = true;
    else
        ycd_test::flag = false;
    worker.wait();
    const double ms = timer.nsecsElapsed() / 1e6;
    ycd_test::flag = true;
    return ms;
}

// The check with the cache: every segment missing from it (a new cache file each round) against the check without
// one, paired by round; then every segment in it.
void cacheFigures(int rounds, int delayMs)
{
    StandIn standIn(delayMs);
    QTemporaryDir dir;
    const QString text = distinctText();
    const auto newCache = [&dir](const QString& name) {
        return std::make_shared<ycd_cache::SegmentCache>(dir.filePath(name + QStringLiteral(".sqlite")));
    };
    checkMs(text);
    checkMs(text, newCache(QStringLiteral("warm")));

    std::vector<double> without;
    std::vector<double> missing;
    std::vector<double> missingEnded;
    std::vector<double> extraPerSegment;
    for (int round = 0; round < rounds; ++round) {
        without.push_back(checkMs(text));
        // The file is there already, as it is after the program's first check: its making is not the check's.
        const QString name = QStringLiteral("missing-%1").arg(round);
        ycd_cache::Connection(*newCache(name));
        const int before = standIn.served;
        double ended = 0;
        missing.push_back(checkMs(text, newCache(name), &ended));
        missingEnded.push_back(ended);
        if (standIn.served - before != kSegments)
            qFatal("a check with an empty cache did not search every segment");
        extraPerSegment.push_back((missing.back() - without.back()) / kSegments);
    }
    const double overheadMs = median(extraPerSegment);

    const auto full = newCache(QStringLiteral("full"));
    checkMs(text, full);
    const int before = standIn.served;
    std::vector<double> cached;
    for (int round = 0; round < rounds; ++round)
        cached.push_back(checkMs(text, full));
    if (standIn.served != before)
        qFatal("a check of cached segments searched");
    const double cachedMs = median(cached);

    std::fprintf(
        stderr, "cache, %d distinct segments, stand-in delay %d ms, median of %d rounds\n", kSegments, delayMs, rounds);
    std::fprintf(stderr, "  check without cache    %.3f ms per segment\n", median(without) / kSegments);
    std::fprintf(stderr, "  every segment missing  %.3f ms per segment, %.1f ms more until the thread ended\n",
        median(missing) / kSegments, median(missingEnded) - median(missing));
    std::fprintf(stderr, "  cost of the cache      %.3f ms per segment (limit %.1f): %s\n", overheadMs,
        kMaxCacheOverheadMs, verdict(overheadMs <= kMaxCacheOverheadMs));
    std::fprintf(stderr, "  every segment cached   %.1f ms the check, no search (limit %.0f): %s\n", cachedMs,
        kMaxCachedCheckMs, verdict(cachedMs <= kMaxCachedCheckMs));
}

void nestedBlocks()
{
    const QByteArray page = resultBlocksPage(kNestedBlocks, kNestedTerms);
    const QByteArray half = resultBlocksPage(kNestedBlocks, kNestedTerms / 2);
    const QByteArray sideBySide = resultBlocksPage(kNestedBlocks, kNestedTerms, false);
    std::vector<double> nestedTimes;
    std::vector<double> halfTimes;
    std::vector<double> sideBySideTimes;
    // Side by side in each round, so that the machine's drift cancels out of the growth.
    for (int round = 0; round < kNestedRounds; ++round) {
        nestedTimes.push_back(nestedScoringMs(page));
        halfTimes.push_back(nestedScoringMs(half));
        sideBySideTimes.push_back(nestedScoringMs(sideBySide));
    }
    const double nestedMs = median(nestedTimes);
    const double halfMs = median(halfTimes);
    const double sideBySideMs = median(sideBySideTimes);
    const double growth = pairedRatio(nestedTimes, halfTimes);
    std::fprintf(stderr, "nested result blocks: %d blocks, %d terms, page of %d bytes, median of %d rounds\n",
        kNestedBlocks, kNestedTerms, int(page.size()), kNestedRounds);
    std::fprintf(stderr, "  scoring, nested        %.1f ms\n", nestedMs);
    std::fprintf(stderr, "  the same side by side  %.1f ms\n", sideBySideMs);
    std::fprintf(stderr, "  half the terms, nested %.1f ms: growth %.2f (limit %.1f): %s\n", halfMs, growth, kMaxGrowth,
        verdict(growth <= kMaxGrowth));
    const Questions questions = stopQuestions(page);
    std::fprintf(stderr,
        "  asks to stop first after %.1f ms, then at most %.1f ms apart, the last %.1f ms before the end\n",
        questions.firstMs, questions.longestGapMs, questions.lastToEndMs);
    for (const int afterMs : kStopAfterMs) {
        const double ms = scoringStopMs(page, afterMs);
        if (ms < 0)
            std::fprintf(stderr, "  stop after %3d ms      scoring had ended\n", afterMs);
        else
            std::fprintf(stderr, "  stop after %3d ms      ended %.1f ms later (limit %.0f): %s\n", afterMs, ms,
                kMaxStopMs, verdict(ms <= kMaxStopMs));
    }
    for (const bool byToken : { false, true }) {
        const double ms = checkStopMs(byToken);
        std::fprintf(stderr, "  check stopped by %-5s worker ended %.1f ms later (limit %.0f): %s\n",
            byToken ? "token" : "flag", ms, kMaxStopMs, verdict(ms <= kMaxStopMs));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    keepFreedMemory();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Originality check benchmark"));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Timed rounds of each."),
        QStringLiteral("n"), QString::number(kDefaultRounds));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
        QStringLiteral("Only this stand-in delay (ms) instead of both."), QStringLiteral("ms"));
    const QCommandLineOption nestedOption(
        QStringLiteral("nested-only"), QStringLiteral("Only the page of nested result blocks."));
    const QCommandLineOption cacheOption(
        QStringLiteral("cache-only"), QStringLiteral("Only the check with the cache."));
    parser.addOptions({ roundsOption, delayOption, nestedOption, cacheOption });
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    std::vector<int> delays(std::begin(kDelaysMs), std::end(kDelaysMs));
    if (parser.isSet(delayOption))
        delays = { parser.value(delayOption).toInt() };

    // The stand-in takes any cookie; a value here keeps the credential store out of the measurement.
    if (!qEnvironmentVariableIsSet("LANBI_SEARCH_COOKIE"))
        qputenv("LANBI_SEARCH_COOKIE", "BAIDUID=bench");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    if (parser.isSet(nestedOption)) {
        nestedBlocks();
        curl_global_cleanup();
        return 0;
    }
    if (parser.isSet(cacheOption)) {
        for (const int delayMs : delays)
            cacheFigures(rounds, delayMs);
        curl_global_cleanup();
        return 0;
    }

    const QString text = checkText();
    const QStringList segments = ycd_test::splitByLength(text, kPieceLength);
    if (segments.size() != kSegments)
        qFatal("the text does not make %d segments", kSegments);
    const std::string caFile = TestServer::caFile().toStdString();

    std::vector<double> scoringTimes;
    for (int round = 0; round < rounds; ++round)
        scoringTimes.push_back(scoringMs(segments));
    const double pageMs = median(scoringTimes) / kSegments;
    std::fprintf(stderr, "check of %d segments, page of %d bytes, median of %d rounds\n", kSegments,
        int(resultsPage().size()), rounds);
    std::fprintf(stderr, "  scoring alone          %.3f ms per page (parse, XPath, similarity)\n", pageMs);

    for (const int delayMs : delays) {
        StandIn standIn(delayMs);
        const std::vector<PlainRequest> requests = plainRequests(segments);
        // One untimed pass of each warms the caches and the server's threads.
        plainLoopMs(requests, caFile);
        checkMs(text);

        std::vector<double> loopTimes;
        std::vector<double> checkTimes;
        std::vector<double> sessionTimes;
        for (int round = 0; round < rounds; ++round) {
            loopTimes.push_back(plainLoopMs(requests, caFile));
            checkTimes.push_back(checkMs(text));
            sessionTimes.push_back(sessionLoopMs(segments));
        }
        const double loopSegmentMs = median(loopTimes) / kSegments;
        const double checkSegmentMs = median(checkTimes) / kSegments;
        const double overheadMs = checkSegmentMs - delayMs;
        const double ratio = pairedRatio(checkTimes, loopTimes);
        std::fprintf(stderr, "stand-in delay %d ms\n", delayMs);
        std::fprintf(stderr, "  libcurl loop           %.3f ms per request (yardstick)\n", loopSegmentMs);
        std::fprintf(stderr, "  check                  %.3f ms per segment\n", checkSegmentMs);
        std::fprintf(stderr, "  overhead over delay    %.3f ms (limit %.1f): %s\n", overheadMs, kMaxOverheadMs,
            verdict(overheadMs < kMaxOverheadMs));
        std::fprintf(
            stderr, "  ratio to the loop      %.3f (limit %.2f): %s\n", ratio, kMaxRatio, verdict(ratio <= kMaxRatio));
        std::fprintf(stderr, "  session loop           %.3f ms per request, ratio %.3f\n",
            median(sessionTimes) / kSegments, pairedRatio(sessionTimes, loopTimes));
        cacheFigures(rounds, delayMs);
    }
    nestedBlocks();
    curl_global_cleanup();
    return 0;
}
