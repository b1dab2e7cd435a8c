// czms (创作模式): creation mode, an article sourced from the web search and rewritten.
#pragma once

#include "function/http_session.h"
#include "maingui/rewrite_worker.h"

#include <QString>

#include <optional>

namespace czms {

// The search session of the unit: one cookie-keeping session for the whole process, used by
// creation runs only.
HttpSession& session();

constexpr int kMaxAttempts = 10;
// Limits for the outside article link: pages of the article site are far below this size and
// need at most a few hops from the search engine's redirect address.
constexpr int kMaxRedirects = 10;
constexpr qint64 kMaxArticleBytes = 8LL * 1024 * 1024;
// A results page is far below this too; a larger one is refused before it is parsed, as parsing costs
// many times its size in memory.
constexpr qint64 kMaxResultsPageBytes = 8LL * 1024 * 1024;
// The record of a run whose attempts all failed.
constexpr int kNoArticleCode = 400;

// The outcome of one sourcing attempt.
struct Article
{
    enum class Outcome { Found, NoHit, Failed };
    Outcome outcome = Outcome::NoHit;
    QString text; // the article when Found (may be made of line feeds only, or empty)
    QString error; // why the attempt failed, when Failed
    bool timedOut = false; // Failed because a request ran out of its time limit
};

// Hit links of a results page (UTF-8 bytes).
QStringList hitLinks(const QByteArray& resultsPage);
// The article of a page (bytes and its declared charset): one line per block.
QString extractArticle(const QByteArray& page, const QByteArray& charset);
// The address fetched for a hit link, encoded for the request; none unless the link is an absolute http or https
// address with a host, without a user name or password, whose host is no non-public address number (in any
// spelling) unless it is the article host: nothing else is ever fetched.
std::optional<QString> fetchAddress(const QString& href, const QString& articleHost);

// One search and one article fetch for the keyword. An article that is empty means the page
// had no blocks.
Article get_article(const QString& keyword);

class chuangzuo : public RewriteWorker
{
    Q_OBJECT
public:
    chuangzuo(DataPtr session, QString keyword, QObject* parent = nullptr);

protected:
    void run() override;

private:
    QString keyword;
};

} // namespace czms
