// ycd/sources (来源比对): the pages a check found, fetched and held against the checked text, so that a low score
// shows where the text was found and how much of it each page holds.
#include "maingui/ycd/sources.h"

#include "function/page_text.h"
#include "maingui/ycd/cache.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ycd_sources {

namespace {

constexpr double kPercent = 100.0;
constexpr int kHttpDefaultPort = 80;
constexpr int kHttpsDefaultPort = 443;
constexpr long kFirstRedirectStatus = 300;
constexpr long kFirstErrorStatus = 400;
// A fetching thread that waits for a server to be free looks at the stop this often.
constexpr std::chrono::milliseconds kStopPoll { 50 };

const QString kRedirectLinkPath = QStringLiteral("/link");
const QByteArray kAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
const QByteArray kAcceptLanguage = "zh-CN,zh;q=0.9";
const QByteArray kAcceptEncoding = "gzip, deflate, br";
const QByteArray kBrowserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                 "Chrome/120.0.0.0 Safari/537.36";

const QString kUrlKey = QStringLiteral("url");
const QString kTitleKey = QStringLiteral("title");
const QString kHostKey = QStringLiteral("host");
const QString kReasonKey = QStringLiteral("reason");
const QString kCachedKey = QStringLiteral("cached");

bool isWebUrl(const QUrl& url)
{
    return ycd_test::isWebAddress(url.toString(QUrl::FullyEncoded));
}

QString reasonOf(const HttpResponse& response)
{
    switch (response.failure) {
    case HttpFailure::Refused:
        return kRefusedReason;
    case HttpFailure::TooLarge:
        return kTooLargeReason;
    case HttpFailure::TimedOut:
        return kTimedOutReason;
    case HttpFailure::TooManyRedirects:
        return kLoopReason;
    case HttpFailure::Cancelled:
        return kStoppedReason;
    case HttpFailure::None:
    case HttpFailure::Transfer:
        break;
    }
    return kFailedReason.arg(response.error);
}

// A request for a page of a server the program does not control.
HttpRequest outsideRequest(const QString& address, const Settings& settings,
    const std::shared_ptr<std::atomic<bool>>& cancel, bool follow, qint64 maxBytes)
{
    HttpRequest request;
    request.url = address;
    request.headers
        = { { "Accept", kAccept }, { "Accept-Language", kAcceptLanguage }, { "User-Agent", kBrowserAgent } };
    request.acceptEncoding = kAcceptEncoding;
    request.followRedirects = follow;
    request.maxRedirects = kMaxRedirects;
    request.allowPlainHttp = true;
    // A hit's link, and every address it redirects to, may reach neither this machine nor its network; the search
    // and article hosts are the program's own choice (a local stand-in's among them).
    request.addressPolicy = AddressPolicy::PublicOnly;
    request.exemptHost = settings.articleHost;
    request.moreExemptHosts = QStringList { settings.searchHost() };
    request.maxBodyBytes = maxBytes;
    request.cancel = cancel;
    return request;
}

std::optional<QString> webAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!isWebUrl(url))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

bool stopAsked(const ycd_test::StopToken& token)
{
    return *token || !ycd_test::flag;
}

} // namespace

QVariantMap SourcePage::toVariant() const
{
    return { { kUrlKey, url }, { kTitleKey, title }, { kHostKey, host }, { kReasonKey, reason },
        { kSharedKey, overlap.shared }, { kShareKey, overlap.share }, { kRunsKey, runsToVariant(overlap.runs) },
        { kCachedKey, cached } };
}

SourcePage SourcePage::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    SourcePage page;
    page.url = map.value(kUrlKey).toString();
    page.title = map.value(kTitleKey).toString();
    page.host = map.value(kHostKey).toString();
    page.reason = map.value(kReasonKey).toString();
    page.overlap.shared = map.value(kSharedKey).toInt();
    page.overlap.share = map.value(kShareKey).toDouble();
    page.overlap.runs = runsFromVariant(map.value(kRunsKey));
    page.cached = map.value(kCachedKey).toBool();
    return page;
}

QString shareText(double share)
{
    return QString::asprintf("%.1f%%", share * kPercent);
}

void sortByShare(QList<SourcePage>& pages)
{
    std::stable_sort(pages.begin(), pages.end(), [](const SourcePage& a, const SourcePage& b) {
        if (a.read() != b.read())
            return a.read();
        return a.overlap.shared > b.overlap.shared;
    });
}

QVariantList runsToVariant(const QList<text_overlap::Run>& runs)
{
    QVariantList list;
    for (const text_overlap::Run& run : runs)
        list.append(QVariant(QVariantList { run.start, run.length }));
    return list;
}

