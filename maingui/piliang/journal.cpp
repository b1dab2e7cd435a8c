// piliang/journal (批量): a batch's journal in its output folder: what became of each file of the run, so that a
// stopped, closed or crashed run can go on where it was, and its failed files can be run again.
#include "maingui/piliang/journal.h"

#include "function/file_place.h"
#include "function/kept_data.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <optional>
#include <utility>

namespace piliang {

struct JournalConnection
{
    QSqlDatabase db;
    QSqlQuery recordFile;
};

namespace {

constexpr int kFormat = 1;
// How long the updates of a run wait to be written together: a crash loses at most these last marks.
constexpr std::chrono::milliseconds kBatchInterval { 20 };

const QStringList kSchema = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS run (id INTEGER PRIMARY KEY CHECK (id = 1), channel TEXT NOT NULL, "
                   "output_folder TEXT NOT NULL, state TEXT NOT NULL, began INTEGER NOT NULL, "
                   "updated INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS files (position INTEGER PRIMARY KEY, source TEXT NOT NULL, "
                   "state TEXT NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, hash BLOB, "
                   "reason TEXT NOT NULL, output TEXT NOT NULL, time INTEGER NOT NULL)"),
};

const std::pair<FileState, const char*> kFileStates[] = {
    { FileState::Pending, "pending" },
    { FileState::Converted, "converted" },
    { FileState::Failed, "failed" },
    { FileState::Undecodable, "undecodable" },
    { FileState::TooLarge, "too large" },
    { FileState::NotStarted, "not started" },
};
const std::pair<RunState, const char*> kRunStates[] = {
    { RunState::Running, "running" },
    { RunState::Stopped, "stopped" },
    { RunState::Aborted, "aborted" },
    { RunState::Finished, "finished" },
};

template <typename State, size_t N> QString nameOf(State state, const std::pair<State, const char*> (&names)[N])
{
    for (const auto& [value, name] : names) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return {};
}

// A name the journal does not know reads as the first state (pending, running): such a file is taken up again.
template <typename State, size_t N> State stateOf(const QString& text, const std::pair<State, const char*> (&names)[N])
{
    for (const auto& [value, name] : names) {
        if (text == QLatin1String(name))
            return value;
    }
    return names[0].first;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Texts the journal keeps are never NULL, not even empty ones.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString journalPath(const QString& dir)
{
    return QDir(dir).filePath(kJournalName);
}

QString notAFile(const QString& path)
{
    return QStringLiteral("“%1”不是文件").arg(QDir::toNativeSeparators(path));
}

// SQLite opens the journal and the files it keeps beside it through whatever stands at their names: a link planted
// there would have it write where the link points, and a named pipe or a device would hold it or feed it without
// end. To write, a link gives way (the journal belongs to the folder); to read, it is no journal. Anything else that
// is not a file leaves the journal unusable. Returns the error, or empty.
QString journalPlaceProblem(const QString& path, bool clearLinks)
{
    for (const QString& suffix :
        { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") }) {
        const QString name = path + suffix;
        const QFileInfo info(name);
        if (isLink(info)) {
            if (!clearLinks)
                return notAFile(name);
            if (const QString error = removeEntry(name); !error.isEmpty())
                return QStringLiteral("无法删除链接“%1”（%2）").arg(QDir::toNativeSeparators(name), error);
        } else if (info.exists() && !info.isFile()) {
            return notAFile(name);
        }
    }
    return {};
}

QString failureOf(const QSqlQuery& query)
{
    return query.lastError().text();
}

QString exec(QSqlQuery& query)
{
    return query.exec() ? QString() : failureOf(query);
}

QString exec(JournalConnection& connection, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery query(connection.db);
    if (!query.prepare(statement))
        return failureOf(query);
    for (const QVariant& value : values)
        query.addBindValue(value);
    return exec(query);
}

// The journal's format: 0 for a new file, kFormat for a journal, nothing for a database of another kind (which is
// then neither taken for a journal nor changed). Looking writes nothing.
std::optional<int> formatOf(JournalConnection& connection, QString* error)
{
    QSqlQuery query(connection.db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = failureOf(query);
        return std::nullopt;
    }
    const int format = query.value(0).toInt();
    if (format == 0) {
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next()) {
            *error = failureOf(query);
            return std::nullopt;
        }
        if (query.value(0).toInt() == 0)
            return 0;
    } else if (format == kFormat) {
        return kFormat;
    }
    *error = QStringLiteral("任务记录的格式无法识别");
    return std::nullopt;
}

// The tables of a new journal, in one transaction.
QString makeForm(JournalConnection& connection)
{
    if (!connection.db.transaction())
        return connection.db.lastError().text();
    QStringList statements = kSchema;
    statements << QStringLiteral("PRAGMA user_version = %1").arg(kFormat);
    for (const QString& statement : qAsConst(statements)) {
        if (const QString error = exec(connection, statement); !error.isEmpty()) {
            connection.db.rollback();
            return error;
        }
    }
    return connection.db.commit() ? QString() : connection.db.lastError().text();
}

} // namespace

int JournalRead::count(FileState state) const
{
    int n = 0;
    for (const JournalFile& file : journal.files)
        n += file.state == state ? 1 : 0;
    return n;
}

int JournalRead::failedCount() const
{
    int n = 0;
    for (const JournalFile& file : journal.files)
        n += isFailure(file.state) ? 1 : 0;
    return n;
}

bool isFailure(FileState state)
{
    return state == FileState::Failed || state == FileState::Undecodable || state == FileState::TooLarge;
}

JournalRead readJournal(const QString& dir)
{
    JournalRead read;
    const QString path = journalPath(dir);
    const QFileInfo info(path);
    // Looking is no reason to make one.
    if (!info.exists() && !isLink(info))
        return read;
    read.exists = true;
    read.error = journalPlaceProblem(path, false);
    if (!read.error.isEmpty())
        return read;
    KeptDatabase kept(path);
    if (!kept.isOpen()) {
        read.error = kept.error();
        return read;
    }
    QSqlQuery query(kept.database());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next() || query.value(0).toInt() != kFormat) {
        read.error = query.lastError().isValid() ? failureOf(query) : QStringLiteral("任务记录的格式无法识别");
        return read;
    }
    if (!query.exec(QStringLiteral("SELECT channel, output_folder, state, began FROM run WHERE id = 1"))
        || !query.next()) {
        read.error = query.lastError().isValid() ? failureOf(query) : QStringLiteral("任务记录不完整");
        return read;
    }
    Journal& journal = read.journal;
    journal.channel = query.value(0).toString();
    journal.outputFolder = query.value(1).toString();
    journal.state = stateOf(query.value(2).toString(), kRunStates);
    journal.began = query.value(3).toLongLong();
    if (!query.exec(QStringLiteral("SELECT position, source, state, size, modified, hash, reason, output, time "
                                   "FROM files ORDER BY position"))) {
        read.error = failureOf(query);
        return read;
    }
    while (query.next()) {
        // Positions are the files' places in the run, from 0: a gap would put an update on the wrong file.
        if (query.value(0).toLongLong() != journal.files.size()) {
            read.error = QStringLiteral("任务记录不完整");
            return read;
        }
        JournalFile file;
        file.source = query.value(1).toString();
        file.state = stateOf(query.value(2).toString(), kFileStates);
        file.size = query.value(3).toLongLong();
        file.modified = query.value(4).toLongLong();
        file.hash = query.value(5).toByteArray();
        file.reason = query.value(6).toString();
        file.output = query.value(7).toString();
        file.time = query.value(8).toLongLong();
        journal.files.append(file);
    }
    if (query.lastError().isValid())
        read.error = failureOf(query);
    else if (journal.files.isEmpty())
        read.error = QStringLiteral("任务记录不完整");
    return read;
}

