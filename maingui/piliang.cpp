// piliang (批量): batch rewriting of .txt files through the service.
#include "maingui/piliang.h"

#include "function/ordered_work.h"
#include "function/text_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <functional>
#include <mutex>

namespace piliang {

std::atomic<bool> flag { true };

namespace {

constexpr int kSuccessCode = 200;
constexpr double kFullProgress = 100.0;
// Syncing a file to disk can cost more than a request on a fast link, and file systems commit concurrent
// syncs together: so several writer threads, and a bound on the records waiting for their files.
constexpr size_t kWriterThreads = 16;
constexpr size_t kMaxUnsentRecords = 64;
// The page tells terminal records by their code alone, so a file record must never carry one.
constexpr int kTerminalCodes[] = { kCompletionCode, kStopCode, kAbortCode };

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The reply record when a file record can carry it, else a failure record saying why not. A refusal
// needs no `msg`: its log line shows the code.
QVariantMap replyRecord(const ServiceReply& reply)
{
    const QVariantMap record = rewriteRecord(reply, false);
    const int code = record.value(QStringLiteral("code")).toInt();
    for (const int reserved : kTerminalCodes) {
        if (code == reserved)
            return clientFailureRecord(QStringLiteral("服务器返回了无法识别的状态码%1").arg(code));
    }
    return record;
}

// Writes whole or not at all: an existing file is replaced only by a complete one. `fill` writes the
// contents and returns the error, or empty.
QString writeWhole(const QString& path, const std::function<QString(QSaveFile&)>& fill)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString error = fill(file);
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeBytes(QSaveFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size() ? QString() : file.errorString();
}

// A piece at a time, so that a file too large to hold never is.
QString copyFrom(QSaveFile& file, const QString& sourcePath, const std::function<bool()>& cancelled)
{
    constexpr qint64 kChunkBytes = 1024 * 1024;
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

// Why nothing can be written into the output folder, or empty when it can.
QString outputFolderProblem(const QString& dir)
{
    if (dir.isEmpty())
        return QStringLiteral("未指定输出文件夹，批量转换已中止");
    if (!QFileInfo(dir).isDir())
        return QStringLiteral("输出文件夹“%1”不存在，批量转换已中止").arg(nativePath(dir));
    // Permissions alone do not tell on every platform; a real file does.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".lanbi-write-check-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("输出文件夹“%1”无法写入（%2），批量转换已中止").arg(nativePath(dir), probe.errorString());
    return {};
}

// Outputs carry their sources' names, so writing them into the folder that holds the sources would replace each
// source by its rewrite, and the originals would be gone. Folders are compared as the file system sees them
// (links resolved, case as the platform treats it); the output folder is known to exist by then.
QString sourceFolderProblem(const QStringList& files, const QString& dir)
{
    const QFileInfo output(dir);
    QSet<QString> seen;
    for (const QString& path : files) {
        const QString folder = QFileInfo(path).absolutePath();
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        const QFileInfo sourceFolder(folder);
        if (sourceFolder.exists() && sourceFolder == output)
            return QStringLiteral("输出文件夹“%1”就是原文件所在的文件夹，转换后的文本会覆盖原文件，批量转换已中止")
                .arg(nativePath(dir));
    }
    return {};
}

// Paths as the file system sees them, for telling whether two name one file: links resolved, case folded where
// the file system ignores it. A path is looked at once (is it a link?) and each folder resolved once, so that a run
// of many files costs little before its first request.
class FileKeys
{
public:
    // Empty when the path's folder is missing, or it is a broken link.
    QString key(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isSymLink())
            return folded(info.canonicalFilePath());
        const QString folder = resolvedFolder(info.absolutePath());
        return folder.isEmpty() ? QString() : folded(folder + QLatin1Char('/') + info.fileName());
    }

private:
    QString resolvedFolder(const QString& folder)
    {
        auto found = folders.constFind(folder);
        if (found == folders.constEnd())
            found = folders.insert(folder, QFileInfo(folder).canonicalFilePath());
        return found.value();
    }

    static QString folded(const QString& path)
    {
#ifdef Q_OS_WIN
        // Its file systems ignore case, as Qt's own comparison of paths does there (and only there).
        return path.toCaseFolded();
#else
        return path;
#endif
    }

    QHash<QString, QString> folders;
};

// A run must never write to one of its own sources: not through its output of a file (a link in the output folder),
// and not through a failure copy, whose place is the source's own when the sources are the failure folder's files
// being run again. The files a run writes are named before the first request; the same-folder case has its own
// message above.
QString sourcePathProblem(const QStringList& files, const QString& dir)
{
    FileKeys keys;
    QHash<QString, QString> sources;
    for (const QString& path : files) {
        const QString key = keys.key(path);
        if (!key.isEmpty())
            sources.insert(key, path);
    }
    const QString failureFolder = QDir(dir).filePath(kFailureFolder);
    for (const QString& path : files) {
        const QString title = fileTitle(path);
        for (const QString& target : { QDir(dir).filePath(title), failureFolder + QLatin1Char('/') + title }) {
            const auto source = sources.constFind(keys.key(target));
            if (source == sources.constEnd())
                continue;
            if (QFileInfo(QFileInfo(source.value()).absolutePath()) == QFileInfo(failureFolder))
                return QStringLiteral(
                    "失败文件夹“%1”就是原文件所在的文件夹，转换失败时保存的原文会覆盖原文件，批量转换已中止")
                    .arg(nativePath(failureFolder));
            return QStringLiteral("“%1”就是原文件“%2”，写入时会覆盖原文件，批量转换已中止")
                .arg(nativePath(target), nativePath(source.value()));
        }
    }
    return {};
}

QVariantMap terminalRecord(int code, int file_num)
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("jindu"), kFullProgress },
        { QStringLiteral("file_num"), file_num } };
}

