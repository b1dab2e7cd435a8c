// piliang (批量): batch rewriting of .txt files through the service.
#include "maingui/piliang/piliang.h"

#include "function/file_place.h"
#include "function/ordered_work.h"
#include "function/text_util.h"
#include "function/whole_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace piliang {

std::atomic<bool> flag { true };

namespace {

constexpr int kSuccessCode = 200;
constexpr double kFullProgress = 100.0;
// Syncing a file to disk can cost more than a request on a fast link, and file systems commit concurrent
// syncs together: so several writer threads, and a bound on the records waiting for their files.
constexpr size_t kWriterThreads = 16;
constexpr size_t kMaxUnsentRecords = 64;
// The page tells terminal records, notices and files done before by their code alone, so a file record must never
// carry one of theirs.
constexpr int kReservedCodes[] = { kCompletionCode, kStopCode, kAbortCode, kNoticeCode, kDoneBeforeCode };
// A lock file holds a process id, a program and a host name, each a short line, and an old one is read before it is
// taken over: anything longer was put there by someone else.
constexpr qint64 kMaxLockBytes = 4096;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A rewrite's record when a file record can carry it, else a failure record saying why not. A refusal
// needs no `msg`: its log line shows the code.
QVariantMap replyRecord(const QVariantMap& record)
{
    const int code = record.value(QStringLiteral("code")).toInt();
    for (const int reserved : kReservedCodes) {
        if (code == reserved)
            return clientFailureRecord(QStringLiteral("服务器返回了无法识别的状态码%1").arg(code));
    }
    return record;
}

// A piece at a time, so that a file too large to hold never is.
QString copyFrom(QSaveFile& file, const QString& sourcePath, const std::function<bool()>& cancelled)
{
    constexpr qint64 kChunkBytes = 1024 * 1024;
    if (!QFileInfo(sourcePath).isFile())
        return kNotARegularFile;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    while (!source.atEnd()) {
        if (cancelled && cancelled())
            return QStringLiteral("程序正在关闭，复制已取消");
        const QByteArray chunk = source.read(kChunkBytes);
        if (source.error() != QFileDevice::NoError)
            return source.errorString();
        if (chunk.isEmpty())
            break;
        if (file.write(chunk) != chunk.size())
            return file.errorString();
    }
    return {};
}

// Why nothing can be written into the output folder, or empty when it can; `began` is then the folder's own clock
// (its file system's time) at this moment, older than any file the run will write there.
QString outputFolderProblem(const QString& dir, qint64* began)
{
    if (dir.isEmpty())
        return QStringLiteral("未指定输出文件夹，批量转换已中止");
    if (!QFileInfo(dir).isDir())
        return QStringLiteral("输出文件夹“%1”不存在，批量转换已中止").arg(nativePath(dir));
    // Permissions alone do not tell on every platform; a real file does.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".lanbi-write-check-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("输出文件夹“%1”无法写入（%2），批量转换已中止").arg(nativePath(dir), probe.errorString());
    *began = fileModified(probe.fileName());
    return {};
}

// Outputs carry their sources' names, so writing them into the folder that holds the sources would replace each
// source by its rewrite, and the originals would be gone. Folders are compared as the file system tells them apart,
// so that a second path to the same folder (a link, a mount of it elsewhere) is found too; the output folder is
// known to exist by then.
QString sourceFolderProblem(const QStringList& files, const QString& dir)
{
    const std::optional<FileId> output = fileId(dir);
    QSet<QString> seen;
    for (const QString& path : files) {
        const QString folder = QFileInfo(path).absolutePath();
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        if (output && fileId(folder) == output)
            return QStringLiteral("输出文件夹“%1”就是原文件所在的文件夹，转换后的文本会覆盖原文件，批量转换已中止")
                .arg(nativePath(dir));
    }
    return {};
}

// A run must never write to one of its own sources: not through its output of a file (a link in the output folder),
// and not through a failure copy, whose place is the source's own when the sources are the failure folder's files
// being run again. The files a run writes are named before the first request; the same-folder case has its own
// message above.
QString sourcePathProblem(const QStringList& files, const QString& dir)
{
    QHash<FileId, QString> sources;
    for (const QString& path : files) {
        if (const std::optional<FileId> id = fileId(path))
            sources.insert(*id, path);
    }
    const QString failureFolder = QDir(dir).filePath(kFailureFolder);
    const std::optional<FileId> failureFolderId = fileId(failureFolder);
    for (const QString& path : files) {
        const QString title = fileTitle(path);
        for (const QString& target : { QDir(dir).filePath(title), failureFolder + QLatin1Char('/') + title }) {
            const std::optional<FileId> id = fileId(target);
            const auto source = id ? sources.constFind(*id) : sources.constEnd();
            if (source == sources.constEnd())
                continue;
            if (failureFolderId && fileId(QFileInfo(source.value()).absolutePath()) == failureFolderId)
                return QStringLiteral(
                    "失败文件夹“%1”就是原文件所在的文件夹，转换失败时保存的原文会覆盖原文件，批量转换已中止")
                    .arg(nativePath(failureFolder));
            return QStringLiteral("“%1”就是原文件“%2”，写入时会覆盖原文件，批量转换已中止")
                .arg(nativePath(target), nativePath(source.value()));
        }
    }
    return {};
}

// One run at a time writes into a folder: two would write their marks into one journal and each take the other's
// outputs for its own. The lock is a file beside the journal, taken over once the program that held it is gone;
// something else at its name (a link, a pipe, a file too long to be a lock) was put there by someone else, and gives
// way first, since taking the lock over reads it. Nothing, and `abortMessage` set, when the folder cannot be had.
std::unique_ptr<QLockFile> lockOutputFolder(const QString& dir, QString* abortMessage)
{
    const QString path = QDir(dir).filePath(kLockName);
    const QFileInfo info(path);
    if (isLink(info) || (info.exists() && (!info.isFile() || info.size() > kMaxLockBytes)))
        removeEntry(path);
    auto lock = std::make_unique<QLockFile>(path);
    // Held for as long as a run lasts: only a lock whose program is gone is stale, never an old one.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    *abortMessage = lock->error() == QLockFile::LockFailedError
        ? kFolderInUse
        : QStringLiteral("无法锁定输出文件夹“%1”，批量转换已中止").arg(nativePath(dir));
    return nullptr;
}

QVariantMap terminalRecord(int code, int file_num)
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("jindu"), kFullProgress },
        { QStringLiteral("file_num"), file_num } };
}

