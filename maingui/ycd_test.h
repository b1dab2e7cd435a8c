// ycd_test (原创度检测): the originality scoring engine.
#pragma once

#include "function/http_session.h"
#include "function/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

inline const QString kProgressMsg = QStringLiteral("原创率");
inline const QString kDoneMsg = QStringLiteral("完成");

// The punctuation split: cut at the nine separators, keeping empty pieces.
QStringList splitByPunctuation(const QString& text);
// The length split with piece length n >= 1: k = L / n full pieces and the rest, always.
// A piece length below 1 gives one segment, the whole text.
QStringList splitByLength(const QString& text, int n);
// Character-multiset ratio 2M / T, 1.0 when both are empty.
double similarity(const QString& a, const QString& b);
// Score of a segment against a results page (UTF-8 text); 0 without content_left or terms,
// and 0 for a body that cannot be parsed at all.
double scoreResultsPage(const QString& segment, const QByteArray& pageUtf8);
// The same, asking `stop` now and then on a large page; nothing when it said to stop.
std::optional<double> scoreResultsPage(
    const QString& segment, const QByteArray& pageUtf8, const std::function<bool()>& stop);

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

// Score of one segment through `http` (a session without cookie store); every failure is 0.
// A set `cancel` ends the request under way (the check's own token, so that a superseded check
// or a closing window does not wait for a slow search).
double get_word(const QString& segment, HttpSession& http, const SearchContext& context,
    const std::shared_ptr<std::atomic<bool>>& cancel = {});
double get_word(const QString& segment, HttpSession& http);

class BackendThread : public QThread
{
    Q_OBJECT
public:
    // pieceLength absent: the punctuation split.
    BackendThread(QString text, std::optional<int> pieceLength, QObject* parent = nullptr);

    StopToken stopToken() const { return token; }

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    QString text;
    std::optional<int> pieceLength;
    StopToken token;
};

} // namespace ycd_test