QVariantMap withFileKeys(QVariantMap record, const QVariantMap& from)
{
    for (const QString& key : { QStringLiteral("title"), QStringLiteral("file_num"), QStringLiteral("jindu") })
        record.insert(key, from.value(key));
    return record;
}

// What became of a file once it is on disk: its record, and why it could not be written, if it could not.
struct Written
{
    QVariantMap record;
    QString target;
    QString error;
};

// Path of `title` in the failure folder under `dir`, made on first use; empty (and `abortMessage` set) when it
// cannot be. Writer threads may make it at the same time as the run, so a folder made meanwhile is no failure.
QString failurePath(const QString& dir, const QString& title, QString* abortMessage)
{
    const QString folder = QDir(dir).filePath(kFailureFolder);
    if (!QFileInfo(folder).isDir() && !QDir(dir).mkdir(kFailureFolder) && !QFileInfo(folder).isDir()) {
        *abortMessage = QStringLiteral("无法创建文件夹“%1”，批量转换已中止").arg(nativePath(folder));
        return {};
    }
    return folder + QLatin1Char('/') + title;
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
    if (contents.source) {
        QString problem;
        const QString kept = failurePath(dir, title, &problem);
        if (kept.isEmpty())
            return;
        FileContents text;
        text.text = *contents.source;
        const QString error = text.writeTo(kept);
        message = error.isEmpty()
            ? QStringLiteral("无法写入“%1”（%2），原文已保存到“%3”").arg(target, written->error, kFailureFolder)
            : QStringLiteral("无法写入“%1”（%2），原文也无法保存到“%3”（%4）")
                  .arg(target, written->error, nativePath(kept), error);
    } else if (contents.text) {
        const int code = written->record.value(QStringLiteral("code")).toInt();
        const QString why = code == kClientFailureCode ? written->record.value(QStringLiteral("msg")).toString()
                                                       : QStringLiteral("服务器返回状态码%1").arg(code);
        message = QStringLiteral("%1；原文无法保存到“%2”（%3）").arg(why, target, written->error);
    } else {
        message = QStringLiteral("文件未发送，也无法原样复制到“%1”（%2）").arg(target, written->error);
    }
    written->record = withFileKeys(clientFailureRecord(message), written->record);
    written->error.clear();
}

} // namespace