QVariantMap noticeRecord(const QString& message)
{
    return { { QStringLiteral("code"), kNoticeCode }, { QStringLiteral("msg"), message } };
}

QVariantMap withFileKeys(QVariantMap record, const QVariantMap& from)
{
    for (const QString& key : { QStringLiteral("title"), QStringLiteral("file_num"), QStringLiteral("jindu") })
        record.insert(key, from.value(key));
    return record;
}

// The notices of a journal that cannot be kept: the run goes on without it, and says so once.
const QString kJournalUnusable = QStringLiteral("任务记录无法使用（%1），本次转换中断后不能继续");
const QString kJournalUnreadable = QStringLiteral("任务记录无法读取（%1），本次从头转换");

// A file's copy in the failure folder, relative to the output folder.
QString failureName(const QString& title)
{
    return kFailureFolder + QLatin1Char('/') + title;
}

// Why a file's record is not a rewrite, in the words of its log line.
QString failureReason(const QVariantMap& record)
{
    const int code = record.value(QStringLiteral("code")).toInt();
    return code == kClientFailureCode ? record.value(QStringLiteral("msg")).toString()
                                      : QStringLiteral("服务器返回状态码%1").arg(code);
}

// A source of nothing but white space (a leading byte-order mark included) has nothing to rewrite.
bool holdsNoText(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar::ByteOrderMark)
            return false;
    }
    return true;
}

// A source as it is now, read whole: what tells whether it changed; nothing when it cannot be read, or is too large
// to have been converted.
std::optional<JournalFile> currentSource(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxSourceBytes)
        return std::nullopt;
    JournalFile file;
    file.source = path;
    file.modified = fileModified(path);
    const QByteArray bytes = source.read(kMaxSourceBytes + 1);
    if (source.error() != QFileDevice::NoError || bytes.size() > kMaxSourceBytes)
        return std::nullopt;
    file.size = bytes.size();
    file.hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return file;
}

// A run writes its outputs as files of the folder's own: a link at an output's place was put there by someone else,
// and what it points at is no output of any run.
bool isOutput(const QFileInfo& output)
{
    return output.isFile() && !isLink(output);
}

