// czms (创作模式): creation mode, an article sourced from the web search and rewritten.
#include "maingui/czms/czms.h"

#include "function/html.h"
#include "function/net_address.h"
#include "function/settings.h"
#include "function/text_util.h"

#include <QRandomGenerator>
#include <QUrl>

#include <utility>

namespace czms {

namespace {

const QString kRewriteChannel = QStringLiteral("Ai1");
// Search words after the keyword: a space, then "inurl:" restricting hits to the article host.
const QByteArray kSiteRestriction = "%20inurl%3A";
const QByteArray kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
                           "*/*;q=0.8,application/signed-exchange;v=b3;q=0.9";
const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/87.0.4280.88 Safari/537.36";

const char* const kHitLinkXPath = "//*[@id=\"content_left\"]/div/h3/a/@href";
const char* const kBlockXPath = "//*[@id=\"ssr-content\"]/div[2]/div[2]/div[1]/div";
const char* const kBlockTextXPath = "div/p/span/text()";

Article failed(const QString& error, bool timedOut = false)
{
    Article article;
    article.outcome = Article::Outcome::Failed;
    article.error = error;
    article.timedOut = timedOut;
    return article;
}

} // namespace

HttpSession& session()
{
    // Never destroyed: a creation run that outlives the close (its wait is bounded) must not meet a freed
    // session at exit.
    static HttpSession* const search = new HttpSession(HttpSession::Cookies::Keep);
    return *search;
}

QStringList hitLinks(const QByteArray& resultsPage)
{
    // The results page is UTF-8 whatever it declares; stray bytes become replacement characters
    // instead of switching the parser to another encoding halfway through.
    const HtmlDocument document = HtmlDocument::parse(utf8ByCharset(resultsPage, "utf-8"), "UTF-8");
    return document.strings(kHitLinkXPath);
}

QString extractArticle(const QByteArray& page, const QByteArray& charset)
{
    // A charset from the response wins; without one the page's own meta tag (or UTF-8) decides.
    const HtmlDocument document = charset.isEmpty() ? HtmlDocument::parse(page, nullptr)
                                                    : HtmlDocument::parse(utf8ByCharset(page, charset), "UTF-8");
    QString article;
    for (HtmlDocument::Node block : document.nodes(kBlockXPath)) {
        article += document.strings(kBlockTextXPath, block).join(QString());
        article += QLatin1Char('\n');
    }
    return article;
}

std::optional<QString> fetchAddress(const QString& href, const QString& articleHost)
{
    // Leniently, as a browser would: a space or "|" in a hit's address is encoded, not a reason to give up on it.
    const QUrl url(href.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!checkPublicAddress(address.toUtf8(), articleHost).refusal.isEmpty())
        return std::nullopt;
    return address;
}

Article get_article(const QString& keyword)
{
    const Settings settings = Settings::current();

    HttpRequest search;
    search.url = settings.searchPageUrl();
    search.query
        = { { "ie", "UTF-8" }, { "wd", percentEncode(keyword) + kSiteRestriction + settings.articleHost.toUtf8() } };
    search.headers = { { "Accept", kAccept }, { "User-Agent", kUserAgent } };
    search.cookie = creationCookie().toUtf8();
    search.maxBodyBytes = kMaxResultsPageBytes;
    const HttpResponse results = session().perform(search);
    if (!results.ok())
        return failed(QStringLiteral("搜索请求失败：%1").arg(results.error), results.timedOut);

    const QStringList links = hitLinks(results.body);
    if (links.isEmpty())
        return {};
    const QString chosen = links.at(int(QRandomGenerator::global()->bounded(quint32(links.size()))));
    // The link comes from a page we do not control: only plain web addresses are followed, and
    // only to web addresses, so that it can never reach a local file or another protocol.
    const std::optional<QString> address = fetchAddress(chosen, settings.articleHost);
    if (!address)
        return failed(QStringLiteral("搜索结果的链接不是网页地址"));

    HttpRequest fetch;
    fetch.url = *address;
    fetch.followRedirects = true;
    fetch.maxRedirects = kMaxRedirects;
    fetch.allowPlainHttp = true;
    // Nor to the client's own machine or network, wherever a link or a redirect points or a name resolves.
    fetch.addressPolicy = AddressPolicy::PublicOnly;
    fetch.exemptHost = settings.articleHost;
    fetch.maxBodyBytes = kMaxArticleBytes;
    const HttpResponse page = session().perform(fetch);
    if (!page.ok())
        return failed(QStringLiteral("文章页面请求失败：%1").arg(page.error), page.timedOut);

    Article article;
    article.outcome = Article::Outcome::Found;
    article.text = extractArticle(page.body, page.declaredCharset());
    return article;
}

chuangzuo::chuangzuo(DataPtr session, QString keyword, QObject* parent)
    : RewriteWorker(std::move(session), kRewriteChannel, parent)
    , keyword(std::move(keyword))
{ }

void chuangzuo::run()
{
    // The page expects exactly one record with `code`, whatever happened on the way.
    if (!signedIn()) {
        emit data(notSignedInRecord());
        return;
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const Article article = get_article(keyword);
        // A server that does not answer in time would most likely not answer the next attempt either, and ten
        // attempts would keep the page busy for ten time limits.
        // Nor would any attempt after one that failed because the closing program ended the search session.
        if (article.timedOut || (article.outcome == Article::Outcome::Failed && czms::session().aborted())) {
            emit data(clientFailureRecord(article.error));
            return;
        }
        if (article.outcome != Article::Outcome::Found || article.text.isEmpty())
            continue;
        // The page shows no reason for a refusal, so a refusal without `msg` is passed on as it is.
        emit data(rewrite(article.text, false));
        return;
    }
    emit data(QVariantMap { { QStringLiteral("code"), kNoArticleCode } });
}

} // namespace czms
