// piliang (批量): batch rewriting of .txt files through the service.
#pragma once

#include "maingui/piliang/journal.h"
#include "maingui/rewrite_worker.h"

#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace piliang {

// Process-wide stop flag: true means "go on". The page sets it true at a start, false at a stop.
extern std::atomic<bool> flag;

// A run's own stop token: set when the window stops this run or closes, so that a stopped
// run stays stopped even after a new start has set `flag` true again.
using StopToken = std::shared_ptr<std::atomic<bool>>;

inline const QString kFailureFolder = QStringLiteral("转换失败文件");
constexpr int kCompletionCode = 201;
constexpr int kStopCode = 202;
// Terminal record of a run that could not go on (the output folder cannot be written).
constexpr int kAbortCode = -2;
// A line of the log that is no file's: the journal cannot be kept or read (`msg` says so).
constexpr int kNoticeCode = -3;
// The record of a file that an earlier run of the journal converted: counted, not taken up again.
constexpr int kDoneBeforeCode = -4;
// In a file record: true when the file's source is kept in the failure folder.
inline const QString kKeptKey = QStringLiteral("kept");
// The failure of a source that holds no text (nothing, or white space only): it is not sent.
inline const QString kEmptySource = QStringLiteral("文件为空");

// What a run takes up: the selection (its journal replaced), the journal's files not converted yet or changed
// since, or the journal's failed files.
enum class RunKind { Fresh, Resume, RetryFailed };

// Sources above this size are not read or sent but copied as they are into the failure folder. A source must be
// one whose rewrite a reply can carry: replies are cut off at 64 MB, and text comes back JSON-escaped at up to six
// bytes a byte (a control character takes six), so nothing above a tenth of that is safe. 4 MB is about 1.3 million
// Chinese characters, hundreds of times the single-article page's 5,000; its request stays under 13 MB.
constexpr qint64 kMaxSourceBytes = 4LL * 1024 * 1024;

// Why a named pipe, a device or a folder given as a source is not read.
inline const QString kNotARegularFile = QStringLiteral("无法读取文件（不是普通文件）");

// A source file's text: strict UTF-8, else strict GBK, with LF line ends; nothing when
// the bytes are neither.
std::optional<QString> decodeSourceFile(const QByteArray& bytes);

// The part of a path after its last "/" (on Windows, also a backslash).
QString fileTitle(const QString& path);

// What a second run into a folder that a run writes into is told; it starts nothing.
inline const QString kFolderInUse = QStringLiteral("该输出文件夹正在被另一个批量任务使用");
// True when a run (of this program or another) holds the output folder `dir`.
bool outputFolderInUse(const QString& dir);

// A journal found in an output folder may have been put there by anyone, and it names files to read and send: it is
// gone on in only when it was kept for this output folder `dir` and names exactly the files `chosen` now. Why it is
// not, or empty when it is.
QString journalMismatch(const Journal& journal, const QStringList& chosen, const QString& dir);
// What a run says of a journal that is not its own: a resume runs afresh, a retry of its failures does not run.
inline const QString kJournalNotThisRun = QStringLiteral("任务记录与本次任务不符（%1），已忽略，本次从头转换");
inline const QString kJournalNotThisRetry = QStringLiteral("任务记录与本次任务不符（%1），无法重试失败的文件");

// A file's modification time as its file system keeps it, in ms of the platform's file clock (whose epoch may lie
// ahead, so times may be negative), kNoFileTime when there is none: comparable with the times of other files on the
// machine, and with nothing else. Qt's own file times cost a local-time conversion, each a look at the time zone
// file, which a run cannot pay for every file.
qint64 fileModified(const QString& path);

// What a file's output holds: a text, written as UTF-8 with the platform's line ends (on a writer thread,
// off the run's way), bytes kept exactly as they came, or a file too large to hold, copied as it is.
struct FileContents
{
    std::optional<QString> text;
    QByteArray bytes;
    QString copyOf;
    // With a rewritten text: the source text, for the failure folder should the output itself refuse it.
    std::optional<QString> source;
    // With a copy: true once the copy should give up (the program is closing); checked between pieces.
    std::function<bool()> cancelled;

    // Writes the contents to `path` whole or not at all; the error, or empty.
    QString writeTo(const QString& path) const;
};

// Its records come on `data` in file order, the terminal one last, each file record once its file is on disk. They
// are emitted from the worker's own threads (the run and its file writers), so connect with the default (auto) or a
// queued connection.
class BackendThread : public RewriteWorker
{
    Q_OBJECT
public:
    BackendThread(DataPtr session, QString aitd, QStringList y_file, QString n_dir, RunKind kind = RunKind::Fresh,
        QObject* parent = nullptr);

    // The token this run checks besides `flag`.
    StopToken stopToken() const { return token; }

protected:
    void run() override;

private:
    struct Plan;
    struct Taken;
    bool stopRequested() const;
    Plan plan(qint64 began, QString* abortMessage) const;
    Plan planFromJournal(const Journal& journal) const;
    QVariantMap takeUp(const QString& path, const QString& title, Taken* taken, QString* abortMessage);

    QStringList y_file;
    QString n_dir;
    RunKind kind;
    StopToken token;
};

} // namespace piliang