// One file of a run, and what the journal said of it at the start.
struct PlannedFile
{
    QString path;
    int position = 0; // in the journal
    bool doneBefore = false; // converted by an earlier run: counted and shown, not taken up
    bool dropFailureCopy = false; // its copy in the failure folder goes once its output is committed
};

// What became of a file once it is on disk: its record, why it could not be written (if it could not), and what
// the journal keeps of it.
struct Written
{
    QVariantMap record;
    QString target;
    QString error;
    int position = -1; // in the journal; -1 for a file it does not hear of
    JournalFile file;
};

// Path of `title` in the failure folder under `dir`, made on first use; empty (and `abortMessage` set) when it
// cannot be. Writer threads may make it at the same time as the run, so a folder made meanwhile is no failure.
QString failurePath(const QString& dir, const QString& title, QString* abortMessage)
{
    const QString folder = QDir(dir).filePath(kFailureFolder);
    // A link there was taken away at the run's start (replaceFailureFolderLink); one now was put there since.
    if (isLink(QFileInfo(folder))) {
        *abortMessage = QStringLiteral("失败文件夹“%1”是一个链接，批量转换已中止").arg(nativePath(folder));
        return {};
    }
    if (!QFileInfo(folder).isDir() && !QDir(dir).mkdir(kFailureFolder) && !QFileInfo(folder).isDir()) {
        *abortMessage = QStringLiteral("无法创建文件夹“%1”，批量转换已中止").arg(nativePath(folder));
        return {};
    }
    return folder + QLatin1Char('/') + title;
}

// The failure folder is the output folder's own: a link at its name would take the copies of the sources where it
// points. It gives way to a folder of the output folder's own, made when first needed.
void replaceFailureFolderLink(const QString& dir)
{
    const QString folder = QDir(dir).filePath(kFailureFolder);
    if (isLink(QFileInfo(folder)))
        removeEntry(folder);
}

// A file that alone cannot be written (a locked or read-only file, a folder of that name) costs only that file,
// and the run goes on: an output that refuses its text sends the source where the sources of all files that did
// not make it go, and a copy that the failure folder refuses in turn is said so in the file's line, never claimed
// as kept (the source itself stays where it was). Only a failure folder that cannot be made leaves `written` its
// error, which ends the run: every later failure would meet it too.
void keepSource(Written* written, const QString& dir, const QString& title, const FileContents& contents)
{
    const QString target = nativePath(written->target);
    QString message;
    written->file.output.clear();
    if (contents.source) {
        QString problem;
        const QString kept = failurePath(dir, title, &problem);
        if (kept.isEmpty())
            return;
        FileContents text;
        text.text = *contents.source;
        const QString error = text.writeTo(kept);
        if (error.isEmpty())
            written->file.output = failureName(title);
        message = error.isEmpty()
            ? QStringLiteral("无法写入“%1”（%2），原文已保存到“%3”").arg(target, written->error, kFailureFolder)
            : QStringLiteral("无法写入“%1”（%2），原文也无法保存到“%3”（%4）")
                  .arg(target, written->error, nativePath(kept), error);
    } else if (contents.text) {
        message = QStringLiteral("%1；原文无法保存到“%2”（%3）")
                      .arg(failureReason(written->record), target, written->error);
    } else {
        message = QStringLiteral("文件未发送，也无法原样复制到“%1”（%2）").arg(target, written->error);
    }
    written->record = withFileKeys(clientFailureRecord(message), written->record);
    written->error.clear();
}

} // namespace

// A run's files: the selection, or the journal's; and what the journal is told before the first request.
struct BackendThread::Plan
{
    QVector<PlannedFile> files;
    // True: the journal is replaced by `journal`; else the run goes on in it, its files at `pending` taken up again.
    bool fresh = true;
    Journal journal;
    QVector<int> pending;
    // Files whose outputs an earlier run committed without the journal hearing of it (it was killed first).
    QVector<QPair<int, JournalFile>> adopted;
    QStringList staleCopies; // their copies in the failure folder
    QString notice;
    // A retry leaves files that no run reached: the run stays unfinished.
    bool unreachedLeft = false;
};