QList<text_overlap::Run> runsFromVariant(const QVariant& value)
{
    QList<text_overlap::Run> runs;
    for (const QVariant& item : value.toList()) {
        const QVariantList pair = item.toList();
        if (pair.size() == 2 && pair[1].toInt() > 0)
            runs.append(text_overlap::Run { pair[0].toInt(), pair[1].toInt() });
    }
    return runs;
}

QStringList sourceAddresses(const QList<ycd_test::SegmentResult>& results, double targetPercent)
{
    QStringList addresses;
    QSet<QString> seen;
    for (const ycd_test::SegmentResult& result : results) {
        if (!result.checked() || *result.score * kPercent >= targetPercent)
            continue;
        int taken = 0;
        for (const ycd_test::Source& source : result.sources) {
            if (taken == kLinksPerSegment || addresses.size() == kMaxPages)
                break;
            if (!ycd_test::isWebAddress(source.url))
                continue;
            ++taken;
            if (seen.contains(source.url))
                continue;
            seen.insert(source.url);
            addresses.append(source.url);
        }
    }
    return addresses;
}

QString hostOf(const QString& address)
{
    return QUrl(address).host();
}

QString serverOf(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("http") ? kHttpDefaultPort : kHttpsDefaultPort);
    return scheme + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(port);
}

bool isRedirectLink(const QString& address, const Settings& settings)
{
    const QUrl url(address);
    const QUrl search(settings.searchUrl);
    return isWebUrl(url) && url.host() == search.host() && url.port(-1) == search.port(-1)
        && url.path() == kRedirectLinkPath;
}