JournalWriter::JournalWriter(const QString& dir)
{
    thread = std::thread([this, path = journalPath(dir)] { serve(path); });
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [this] { return opened; });
}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    wake.notify_all();
    thread.join();
}

QString JournalWriter::error() const
{
    std::lock_guard<std::mutex> guard(lock);
    return problem;
}

QString JournalWriter::takeNewError()
{
    std::lock_guard<std::mutex> guard(lock);
    if (problem.isEmpty() || problemTaken)
        return {};
    problemTaken = true;
    return problem;
}

void JournalWriter::replace(const Journal& journal)
{
    add(
        [journal, time = now()](JournalConnection& connection) {
            for (const QString& statement :
                { QStringLiteral("DELETE FROM files"), QStringLiteral("DELETE FROM run") }) {
                if (const QString error = exec(connection, statement); !error.isEmpty())
                    return error;
            }
            const QString run = exec(connection,
                QStringLiteral("INSERT INTO run (id, channel, output_folder, state, began, updated) "
                               "VALUES (1, ?, ?, ?, ?, ?)"),
                { text(journal.channel), text(journal.outputFolder), nameOf(RunState::Running, kRunStates),
                    journal.began, time });
            if (!run.isEmpty())
                return run;
            QSqlQuery insert(connection.db);
            if (!insert.prepare(QStringLiteral("INSERT INTO files (position, source, state, size, modified, hash, "
                                               "reason, output, time) VALUES (?, ?, ?, -1, ?, NULL, '', '', ?)")))
                return failureOf(insert);
            const QString pending = nameOf(FileState::Pending, kFileStates);
            for (int position = 0; position < journal.files.size(); ++position) {
                insert.addBindValue(position);
                insert.addBindValue(text(journal.files.at(position).source));
                insert.addBindValue(pending);
                insert.addBindValue(kNoFileTime);
                insert.addBindValue(time);
                if (const QString error = exec(insert); !error.isEmpty())
                    return error;
            }
            return QString();
        },
        true);
}

