// history (历史记录): every finished rewrite, creation and originality check of an account, kept in the
// application data folder so that yesterday's work can be found, copied and loaded back into its page.
#pragma once

#include "function/job_thread.h"
#include "function/kept_data.h"
#include "function/settings.h"
#include "maingui/ycd/report.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace history {

// What the store takes for now; tests put a clock of their own in.
using Clock = std::function<QDateTime()>;

// An account keeps its entries at most this long (the settings' LANBI_HISTORY_DAYS may keep them shorter) and at
// most this many, whichever is fewer; the oldest go first. Enough for a writer's months of work, and a list that
// still opens at once.
constexpr qint64 kKeptDays = kMaxHistoryDays;
constexpr int kKeptEntries = 5000;

inline const QString kFileName = QStringLiteral("history.sqlite");
// A damaged file is set aside under this suffix, and the history starts again beside it.
inline const QString kDamagedSuffix = QStringLiteral(".damaged");

// The history file in the application data folder; empty when there is no such folder.
QString defaultPath();

// The tools whose work is kept, by the pages they come from.
enum class Tool { Danpian, Czms, Ycd };
QString toolName(Tool tool);

struct Entry
{
    qint64 id = 0; // the store's; 0 for an entry not kept yet
    Tool tool = Tool::Danpian;
    QDateTime time;
    QString channel; // the single rewrite's
    QString source; // the text rewritten, the creation's keyword, the text checked
    QString result; // the rewrite, the created article; nothing for a check
    std::optional<double> figure; // the rewrite's change ratio, the check's originality (percent)
    std::optional<ycd_report::Report> check; // the check as it ended, its rows included
};

Entry rewriteEntry(const QString& channel, const QString& source, const QString& result, int changeRatio);
Entry creationEntry(const QString& keyword, const QString& article);
Entry checkEntry(const ycd_report::Report& report);

// The check's rows and figures as the file keeps them (JSON), and back.
QByteArray checkJson(const ycd_report::Report& report);
std::optional<ycd_report::Report> checkOf(const QByteArray& json, const QString& text);

// An entry as the list shows it, with the texts the search box looks through.
struct Summary
{
    qint64 id = 0;
    Tool tool = Tool::Danpian;
    QDateTime time;
    QString firstLine;
    std::optional<double> figure;
};

// What the search box looks through of an entry: the source and the result, case-folded once rather than at every
// key.
struct SearchText
{
    qint64 id = 0;
    QString source;
    QString result;
};
using SearchTexts = std::vector<SearchText>;

struct Listing
{
    std::vector<Summary> entries; // newest first
    QString problem; // why the history could not be read; the list is then empty
};

// An entry's time as the list and the preview show it: local, to the minute.
QString shownTime(const QDateTime& time);
// The figure an entry shows: the rewrite's change ratio, the check's originality, nothing for a creation.
QString figureText(Tool tool, const std::optional<double>& figure);
// The entry as its preview shows it, and what "复制结果" copies of it: the rewrite, the article, or the check's
// segments with their originality.
QString previewText(const Entry& entry);
QString resultText(const Entry& entry);

// The first line of a text that holds anything, without the spaces around it, cut to what a list row shows.
QString firstLine(const QString& text);

// The signed-in account's history. Everything is done on a thread of its own, through a connection of its own, in
// the order it was asked for: the window only hands work over. A file that is locked, read-only or damaged leaves
// the history unavailable (a damaged one is set aside and the history starts again), said once through problem();
// the pages go on as ever. SQLite's write-ahead log keeps the file whole when the program is killed (only the entry
// under way is lost) and lets two programs share it.
class Store : public QObject
{
    Q_OBJECT
public:
    // `path` empty: defaultPath(), found when the thread first opens it.
    explicit Store(QString path = {}, Clock clock = {}, QObject* parent = nullptr);
    // Writes what is still queued.
    ~Store() override;

    // The account whose entries are kept and listed from now on; its entries past their time go when the history
    // is next used.
    void signIn(const QString& account);
    QString account() const { return user; }

    // Keeps an entry of the account (dated now when it has no time), then drops what the limits no longer keep.
    void add(Entry entry);
    void remove(qint64 id);
    // Every entry of the account.
    void clear();

    // The account's entries newest first, handed to `done` on `context`'s thread (not when `context` is gone).
    void list(QObject* context, std::function<void(const Listing&)> done);
    // Their whole texts for the search, read after the list since they are many times its size; the same way.
    void searchTexts(QObject* context, std::function<void(std::shared_ptr<const SearchTexts>)> done);
    // One entry whole, or nothing when it is not kept (or cannot be read).
    void load(qint64 id, QObject* context, std::function<void(const std::optional<Entry>&)> done);

    // Returns once everything asked for before has been done.
    void wait();

signals:
    // The history cannot be used: said once, the first time.
    void problem(const QString& reason);

private:
    struct Connection;

    // `job` works through the connection and returns the error, or empty; `then` is told afterwards why the
    // history could not be used (empty when it could), also when the job could not run.
    void post(std::function<QString(QSqlDatabase)> job, std::function<void(const QString&)> then = {});
    void run(std::function<QString(QSqlDatabase)> job, std::function<void(const QString&)> then);
    void tell(const QString& reason);
    // Calls `call` on the window thread unless `context` is gone by then.
    void deliver(const QPointer<QObject>& context, std::function<void()> call);

    QString path;
    Clock clock;
    QString user;
    std::shared_ptr<Connection> connection;
    bool problemSaid = false;
    bool purged = false;
    // Last, so that it is gone, its jobs done, before what they use.
    std::unique_ptr<JobThread> thread;
};

} // namespace history

Q_DECLARE_METATYPE(history::Entry)
