// piliang/journal (批量): a batch's journal in its output folder: what became of each file of the run, so that a
// stopped, closed or crashed run can go on where it was, and its failed files can be run again.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace piliang {

struct JournalConnection;

// Beside the outputs, so that it goes where they go; hidden where a leading dot hides a file.
inline const QString kJournalName = QStringLiteral(".lanbi-batch.sqlite");
// Beside the journal: held by the run that writes into the folder, so that a second one keeps out.
inline const QString kLockName = QStringLiteral(".lanbi-batch.lock");

// Pending: to be taken up by the run under way (or the one that crashed); NotStarted: a stopped or ended run never
// reached it.
enum class FileState { Pending, Converted, Failed, Undecodable, TooLarge, NotStarted };
enum class RunState { Running, Stopped, Aborted, Finished };

// What the journal knows of one source file. It holds no text of the file, only what tells whether it changed.
// No file time (fileModified): the file is not there.
constexpr qint64 kNoFileTime = std::numeric_limits<qint64>::min();

struct JournalFile
{
    QString source;
    FileState state = FileState::Pending;
    qint64 size = -1; // bytes, as read; -1 while not read
    qint64 modified = kNoFileTime; // as read (fileModified)
    QByteArray hash; // SHA-256 of the bytes read; empty when they were not read whole (too large)
    QString reason; // why it was not converted
    QString output; // what was written for it, relative to the output folder: "a.txt", "转换失败文件/a.txt", or none
    qint64 time = 0; // ms since the epoch of its last change
};

struct Journal
{
    QString channel;
    QString outputFolder;
    RunState state = RunState::Running;
    // The output folder's own clock (fileModified) when the latest run began: whatever that run wrote is at least
    // this new.
    qint64 began = kNoFileTime;
    QVector<JournalFile> files; // in the run's order
};

// The journal in `dir`, read on the calling thread (a connection of its own, closed again). Only a file of its own
// is read: a link there, or anything else that is not a file, is no journal.
struct JournalRead
{
    bool exists = false;
    QString error; // why an existing journal cannot be read; empty when it was
    Journal journal;

    bool usable() const { return exists && error.isEmpty(); }
    // Unfinished: stopped, aborted, or left running by a program that was closed or crashed.
    bool unfinished() const { return usable() && journal.state != RunState::Finished; }
    int count(FileState state) const;
    // Failed, undecodable or too large: the files a retry takes up again.
    int failedCount() const;
};
JournalRead readJournal(const QString& dir);

bool isFailure(FileState state);

// Writes a journal from a thread of its own, in the order the calls came: the run's threads hand it their updates
// and go on, and it puts together what came meanwhile into one transaction, so that a run of many files pays
// neither a commit nor a wake-up a file. What was handed over is in the journal at most a moment later; a run
// that crashes meanwhile loses the last marks, and the outputs they stood for are told by their times (below).
class JournalWriter
{
public:
    // Opens (or makes) the journal in `dir` and waits until it is open; error() says why it is not.
    explicit JournalWriter(const QString& dir);
    // Writes what is still queued, leaves the file so that it can be read where it can no longer be written, closes.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Why the journal cannot be opened or written; empty while it can.
    QString error() const;
    // The error, the first time it is asked for after it came; empty otherwise.
    QString takeNewError();

    // A new run of `journal`'s files replaces whatever the journal held; its files are pending.
    void replace(const Journal& journal);
    // The run goes on: its settings and clock as given, and the files at `positions` (0-based) pending.
    void reopen(const QString& channel, const QString& outputFolder, qint64 began, const QVector<int>& positions);
    // What became of the file at `position`.
    void record(int position, const JournalFile& file);
    // The run ended so; the files still pending were never reached.
    void end(RunState state);
    // Waits until everything handed over so far is in the journal (or has failed).
    void flush();

private:
    using Step = std::function<QString(JournalConnection&)>; // returns the error, or empty
    void add(Step step, bool soon);
    void serve(const QString& path);

    mutable std::mutex lock;
    std::condition_variable wake; // steps came that should not wait, or the writer closes
    std::condition_variable done; // the writer opened, or applied steps
    std::deque<Step> steps;
    quint64 added = 0; // steps handed over
    quint64 applied = 0; // steps written (or dropped after an error)
    bool opened = false;
    bool soon = false;
    bool closing = false;
    QString problem;
    bool problemTaken = false;
    std::thread thread;
};

} // namespace piliang