void JournalWriter::reopen(
    const QString& channel, const QString& outputFolder, qint64 began, const QVector<int>& positions)
{
    add(
        [=, time = now()](JournalConnection& connection) {
            const QString run = exec(connection,
                QStringLiteral("UPDATE run SET channel = ?, output_folder = ?, state = ?, began = ?, updated = ? "
                               "WHERE id = 1"),
                { text(channel), text(outputFolder), nameOf(RunState::Running, kRunStates), began, time });
            if (!run.isEmpty())
                return run;
            QSqlQuery pend(connection.db);
            if (!pend.prepare(QStringLiteral("UPDATE files SET state = ?, reason = '', time = ? WHERE position = ?")))
                return failureOf(pend);
            const QString pending = nameOf(FileState::Pending, kFileStates);
            for (const int position : positions) {
                pend.addBindValue(pending);
                pend.addBindValue(time);
                pend.addBindValue(position);
                if (const QString error = exec(pend); !error.isEmpty())
                    return error;
            }
            return QString();
        },
        true);
}

void JournalWriter::record(int position, const JournalFile& file)
{
    add(
        [position, file](JournalConnection& connection) {
            QSqlQuery& query = connection.recordFile;
            query.addBindValue(nameOf(file.state, kFileStates));
            query.addBindValue(file.size);
            query.addBindValue(file.modified);
            query.addBindValue(file.hash.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(file.hash));
            query.addBindValue(text(file.reason));
            query.addBindValue(text(file.output));
            query.addBindValue(file.time);
            query.addBindValue(position);
            return exec(query);
        },
        false);
}

void JournalWriter::end(RunState state)
{
    add(
        [state, time = now()](JournalConnection& connection) {
            const QString run = exec(connection, QStringLiteral("UPDATE run SET state = ?, updated = ? WHERE id = 1"),
                { nameOf(state, kRunStates), time });
            if (!run.isEmpty() || state == RunState::Finished)
                return run;
            return exec(connection, QStringLiteral("UPDATE files SET state = ?, time = ? WHERE state = ?"),
                { nameOf(FileState::NotStarted, kFileStates), time, nameOf(FileState::Pending, kFileStates) });
        },
        true);
}

void JournalWriter::flush()
{
    std::unique_lock<std::mutex> guard(lock);
    const quint64 target = added;
    soon = true;
    wake.notify_all();
    done.wait(guard, [this, target] { return applied >= target; });
}

void JournalWriter::add(Step step, bool hurry)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        steps.push_back(std::move(step));
        ++added;
        soon = soon || hurry;
    }
    // Only steps that should not wait wake the writer: a wake-up costs the thread that adds.
    if (hurry)
        wake.notify_all();
}

void JournalWriter::serve(const QString& path)
{
    {
        QString error = journalPlaceProblem(path, true);
        std::optional<KeptDatabase> kept;
        if (error.isEmpty()) {
            kept.emplace(path);
            error = kept->error();
        }
        JournalConnection connection { kept ? kept->database() : QSqlDatabase(),
            kept ? QSqlQuery(kept->database()) : QSqlQuery() };
        std::optional<int> format;
        if (error.isEmpty())
            format = formatOf(connection, &error);
        // Each transaction is appended to a write-ahead log without waiting for the disk: the log keeps the file
        // whole through a crash of the system too, which may only take the last transactions with it. Set first, so
        // that not even the making of a new journal waits for the disk.
        for (const QString& pragma :
            { QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = NORMAL") }) {
            if (error.isEmpty())
                error = exec(connection, pragma);
        }
        if (error.isEmpty() && format == 0)
            error = makeForm(connection);
        if (error.isEmpty()
            && !connection.recordFile.prepare(QStringLiteral("UPDATE files SET state = ?, size = ?, modified = ?, "
                                                             "hash = ?, reason = ?, output = ?, time = ? "
                                                             "WHERE position = ?")))
            error = failureOf(connection.recordFile);
        {
            std::lock_guard<std::mutex> guard(lock);
            opened = true;
            problem = error;
        }
        done.notify_all();

        for (;;) {
            std::deque<Step> batch;
            bool last = false;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait_for(guard, kBatchInterval, [this] { return closing || soon; });
                batch.swap(steps);
                soon = false;
                last = closing;
                error = problem;
            }
            if (!batch.empty() && error.isEmpty()) {
                if (!connection.db.transaction())
                    error = connection.db.lastError().text();
                for (Step& step : batch) {
                    if (error.isEmpty())
                        error = step(connection);
                    step = nullptr;
                }
                if (error.isEmpty() && !connection.db.commit())
                    error = connection.db.lastError().text();
                if (!error.isEmpty())
                    connection.db.rollback();
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                applied += batch.size();
                if (problem.isEmpty())
                    problem = error;
            }
            done.notify_all();
            if (last && batch.empty())
                break;
        }
        // At rest the journal keeps no write-ahead log, without which it could not be read in a folder that can no
        // longer be written (one made read-only after the run).
        if (error.isEmpty())
            exec(connection, QStringLiteral("PRAGMA journal_mode = DELETE"));
        connection.recordFile.finish();
        connection.recordFile = QSqlQuery();
        connection.db = QSqlDatabase();
    }
}

} // namespace piliang