// One file as takeUp leaves it: the file to write (none when there is nothing to keep) and its contents, what the
// file becomes once they are written, and what the journal keeps of it.
struct BackendThread::Taken
{
    QString target;
    FileContents contents;
    FileState state = FileState::Failed;
    JournalFile file;
    QByteArray bytes; // as read, for the journal's hash
};

QString FileContents::writeTo(const QString& path) const
{
    if (!copyOf.isEmpty())
        return writeWhole(path, [this](QSaveFile& file) { return copyFrom(file, copyOf, cancelled); });
    const QByteArray onDisk = text ? toPlatformLineEnds(normalizeLineEnds(*text)).toUtf8() : bytes;
    return writeWhole(path, onDisk);
}

std::optional<QString> decodeSourceFile(const QByteArray& bytes)
{
    std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text)
        text = decodeStrictGbk(bytes);
    if (!text)
        return std::nullopt;
    return normalizeLineEnds(*text);
}

QString fileTitle(const QString& path)
{
#ifdef Q_OS_WIN
    const int end = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const int end = path.lastIndexOf(QLatin1Char('/'));
#endif
    return path.mid(end + 1);
}

bool outputFolderInUse(const QString& dir)
{
    QString problem;
    return !lockOutputFolder(dir, &problem) && problem == kFolderInUse;
}

QString journalMismatch(const Journal& journal, const QStringList& chosen, const QString& dir)
{
    // As the file system tells folders apart: the folder may have been named another way then.
    const std::optional<FileId> recorded = fileId(journal.outputFolder);
    if (!recorded || recorded != fileId(dir))
        return QStringLiteral("记录的输出文件夹不是本文件夹");
    // Each by its name as the user gave it: a name of the journal's spelled another way (through a link, or "..")
    // may lead elsewhere.
    QStringList named;
    for (const JournalFile& file : journal.files)
        named << file.source;
    QStringList given = chosen;
    named.sort();
    given.sort();
    if (named != given)
        return QStringLiteral("记录中的文件与所选的转换文件不同");
    return {};
}

