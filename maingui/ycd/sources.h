// ycd/sources (来源比对): the pages a check found, fetched and held against the checked text, so that a low score
// shows where the text was found and how much of it each page holds.
#pragma once

#include "function/http_session.h"
#include "function/settings.h"
#include "function/text_overlap.h"
#include "maingui/ycd/ycd_test.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

namespace ycd_cache {
class SegmentCache;
}

namespace ycd_sources {

// A segment's first hits are the likeliest sources; a comparison of a whole text stays within a few seconds and a
// few megabytes with this many pages.
constexpr int kLinksPerSegment = 3;
constexpr int kMaxPages = 30;
// Pages fetched at once; a server gets one request of a comparison at a time.
constexpr int kPagesAtOnce = 4;
// A search engine's redirect link and an article site need a few hops at most; a chain longer than this is a loop.
constexpr int kMaxRedirects = 10;
// A redirect link's own page (when it redirects by a tag instead of its status) is small.
constexpr qint64 kMaxLinkPageBytes = 64 * 1024;

inline const QString kPageMsg = QStringLiteral("来源页面");
inline const QString kDoneMsg = QStringLiteral("来源完成");
// A page record's page; the final record's overlap of all pages together, and whether the stop ended the fetching.
inline const QString kPageKey = QStringLiteral("page");
inline const QString kSharedKey = QStringLiteral("shared");
inline const QString kShareKey = QStringLiteral("share");
inline const QString kRunsKey = QStringLiteral("runs");
inline const QString kStoppedKey = QStringLiteral("stopped");
inline const QString kNotFetchedKey = QStringLiteral("notFetched");

// Why a page is listed without what it shares.
inline const QString kNotWebReason = QStringLiteral("不是网页地址");
inline const QString kRefusedReason = QStringLiteral("不是公网地址，未获取");
inline const QString kTooLargeReason = QStringLiteral("页面大于2 MB，未获取");
inline const QString kTimedOutReason = QStringLiteral("请求超时");
inline const QString kLoopReason = QStringLiteral("重定向次数过多（可能是重定向循环）");
inline const QString kStoppedReason = QStringLiteral("已停止");
inline const QString kFailedReason = QStringLiteral("请求失败：%1");
inline const QString kStatusReason = QStringLiteral("页面返回状态码%1");

// A page compared: where it is, what it is called, and what of the text it holds, or why it could not be read.
struct SourcePage
{
    QString url; // the hit's link as the check recorded it
    QString title;
    QString host;
    QString reason; // empty when the page was read
    text_overlap::Overlap overlap;
    bool cached = false;

    bool read() const { return reason.isEmpty(); }
    QVariantMap toVariant() const;
    static SourcePage fromVariant(const QVariant& value);
};

// A share of the text (0 to 1) as the dialog, the figure and the report show it, so that they agree.
QString shareText(double share);

// Pages as they are listed: those read by their share, the highest first, those not read after; else as they came.
void sortByShare(QList<SourcePage>& pages);

QVariantList runsToVariant(const QList<text_overlap::Run>& runs);
QList<text_overlap::Run> runsFromVariant(const QVariant& value);

// The distinct http and https hit links of the checked segments scoring below `targetPercent`, in segment order:
// the first kLinksPerSegment of each, kMaxPages in all.
QStringList sourceAddresses(const QList<ycd_test::SegmentResult>& results, double targetPercent);

// The host of an address as the list shows it, and the server a comparison sends one request at a time
// (scheme, host and port).
QString hostOf(const QString& address);
QString serverOf(const QString& address);

// Whether an address is one of the search engine's redirect links (its "/link" page on the search host).
bool isRedirectLink(const QString& address, const Settings& settings);
// Where a redirect link's page sends the browser by a refresh tag or a script, when it does so; empty otherwise.
QString pageRedirect(const QByteArray& page, const QString& pageUrl);

// A page as fetched: its title and main text, or why it could not be read.
struct FetchedPage
{
    QString title;
    QString text;
    QString reason;
};

// One page fetched through `http` (no cookies): public addresses only, but for the search and article hosts;
// every redirect checked before it is followed; the body capped at page_text::kMaxPageBytes, the time at the
// settings' limit. A set `cancel` ends the request under way.
FetchedPage fetchPage(HttpSession& http, const QString& address, const Settings& settings,
    const std::shared_ptr<std::atomic<bool>>& cancel = {});
// The address a redirect link leads to, or why it leads nowhere it may go (in `reason`).
struct Resolved
{
    QString address;
    QString reason;
};
Resolved resolveRedirectLink(HttpSession& http, const QString& link, const Settings& settings,
    const std::shared_ptr<std::atomic<bool>>& cancel = {});

// Fetches the pages and emits one record per page as it is read (in the order they come), then one final record
// with the overlap of them all. "停止检测" (the check's flag) or the run's token ends it after the pages under way; a
// set token also ends those at once and leaves out the final record, as for a check. Read pages are taken from and
// kept in the cache, when given.
class BackendThread : public QThread
{
    Q_OBJECT
public:
    BackendThread(QString text, QStringList addresses, std::shared_ptr<ycd_cache::SegmentCache> cache = {},
        QObject* parent = nullptr);

    ycd_test::StopToken stopToken() const { return token; }
    // The number of pages fetched from the network (not the cache) by the run so far.
    int fetched() const { return fetchedCount; }

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    QString text;
    QStringList addresses;
    std::shared_ptr<ycd_cache::SegmentCache> cache;
    ycd_test::StopToken token;
    std::atomic<int> fetchedCount { 0 };
};

} // namespace ycd_sources