QString FileContents::writeTo(const QString& path) const
{
    if (!copyOf.isEmpty())
        return writeWhole(path, [this](QSaveFile& file) { return copyFrom(file, copyOf, cancelled); });
    const QByteArray onDisk = text ? toPlatformLineEnds(normalizeLineEnds(*text)).toUtf8() : bytes;
    return writeWhole(path, [&onDisk](QSaveFile& file) { return writeBytes(file, onDisk); });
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
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

BackendThread::BackendThread(DataPtr session, QString aitd, QStringList y_file, QString n_dir, QObject* parent)
    : QThread(parent)
    , session(std::move(session))
    , aitd(std::move(aitd))
    , y_file(std::move(y_file))
    , n_dir(std::move(n_dir))
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

bool BackendThread::stopRequested() const
{
    return !flag.load() || token->load();
}

// One file from reading to its reply. The record says what became of it; the file to write is `target`
// (none when there is nothing to keep). `abortMessage` is set when the failure folder cannot be made.
QVariantMap BackendThread::takeUp(
    const QString& path, const QString& title, QString* target, FileContents* contents, QString* abortMessage)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return clientFailureRecord(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
    const bool oversized = source.size() > kMaxSourceBytes;
    QByteArray bytes;
    std::optional<QString> text;
    if (!oversized) {
        bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return clientFailureRecord(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
        source.close();
        text = decodeSourceFile(bytes);
    }

    QVariantMap record;
    if (text) {
        record = session ? replyRecord(postRewrite(*session, aitd, *text))
                         : clientFailureRecord(QStringLiteral("尚未登录，无法连接服务器"));
        if (record.value(QStringLiteral("code")).toInt() == kSuccessCode) {
            *target = QDir(n_dir).filePath(title);
            contents->text = record.value(QStringLiteral("content")).toString();
            contents->source = *text;
        } else {
            *target = failurePath(n_dir, title, abortMessage);
            contents->text = *text;
        }
    } else if (oversized) {
        // Too large to hold: the writer copies it as it is, a piece at a time.
        record = clientFailureRecord(QStringLiteral("文件过大（大于 %1 MB），未发送，已原样复制到“%2”")
                                         .arg(kMaxSourceBytes / (1024 * 1024))
                                         .arg(kFailureFolder));
        *target = failurePath(n_dir, title, abortMessage);
        contents->copyOf = path;
        // A copy of this size can outlast the close's wait; the close ends the session, and the copy with it
        // (the source stays where it is, and no part of the copy is left).
        contents->cancelled = [session = session] { return session && session->session.aborted(); };
    } else {
        // Text in an unknown encoding is kept as it came, so nothing of it is lost.
        record = clientFailureRecord(
            QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码，未发送，已原样复制到“%1”").arg(kFailureFolder));
        *target = failurePath(n_dir, title, abortMessage);
        contents->bytes = bytes;
    }
    if (!abortMessage->isEmpty())
        return clientFailureRecord(*abortMessage);
    return record;
}

void BackendThread::run()
{
    const double step = kFullProgress / y_file.size();
    double progress = 0;
    int file_num = 0;

    QString abortMessage = outputFolderProblem(n_dir);
    if (abortMessage.isEmpty())
        abortMessage = sourceFolderProblem(y_file, n_dir);
    if (abortMessage.isEmpty())
        abortMessage = sourcePathProblem(y_file, n_dir);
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
        // the next file's request; records still come in file order, each once its file is on disk.
        OrderedWork<Written> writes(kWriterThreads, kMaxUnsentRecords, [&](const Written& written) {
            if (written.error.isEmpty()) {
                emit data(written.record);
                return;
            }
            const QString message
                = QStringLiteral("无法写入“%1”（%2），批量转换已中止").arg(nativePath(written.target), written.error);
            {
                std::lock_guard<std::mutex> guard(failureLock);
                if (writeFailure.isEmpty())
                    writeFailure = message;
            }
            emit data(withFileKeys(clientFailureRecord(message), written.record));
        });
        for (const QString& path : qAsConst(y_file)) {
            if (!abortMessage.isEmpty() || !failure().isEmpty())
                break;
            const QString title = fileTitle(path);
            if (stopRequested()) {
                stopped = true;
                break;
            }
            QString target;
            FileContents contents;
            QVariantMap record = takeUp(path, title, &target, &contents, &abortMessage);
            progress += step;
            ++file_num;
            record.insert(QStringLiteral("title"), title);
            record.insert(QStringLiteral("file_num"), file_num);
            record.insert(QStringLiteral("jindu"), progress);
            if (abortMessage.isEmpty() && !target.isEmpty()) {
                // Keyed by the title, which names both places a file may go: a later file of the same name
                // replaces the earlier one, as it would one after the other.
                writes.add(
                    [this, record, target, title, contents] {
                        Written written { record, target, contents.writeTo(target) };
                        // A copy given up because the program is closing ends the run with it.
                        if (!written.error.isEmpty() && !(contents.cancelled && contents.cancelled()))
                            keepSource(&written, n_dir, title, contents);
                        return written;
                    },
                    title);
            } else {
                writes.addReady({ record, {}, {} });
            }
        }
    }

    if (abortMessage.isEmpty())
        abortMessage = writeFailure;
    if (!abortMessage.isEmpty()) {
        QVariantMap abort = terminalRecord(kAbortCode, file_num);
        abort.insert(QStringLiteral("msg"), abortMessage);
        emit data(abort);
    } else {
        emit data(terminalRecord(stopped ? kStopCode : kCompletionCode, file_num));
    }
}

} // namespace piliang