qint64 fileModified(const QString& path)
{
    std::error_code error;
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(fileSystemPath(path), error);
    if (error)
        return kNoFileTime;
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

BackendThread::BackendThread(
    DataPtr session, QString aitd, QStringList y_file, QString n_dir, RunKind kind, QObject* parent)
    : RewriteWorker(std::move(session), std::move(aitd), parent)
    , y_file(std::move(y_file))
    , n_dir(std::move(n_dir))
    , kind(kind)
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

bool BackendThread::stopRequested() const
{
    return !flag.load() || token->load();
}

BackendThread::Plan BackendThread::plan(qint64 began, QString* abortMessage) const
{
    Plan fresh;
    fresh.journal = { aitd, n_dir, RunState::Running, began, {} };
    for (int position = 0; position < y_file.size(); ++position) {
        fresh.files.append({ y_file.at(position), position });
        JournalFile file;
        file.source = y_file.at(position);
        fresh.journal.files.append(file);
    }
    if (kind == RunKind::Fresh)
        return fresh;
    const JournalRead read = readJournal(n_dir);
    const QString mismatch = read.usable() ? journalMismatch(read.journal, y_file, n_dir) : QString();
    if (!read.usable() || !mismatch.isEmpty()) {
        if (kind == RunKind::RetryFailed) {
            if (!mismatch.isEmpty())
                *abortMessage = kJournalNotThisRetry.arg(mismatch);
            else
                *abortMessage = read.exists
                    ? QStringLiteral("任务记录无法使用（%1），无法重试失败的文件").arg(read.error)
                    : QStringLiteral("输出文件夹中没有任务记录，无法重试失败的文件");
            return {};
        }
        if (!mismatch.isEmpty())
            fresh.notice = kJournalNotThisRun.arg(mismatch);
        else if (read.exists)
            fresh.notice = kJournalUnreadable.arg(read.error);
        return fresh;
    }
    Plan resumed = planFromJournal(read.journal);
    if (kind == RunKind::RetryFailed && resumed.files.isEmpty())
        *abortMessage = QStringLiteral("没有需要重试的失败文件");
    return resumed;
}

// A file counts as converted before when the journal says so, its output is still there and its source is as it
// was (size, time and bytes); and also when the journal did not hear of it but its output is one the latest run
// committed: newer than that run's start, of a source no newer than it, under a name no other file of the run has.
// A temporary file of an output never is one: it has another name.
BackendThread::Plan BackendThread::planFromJournal(const Journal& journal) const
{
    Plan plan;
    plan.fresh = false;
    QHash<QString, int> titles;
    for (const JournalFile& file : journal.files)
        ++titles[fileTitle(file.source)];
    for (int position = 0; position < journal.files.size(); ++position) {
        const JournalFile& row = journal.files.at(position);
        if (kind == RunKind::RetryFailed && !isFailure(row.state)) {
            plan.unreachedLeft
                = plan.unreachedLeft || row.state == FileState::Pending || row.state == FileState::NotStarted;
            continue;
        }
        const QString title = fileTitle(row.source);
        PlannedFile planned { row.source, position, false, row.output == failureName(title) };
        const QFileInfo source(row.source);
        if (row.state == FileState::Converted) {
            // An output is the file of its source's name in this folder, whatever else a row may say.
            const QFileInfo output(QDir(n_dir).filePath(title));
            if (row.output == title && isOutput(output) && source.size() == row.size
                && fileModified(row.source) == row.modified) {
                const std::optional<JournalFile> now = currentSource(row.source);
                planned.doneBefore
                    = now && now->size == row.size && now->modified == row.modified && now->hash == row.hash;
            }
        } else if (titles.value(title) == 1 && journal.began != kNoFileTime) {
            const QFileInfo output(QDir(n_dir).filePath(title));
            if (isOutput(output) && fileModified(output.filePath()) >= journal.began && source.isFile()
                && fileModified(row.source) <= journal.began) {
                if (std::optional<JournalFile> converted = currentSource(row.source)) {
                    converted->state = FileState::Converted;
                    converted->output = title;
                    converted->time = QDateTime::currentMSecsSinceEpoch();
                    plan.adopted.append({ position, *converted });
                    if (planned.dropFailureCopy)
                        plan.staleCopies << QDir(n_dir).filePath(failureName(title));
                    planned.doneBefore = true;
                }
            }
        }
        if (!planned.doneBefore)
            plan.pending.append(position);
        plan.files.append(planned);
    }
    return plan;
}

// One file from reading to its reply. The record says what became of it; `taken` what to write for it (no target
// when there is nothing to keep). `abortMessage` is set when the failure folder cannot be made.
QVariantMap BackendThread::takeUp(const QString& path, const QString& title, Taken* taken, QString* abortMessage)
{
    // Only a file's own bytes are taken up: a named pipe would hold the run past its stop and the window's close,
    // and a device (its size 0) would pass the size bound and never end. A file that is gone is left to the
    // opening, which says so.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return clientFailureRecord(kNotARegularFile);
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return clientFailureRecord(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
    taken->file.size = source.size();
    bool oversized = source.size() > kMaxSourceBytes;
    std::optional<QString> text;
    if (!oversized) {
        // Bounded: a file may grow while it is read.
        taken->bytes = source.read(kMaxSourceBytes + 1);
        if (source.error() != QFileDevice::NoError)
            return clientFailureRecord(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
        source.close();
        taken->file.size = taken->bytes.size();
        oversized = taken->bytes.size() > kMaxSourceBytes;
        if (oversized)
            taken->bytes = QByteArray();
        else
            text = decodeSourceFile(taken->bytes);
    }

    QVariantMap record;
    FileContents* contents = &taken->contents;
    if (text && holdsNoText(*text)) {
        // Nothing the service could rewrite: not sent, and kept with the failures as it came.
        record = clientFailureRecord(kEmptySource);
        taken->target = failurePath(n_dir, title, abortMessage);
        contents->bytes = taken->bytes;
    } else if (text) {
        record = replyRecord(rewrite(*text, false));
        if (record.value(QStringLiteral("code")).toInt() == kSuccessCode) {
            taken->target = QDir(n_dir).filePath(title);
            taken->state = FileState::Converted;
            contents->text = record.value(QStringLiteral("content")).toString();
            contents->source = *text;
        } else {
            taken->target = failurePath(n_dir, title, abortMessage);
            contents->text = *text;
        }
    } else if (oversized) {
        // Too large to hold: the writer copies it as it is, a piece at a time.
        record = clientFailureRecord(QStringLiteral("文件过大（大于 %1 MB），未发送，已原样复制到“%2”")
                                         .arg(kMaxSourceBytes / (1024 * 1024))
                                         .arg(kFailureFolder));
        taken->target = failurePath(n_dir, title, abortMessage);
        taken->state = FileState::TooLarge;
        contents->copyOf = path;
        // A copy of this size can outlast the close's wait; the close ends the session, and the copy with it
        // (the source stays where it is, and no part of the copy is left).
        contents->cancelled = [session = session] { return session && session->session.aborted(); };
    } else {
        // Text in an unknown encoding is kept as it came, so nothing of it is lost.
        record = clientFailureRecord(
            QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码，未发送，已原样复制到“%1”").arg(kFailureFolder));
        taken->target = failurePath(n_dir, title, abortMessage);
        taken->state = FileState::Undecodable;
        contents->bytes = taken->bytes;
    }
    if (!abortMessage->isEmpty())
        return clientFailureRecord(*abortMessage);
    return record;
}

void BackendThread::run()
{
    qint64 began = 0;
    QString abortMessage = outputFolderProblem(n_dir, &began);
    // Taken before the journal is looked at, and held until it is at rest (it is let go after the journal's end).
    std::unique_ptr<QLockFile> folderLock;
    if (abortMessage.isEmpty())
        folderLock = lockOutputFolder(n_dir, &abortMessage);
    Plan plan;
    if (abortMessage.isEmpty())
        plan = this->plan(began, &abortMessage);
    QStringList takenUp;
    for (const PlannedFile& planned : qAsConst(plan.files)) {
        if (!planned.doneBefore)
            takenUp << planned.path;
    }
    if (abortMessage.isEmpty())
        abortMessage = sourceFolderProblem(takenUp, n_dir);
    if (abortMessage.isEmpty())
        abortMessage = sourcePathProblem(takenUp, n_dir);
    if (abortMessage.isEmpty())
        replaceFailureFolderLink(n_dir);

    // The journal is told of the run before its first request; a journal that cannot be kept costs no file.
    std::unique_ptr<JournalWriter> journal;
    QString notice = plan.notice;
    if (abortMessage.isEmpty()) {
        const bool replacing = plan.fresh && QFileInfo::exists(QDir(n_dir).filePath(kJournalName));
        journal = std::make_unique<JournalWriter>(n_dir);
        if (!journal->error().isEmpty()) {
            notice = kJournalUnusable.arg(journal->takeNewError());
            journal.reset();
        } else {
            if (plan.fresh)
                journal->replace(plan.journal);
            else
                journal->reopen(aitd, n_dir, began, kind == RunKind::Resume ? plan.pending : QVector<int>());
            for (const auto& [position, file] : qAsConst(plan.adopted))
                journal->record(position, file);
            // An earlier run's files must be gone before this run writes anything: an output of this run must never
            // pass for one of theirs. A run that goes on may write at once: what it writes is the journal's anyway.
            if (replacing)
                journal->flush();
        }
    }
    // Outputs found committed after all: their failure copies go now.
    if (abortMessage.isEmpty()) {
        for (const QString& copy : qAsConst(plan.staleCopies))
            QFile::remove(copy);
    }
    if (!notice.isEmpty())
        emit data(noticeRecord(notice));
    // Said once, before the next record, when the journal could not be written during the run.
    const auto journalLost = [this, &journal] {
        const QString error = journal ? journal->takeNewError() : QString();
        if (!error.isEmpty())
            emit data(noticeRecord(kJournalUnusable.arg(error)));
    };

    const double step = kFullProgress / std::max(1, int(plan.files.size()));
    double progress = 0;
    int file_num = 0;
    bool stopped = false;
    // The first file, in file order, that could be neither written nor kept: the run goes no further then.
    std::mutex failureLock;
    QString writeFailure;
    const auto failure = [&failureLock, &writeFailure] {
        std::lock_guard<std::mutex> guard(failureLock);
        return writeFailure;
    };
    {
        // Files are written, and their records sent, on threads of their own, so that one file's sync overlaps
        // the next file's request; records still come in file order, each once its file is on disk, and the
        // journal hears of each file as its record goes.
        OrderedWork<Written> writes(kWriterThreads, kMaxUnsentRecords, [&](const Written& written) {
            journalLost();
            QVariantMap record = written.record;
            JournalFile file = written.file;
            if (!written.error.isEmpty()) {
                const QString message = QStringLiteral("无法写入“%1”（%2），批量转换已中止")
                                            .arg(nativePath(written.target), written.error);
                {
                    std::lock_guard<std::mutex> guard(failureLock);
                    if (writeFailure.isEmpty())
                        writeFailure = message;
                }
                record = withFileKeys(clientFailureRecord(message), written.record);
                file.state = FileState::Failed;
                file.reason = message;
                file.output.clear();
            }
            if (journal && written.position >= 0) {
                file.time = QDateTime::currentMSecsSinceEpoch();
                journal->record(written.position, file);
            }
            record.insert(kKeptKey, file.output == failureName(fileTitle(file.source)));
            emit data(record);
        });
        for (const PlannedFile& planned : qAsConst(plan.files)) {
            if (!abortMessage.isEmpty() || !failure().isEmpty())
                break;
            const QString title = fileTitle(planned.path);
            if (planned.doneBefore) {
                progress += step;
                ++file_num;
                const QVariantMap record { { QStringLiteral("code"), kDoneBeforeCode },
                    { QStringLiteral("title"), title }, { QStringLiteral("file_num"), file_num },
                    { QStringLiteral("jindu"), progress } };
                writes.addReady({ record, {}, {}, -1, {} });
                continue;
            }
            if (stopRequested()) {
                stopped = true;
                break;
            }
            Taken taken;
            taken.file.source = planned.path;
            QVariantMap record = takeUp(planned.path, title, &taken, &abortMessage);
            progress += step;
            ++file_num;
            record.insert(QStringLiteral("title"), title);
            record.insert(QStringLiteral("file_num"), file_num);
            record.insert(QStringLiteral("jindu"), progress);
            if (abortMessage.isEmpty() && !taken.target.isEmpty()) {
                // Keyed by the title, which names both places a file may go: a later file of the same name
                // replaces the earlier one, as it would one after the other.
                writes.add(
                    [this, record, title, planned, taken] {
                        const FileContents& contents = taken.contents;
                        Written written { record, taken.target, contents.writeTo(taken.target), planned.position,
                            taken.file };
                        JournalFile& file = written.file;
                        // Off the run's way: a time read after the bytes is no older than they are, and a source
                        // changed meanwhile has bytes that differ from the hash, so it is taken up again later.
                        file.modified = fileModified(planned.path);
                        if (!taken.bytes.isNull())
                            file.hash = QCryptographicHash::hash(taken.bytes, QCryptographicHash::Sha256);
                        // A copy given up because the program is closing ends the run with it.
                        if (!written.error.isEmpty() && !(contents.cancelled && contents.cancelled()))
                            keepSource(&written, n_dir, title, contents);
                        else if (written.error.isEmpty())
                            file.output = contents.source ? title : failureName(title);
                        const bool converted = written.error.isEmpty()
                            && written.record.value(QStringLiteral("code")).toInt() == kSuccessCode;
                        file.state
                            = taken.state == FileState::Converted && !converted ? FileState::Failed : taken.state;
                        if (file.state != FileState::Converted)
                            file.reason = failureReason(written.record);
                        else if (planned.dropFailureCopy)
                            QFile::remove(QDir(n_dir).filePath(failureName(title)));
                        return written;
                    },
                    // Two names that differ only in case are one file where the file system ignores case.
                    title.toCaseFolded());
            } else {
                JournalFile file = taken.file;
                file.state = taken.state;
                file.reason = failureReason(record);
                writes.addReady({ record, {}, {}, planned.position, file });
            }
        }
    }

    if (abortMessage.isEmpty())
        abortMessage = writeFailure;
    journalLost();
    RunState end = RunState::Finished;
    if (!abortMessage.isEmpty()) {
        end = RunState::Aborted;
        QVariantMap abort = terminalRecord(kAbortCode, file_num);
        abort.insert(QStringLiteral("msg"), abortMessage);
        emit data(abort);
    } else {
        if (stopped || plan.unreachedLeft)
            end = RunState::Stopped;
        emit data(terminalRecord(stopped ? kStopCode : kCompletionCode, file_num));
    }
    // After the terminal record: the page need not wait for the journal to be at rest. The thread ends only then.
    if (journal)
        journal->end(end);
}

} // namespace piliang