QString pageRedirect(const QByteArray& page, const QString& pageUrl)
{
    static const QList<QRegularExpression> kPatterns = {
        QRegularExpression(QStringLiteral("<meta[^>]*http-equiv\\s*=\\s*[\"']?refresh[\"']?[^>]*content\\s*=\\s*"
                                          "[\"']?\\s*\\d*\\s*;\\s*url\\s*=\\s*'?([^\"'>\\s]+)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("location\\.replace\\(\\s*[\"']([^\"']+)[\"']")),
        QRegularExpression(QStringLiteral("location(?:\\.href)?\\s*=\\s*[\"']([^\"']+)[\"']")),
    };
    const QString text = QString::fromUtf8(page);
    for (const QRegularExpression& pattern : kPatterns) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        QString target = match.captured(1);
        target.replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QUrl url = QUrl(pageUrl).resolved(QUrl(target, QUrl::TolerantMode));
        if (isWebUrl(url))
            return url.toString(QUrl::FullyEncoded);
    }
    return {};
}

Resolved resolveRedirectLink(
    HttpSession& http, const QString& link, const Settings& settings, const std::shared_ptr<std::atomic<bool>>& cancel)
{
    const std::optional<QString> address = webAddress(link);
    if (!address)
        return { {}, kNotWebReason };
    HttpResponse response = http.perform(outsideRequest(*address, settings, cancel, false, kMaxLinkPageBytes));
    if (!response.ok())
        return { {}, reasonOf(response) };
    QString target;
    if (response.status >= kFirstRedirectStatus && response.status < kFirstErrorStatus) {
        const QUrl location(QString::fromUtf8(response.header("Location")), QUrl::TolerantMode);
        const QUrl url = QUrl(*address).resolved(location);
        if (isWebUrl(url))
            target = url.toString(QUrl::FullyEncoded);
    } else if (response.status < kFirstRedirectStatus) {
        // A link page that sends the browser nowhere is the page itself.
        target = pageRedirect(response.body, *address);
        if (target.isEmpty())
            target = *address;
    }
    if (target.isEmpty())
        return { {}, response.status >= kFirstErrorStatus ? kStatusReason.arg(response.status) : kNotWebReason };
    return { target, {} };
}

FetchedPage fetchPage(HttpSession& http, const QString& address, const Settings& settings,
    const std::shared_ptr<std::atomic<bool>>& cancel)
{
    FetchedPage page;
    const std::optional<QString> web = webAddress(address);
    if (!web) {
        page.reason = kNotWebReason;
        return page;
    }
    const HttpResponse response = http.perform(outsideRequest(*web, settings, cancel, true, page_text::kMaxPageBytes));
    if (!response.ok()) {
        page.reason = reasonOf(response);
        return page;
    }
    if (response.status >= kFirstErrorStatus) {
        page.reason = kStatusReason.arg(response.status);
        return page;
    }
    const page_text::PageText text = page_text::mainText(response.body, response.header("Content-Type"));
    page.reason = text.refusal;
    page.title = text.title;
    page.text = text.text;
    return page;
}

BackendThread::BackendThread(
    QString text, QStringList addresses, std::shared_ptr<ycd_cache::SegmentCache> cache, QObject* parent)
    : QThread(parent)
    , text(std::move(text))
    , addresses(std::move(addresses))
    , cache(std::move(cache))
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

namespace {

// A page waiting to be fetched: the hit's link, and where it leads once a redirect link has been resolved.
struct Job
{
    QString link;
    QString address;
    bool resolved = false;
};

struct Done
{
    QString link;
    FetchedPage page;
    text_overlap::Overlap overlap;
};

// What the fetching threads and the run share, under one lock.
struct Fetching
{
    std::mutex lock;
    std::condition_variable changed;
    QList<Job> waiting;
    QSet<QString> busyServers;
    QList<Done> done;
    int threadsLeft = 0;
};

} // namespace

void BackendThread::run()
{
    const Settings settings = Settings::current();
    const text_overlap::CheckedText checked(text);
    std::optional<ycd_cache::Connection> kept;
    if (cache) {
        kept.emplace(*cache);
        if (!kept->isOpen())
            kept.reset();
    }
    QList<text_overlap::Overlap> overlaps;
    const auto emitPage = [&](SourcePage page) {
        page.host = hostOf(page.url);
        if (page.read())
            overlaps.append(page.overlap);
        emit data({ { QStringLiteral("msg"), kPageMsg }, { kPageKey, page.toVariant() } });
    };

    Fetching fetching;
    for (const QString& link : qAsConst(addresses)) {
        if (kept) {
            if (const std::optional<ycd_cache::PageEntry> entry = kept->findPage(ycd_cache::pageKey(link))) {
                SourcePage page;
                page.url = link;
                page.title = entry->title;
                page.overlap = checked.against(entry->text);
                page.cached = true;
                emitPage(page);
                continue;
            }
        }
        fetching.waiting.append(Job { link, link, false });
    }

    HttpSession http(HttpSession::Cookies::None);
    const auto fetchOne = [&]() {
        std::unique_lock<std::mutex> guard(fetching.lock);
        while (!stopAsked(token) && !fetching.waiting.isEmpty()) {
            int next = -1;
            for (int i = 0; i < fetching.waiting.size() && next < 0; ++i) {
                const Job& job = fetching.waiting.at(i);
                // A redirect link is the search engine's, which answers it at once; the server that counts is the
                // one it leads to.
                const bool link = !job.resolved && isRedirectLink(job.address, settings);
                if (link || !fetching.busyServers.contains(serverOf(job.address)))
                    next = i;
            }
            if (next < 0) {
                fetching.changed.wait_for(guard, kStopPoll);
                continue;
            }
            Job job = fetching.waiting.takeAt(next);
            if (!job.resolved && isRedirectLink(job.address, settings)) {
                guard.unlock();
                const Resolved resolved = resolveRedirectLink(http, job.address, settings, token);
                guard.lock();
                if (resolved.reason.isEmpty()) {
                    job.address = resolved.address;
                    job.resolved = true;
                    fetching.waiting.prepend(job);
                } else {
                    fetching.done.append(Done { job.link, FetchedPage { {}, {}, resolved.reason }, {} });
                }
                fetching.changed.notify_all();
                continue;
            }
            const QString server = serverOf(job.address);
            fetching.busyServers.insert(server);
            guard.unlock();
            Done done { job.link, fetchPage(http, job.address, settings, token), {} };
            ++fetchedCount;
            if (done.page.reason.isEmpty())
                done.overlap = checked.against(done.page.text);
            guard.lock();
            fetching.busyServers.remove(server);
            fetching.done.append(std::move(done));
            fetching.changed.notify_all();
        }
        --fetching.threadsLeft;
        fetching.changed.notify_all();
    };

    std::vector<std::thread> threads;
    const int threadCount = std::min(kPagesAtOnce, int(fetching.waiting.size()));
    fetching.threadsLeft = threadCount;
    threads.reserve(size_t(threadCount));
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back(fetchOne);

    for (;;) {
        QList<Done> arrived;
        bool finished = false;
        {
            std::unique_lock<std::mutex> guard(fetching.lock);
            fetching.changed.wait(guard, [&] { return !fetching.done.isEmpty() || fetching.threadsLeft == 0; });
            arrived.swap(fetching.done);
            finished = fetching.threadsLeft == 0;
        }
        for (const Done& done : qAsConst(arrived)) {
            if (*token)
                break;
            if (kept && done.page.reason.isEmpty())
                kept->addPage(ycd_cache::pageKey(done.link), done.page.title, done.page.text);
            SourcePage page;
            page.url = done.link;
            page.title = done.page.title;
            page.reason = done.page.reason;
            page.overlap = done.overlap;
            emitPage(page);
        }
        if (finished)
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    if (*token)
        return;
    const text_overlap::Overlap all = checked.unite(overlaps);
    emit data({ { QStringLiteral("msg"), kDoneMsg }, { kSharedKey, all.shared }, { kShareKey, all.share },
        { kRunsKey, runsToVariant(all.runs) }, { kStoppedKey, !fetching.waiting.isEmpty() },
        { kNotFetchedKey, fetching.waiting.size() } });
}

} // namespace ycd_sources
