// history (历史记录): every finished rewrite, creation and originality check of an account, kept in the
// application data folder so that yesterday's work can be found, copied and loaded back into its page.
#include "maingui/history.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace history {

namespace {

// The write-ahead log lets another program read while this one writes, and a commit that was made survives the
// program being killed; the full sync makes it survive a power cut too, which costs only the history's own thread.
// Kept as UTF-16, as Qt holds text: a list of thousands of long entries is read without a conversion, and Chinese
// takes two bytes a character instead of UTF-8's three. (It takes effect only in a new file.)
const QStringList kSchema = {
    QStringLiteral("PRAGMA encoding = 'UTF-16le'"),
    QStringLiteral("PRAGMA journal_mode=WAL"),
    QStringLiteral("PRAGMA synchronous=FULL"),
    // The list's columns come first: a row's long texts lie on pages of their own, which a column after them
    // would have SQLite walk through.
    QStringLiteral("CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL, "
                   "tool TEXT NOT NULL, time INTEGER NOT NULL, figure REAL, first_line TEXT NOT NULL, "
                   "channel TEXT NOT NULL, source TEXT NOT NULL, result TEXT NOT NULL, check_json TEXT)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS entries_by_time ON entries (account, time)"),
};

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// A list row shows about this much of an entry's first line.
constexpr int kFirstLineChars = 60;

const QString kNoDataFolder = QStringLiteral("无法创建数据文件夹");
const QString kUnavailable = QStringLiteral("历史记录暂不可用：%1");
const QString kSetAside = QStringLiteral("历史记录文件已损坏，已另存为 %1，之后的记录重新开始");

struct ToolName
{
    Tool tool;
    const char* stored;
    const char* shown;
};
const ToolName kTools[] = {
    { Tool::Danpian, "danpian", "单篇模式" },
    { Tool::Czms, "czms", "创作模式" },
    { Tool::Ycd, "ycd", "原创度检测" },
};

QString storedName(Tool tool)
{
    for (const ToolName& name : kTools) {
        if (name.tool == tool)
            return QLatin1String(name.stored);
    }
    return {};
}

std::optional<Tool> toolOf(const QString& stored)
{
    for (const ToolName& name : kTools) {
        if (stored == QLatin1String(name.stored))
            return name.tool;
    }
    return std::nullopt;
}

// A null text would be kept as SQL NULL, which the columns refuse: an empty one is kept instead.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QVariant optionalValue(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant(QVariant::Double);
}

std::optional<double> optionalOf(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

QJsonValue optionalJson(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

std::optional<double> optionalOf(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

const QString kPieceLength = QStringLiteral("pieceLength");
const QString kCheckedAt = QStringLiteral("checkedAt");
const QString kOriginality = QStringLiteral("originality");
const QString kNotChecked = QStringLiteral("notChecked");
const QString kFromCache = QStringLiteral("fromCache");
const QString kRefused = QStringLiteral("refused");
const QString kRows = QStringLiteral("rows");
const QString kReached = QStringLiteral("reached");
const QString kScore = QStringLiteral("score");
const QString kReason = QStringLiteral("reason");
const QString kSources = QStringLiteral("sources");
const QString kTerms = QStringLiteral("terms");
const QString kCached = QStringLiteral("cached");

} // namespace

QString defaultPath()
{
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFileName);
}

QString toolName(Tool tool)
{
    for (const ToolName& name : kTools) {
        if (name.tool == tool)
            return QString::fromUtf8(name.shown);
    }
    return {};
}

Entry rewriteEntry(const QString& channel, const QString& source, const QString& result, int changeRatio)
{
    Entry entry;
    entry.tool = Tool::Danpian;
    entry.channel = channel;
    entry.source = source;
    entry.result = result;
    entry.figure = changeRatio;
    return entry;
}

Entry creationEntry(const QString& keyword, const QString& article)
{
    Entry entry;
    entry.tool = Tool::Czms;
    entry.source = keyword;
    entry.result = article;
    return entry;
}

Entry checkEntry(const ycd_report::Report& report)
{
    Entry entry;
    entry.tool = Tool::Ycd;
    entry.time = report.checkedAt;
    entry.source = report.text;
    entry.figure = report.originality;
    entry.check = report;
    return entry;
}

QByteArray checkJson(const ycd_report::Report& report)
{
    QJsonObject object;
    object.insert(kPieceLength, report.pieceLength ? QJsonValue(*report.pieceLength) : QJsonValue());
    object.insert(kCheckedAt, double(report.checkedAt.toMSecsSinceEpoch()));
    object.insert(kOriginality, optionalJson(report.originality));
    object.insert(kNotChecked, report.notChecked);
    object.insert(kFromCache, report.fromCache);
    object.insert(kRefused, report.refused);
    QJsonArray rows;
    for (const ycd_report::Row& row : report.rows) {
        QJsonObject kept;
        kept.insert(kReached, row.reached);
        kept.insert(kScore, optionalJson(row.result.score));
        kept.insert(kReason, row.result.reason);
        kept.insert(kSources, QJsonArray::fromVariantList(ycd_test::sourcesToVariant(row.result.sources)));
        kept.insert(kTerms, QJsonArray::fromStringList(row.result.terms));
        kept.insert(kCached, row.result.cached);
        rows.append(kept);
    }
    object.insert(kRows, rows);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ycd_report::Report> checkOf(const QByteArray& json, const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue pieceLength = object.value(kPieceLength);
    ycd_report::Report report = ycd_report::Report::start(text,
        pieceLength.isDouble() ? std::optional<int>(pieceLength.toInt()) : std::nullopt,
        QDateTime::fromMSecsSinceEpoch(qint64(object.value(kCheckedAt).toDouble()), Qt::UTC));
    const QJsonArray rows = object.value(kRows).toArray();
    // The segments come from the text again: rows that do not fit them belong to another text.
    if (rows.size() != report.rows.size())
        return std::nullopt;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject kept = rows.at(i).toObject();
        ycd_report::Row& row = report.rows[i];
        row.reached = kept.value(kReached).toBool();
        row.result.score = optionalOf(kept.value(kScore));
        row.result.reason = kept.value(kReason).toString();
        row.result.sources = ycd_test::sourcesFromVariant(kept.value(kSources).toArray().toVariantList());
        for (const QJsonValue& term : kept.value(kTerms).toArray())
            row.result.terms.append(term.toString());
        row.result.cached = kept.value(kCached).toBool();
    }
    report.originality = optionalOf(object.value(kOriginality));
    report.notChecked = object.value(kNotChecked).toInt();
    report.fromCache = object.value(kFromCache).toInt();
    report.refused = object.value(kRefused).toBool();
    return report;
}

QString shownTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString figureText(Tool tool, const std::optional<double>& figure)
{
    if (tool == Tool::Ycd)
        return figure ? QStringLiteral("原创度%1%").arg(*figure, 0, 'f', 1) : QStringLiteral("原创度未知");
    return figure ? QStringLiteral("改动%1%").arg(qRound(*figure)) : QString();
}

namespace {

const QString kPart = QStringLiteral("\n\n【%1】\n%2");

QString checkLines(const ycd_report::Report& check)
{
    QStringList lines;
    for (int i = 0; i < check.rows.size(); ++i) {
        const ycd_report::Row& row = check.rows.at(i);
        QString figure;
        if (!row.reached)
            figure = QStringLiteral("未检测");
        else if (!row.result.checked())
            figure = QStringLiteral("未能检测");
        else
            figure = QString::asprintf("%.2f%%", *row.result.score * 100);
        lines << QStringLiteral("%1. %2  %3").arg(i + 1).arg(figure, check.segments.value(i));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString previewText(const Entry& entry)
{
    QStringList head { toolName(entry.tool), shownTime(entry.time) };
    if (!entry.channel.isEmpty())
        head << QStringLiteral("通道%1").arg(entry.channel);
    const QString figure = figureText(entry.tool, entry.figure);
    if (!figure.isEmpty())
        head << figure;
    QString text;
    switch (entry.tool) {
    case Tool::Danpian:
        text = kPart.arg(QStringLiteral("原文"), entry.source) + kPart.arg(QStringLiteral("结果"), entry.result);
        break;
    case Tool::Czms:
        text = kPart.arg(QStringLiteral("关键词"), entry.source) + kPart.arg(QStringLiteral("文章"), entry.result);
        break;
    case Tool::Ycd:
        if (entry.check) {
            const ycd_report::Report& check = *entry.check;
            head << (check.pieceLength ? QStringLiteral("字符拆分%1字").arg(*check.pieceLength)
                                       : QStringLiteral("符号拆分"));
            head << QStringLiteral("%1段，未能检测%2段").arg(check.segments.size()).arg(check.notChecked);
            text = kPart.arg(QStringLiteral("文本"), entry.source)
                + kPart.arg(QStringLiteral("各段"), checkLines(check));
        } else {
            text = kPart.arg(QStringLiteral("文本"), entry.source);
        }
        break;
    }
    return head.join(QStringLiteral(" · ")) + text;
}

QString resultText(const Entry& entry)
{
    if (entry.tool == Tool::Ycd)
        return entry.check ? checkLines(*entry.check) : QString();
    return entry.result;
}

QString firstLine(const QString& text)
{
    for (const QStringRef& line : text.splitRef(QLatin1Char('\n'))) {
        const QStringRef trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Counted in code points, and never cut inside a surrogate pair.
        const QVector<uint> points = trimmed.toUcs4();
        if (points.size() <= kFirstLineChars)
            return trimmed.toString();
        return QString::fromUcs4(points.constData(), kFirstLineChars) + QStringLiteral("…");
    }
    return {};
}

// The thread's connection, opened when first needed and again after a failure, since a locked file may be free
// the next time.
struct Store::Connection
{
    QString path;
    std::optional<KeptDatabase> db;

    // The reason when the history cannot be used now; a note when it can, having set a damaged file aside.
    struct Opened
    {
        bool usable = false;
        QString said;
    };

    Opened open()
    {
        if (db && db->isOpen())
            return { true, {} };
        if (path.isEmpty())
            return { false, kUnavailable.arg(kNoDataFolder) };
        db.emplace(path, kSchema);
        if (db->isOpen())
            return { true, {} };
        if (!db->damaged())
            return close(db->error());
        db.reset();
        // A damaged file would stay so: it goes aside, for whoever wants to look into it, and a new one begins.
        const QString aside = path + kDamagedSuffix;
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            return close(QStringLiteral("文件已损坏"));
        for (const char* part : { "-wal", "-shm" })
            QFile::remove(path + QLatin1String(part));
        db.emplace(path, kSchema);
        if (!db->isOpen())
            return close(db->error());
        return { true, kSetAside.arg(QDir::toNativeSeparators(aside)) };
    }

    Opened close(const QString& reason)
    {
        db.reset();
        return { false, kUnavailable.arg(reason) };
    }

    QSqlDatabase database() const { return db->database(); }
};

Store::Store(QString path, Clock clock, QObject* parent)
    : QObject(parent)
    , path(std::move(path))
    , clock(std::move(clock))
    , connection(std::make_shared<Connection>())
    , thread(std::make_unique<JobThread>())
{
    thread->post(
        [connection = connection, given = this->path] { connection->path = given.isEmpty() ? defaultPath() : given; });
}

Store::~Store()
{
    // The connection belongs to the thread: it is closed there, after everything queued.
    thread->post([connection = connection] { connection->db.reset(); });
    thread.reset();
}

void Store::tell(const QString& reason)
{
    // Called on the history's thread; the store outlives it, and a report still queued when it goes is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (problemSaid)
                return;
            problemSaid = true;
            emit problem(reason);
        },
        Qt::QueuedConnection);
}

void Store::run(std::function<QString(QSqlDatabase)> job, std::function<void(const QString&)> then)
{
    thread->post([this, connection = connection, job = std::move(job), then = std::move(then)] {
        const Connection::Opened opened = connection->open();
        if (!opened.said.isEmpty())
            tell(opened.said);
        QString problem = opened.usable ? QString() : opened.said;
        if (opened.usable) {
            // The job's statements are gone once it returns: only then may the connection be closed.
            if (const QString error = job(connection->database()); !error.isEmpty()) {
                problem = connection->close(error).said;
                tell(problem);
            }
        }
        if (then)
            then(problem);
    });
}

namespace {

// Runs one statement with its values; the error's text, or empty.
QString exec(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement))
        return query.lastError().text();
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

// Drops the account's entries that the limits no longer keep.
QString purge(QSqlDatabase db, const QString& account, qint64 now, int keptDays)
{
    QSqlQuery query(db);
    QString error = exec(query, QStringLiteral("DELETE FROM entries WHERE account = ? AND time < ?"),
        { account, now - keptDays * kDayMs });
    if (error.isEmpty()) {
        error = exec(query,
            QStringLiteral("DELETE FROM entries WHERE id IN (SELECT id FROM entries WHERE account = ? "
                           "ORDER BY time DESC, id DESC LIMIT -1 OFFSET ?)"),
            { account, kKeptEntries });
    }
    return error;
}

// The entry of a row of (tool, time, channel, source, result, figure, check_json).
std::optional<Entry> entryOf(const QSqlQuery& query, qint64 id)
{
    const std::optional<Tool> tool = toolOf(query.value(0).toString());
    if (!tool)
        return std::nullopt;
    Entry entry;
    entry.id = id;
    entry.tool = *tool;
    entry.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
    entry.channel = query.value(2).toString();
    entry.source = query.value(3).toString();
    entry.result = query.value(4).toString();
    entry.figure = optionalOf(query.value(5));
    if (!query.value(6).isNull())
        entry.check = checkOf(query.value(6).toString().toUtf8(), entry.source);
    return entry;
}

} // namespace

void Store::signIn(const QString& account)
{
    user = account;
    purged = false;
}

void Store::post(std::function<QString(QSqlDatabase)> job, std::function<void(const QString&)> then)
{
    // The file is opened only once the history is used: a sign-in alone makes none.
    if (!purged) {
        purged = true;
        const qint64 now = (clock ? clock() : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch();
        run([account = user, now, days = Settings::currentHistoryDays()](
                QSqlDatabase db) { return purge(db, account, now, days); },
            {});
    }
    run(std::move(job), std::move(then));
}

void Store::add(Entry entry)
{
    if (user.isEmpty())
        return;
    const QDateTime now = clock ? clock() : QDateTime::currentDateTimeUtc();
    if (!entry.time.isValid())
        entry.time = now;
    post([account = user, entry = std::move(entry), now, days = Settings::currentHistoryDays()](QSqlDatabase db) {
        if (!db.transaction())
            return db.lastError().text();
        QString error;
        {
            QSqlQuery query(db);
            error = exec(query,
                QStringLiteral("INSERT INTO entries (account, tool, time, channel, source, result, figure, "
                               "check_json, first_line) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { account, storedName(entry.tool), entry.time.toMSecsSinceEpoch(), text(entry.channel),
                    text(entry.source), text(entry.result), optionalValue(entry.figure),
                    entry.check ? QVariant(QString::fromUtf8(checkJson(*entry.check))) : QVariant(QVariant::String),
                    text(firstLine(entry.source)) });
        }
        if (error.isEmpty())
            error = purge(db, account, now.toMSecsSinceEpoch(), days);
        if (error.isEmpty() && !db.commit())
            error = db.lastError().text();
        if (!error.isEmpty())
            db.rollback();
        return error;
    });
}

void Store::remove(qint64 id)
{
    post([account = user, id](QSqlDatabase db) {
        QSqlQuery query(db);
        return exec(query, QStringLiteral("DELETE FROM entries WHERE id = ? AND account = ?"), { id, account });
    });
}

void Store::clear()
{
    post([account = user](QSqlDatabase db) {
        QSqlQuery query(db);
        return exec(query, QStringLiteral("DELETE FROM entries WHERE account = ?"), { account });
    });
}

void Store::list(QObject* context, std::function<void(const Listing&)> done)
{
    auto listing = std::make_shared<Listing>();
    post(
        [account = user, listing](QSqlDatabase db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const QString error = exec(query,
                QStringLiteral("SELECT id, tool, time, figure, first_line FROM entries WHERE account = ? "
                               "ORDER BY time DESC, id DESC"),
                { account });
            if (!error.isEmpty())
                return error;
            while (query.next()) {
                const std::optional<Tool> tool = toolOf(query.value(1).toString());
                if (!tool)
                    continue;
                Summary summary;
                summary.id = query.value(0).toLongLong();
                summary.tool = *tool;
                summary.time = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC);
                summary.figure = optionalOf(query.value(3));
                summary.firstLine = query.value(4).toString();
                listing->entries.push_back(std::move(summary));
            }
            return QString();
        },
        [this, listing, guard = QPointer<QObject>(context), done = std::move(done)](const QString& problem) {
            if (!problem.isEmpty())
                *listing = Listing { {}, problem };
            deliver(guard, [listing, done] { done(*listing); });
        });
}

void Store::searchTexts(QObject* context, std::function<void(std::shared_ptr<const SearchTexts>)> done)
{
    auto texts = std::make_shared<SearchTexts>();
    post(
        [account = user, texts](QSqlDatabase db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const QString error = exec(query,
                QStringLiteral("SELECT id, source, result FROM entries WHERE account = ? ORDER BY time DESC, id DESC"),
                { account });
            while (error.isEmpty() && query.next())
                texts->push_back({ query.value(0).toLongLong(), query.value(1).toString().toCaseFolded(),
                    query.value(2).toString().toCaseFolded() });
            return error;
        },
        [this, texts, guard = QPointer<QObject>(context), done = std::move(done)](
            const QString&) { deliver(guard, [texts, done] { done(texts); }); });
}

void Store::load(qint64 id, QObject* context, std::function<void(const std::optional<Entry>&)> done)
{
    auto entry = std::make_shared<std::optional<Entry>>();
    post(
        [account = user, id, entry](QSqlDatabase db) {
            QSqlQuery query(db);
            const QString error = exec(query,
                QStringLiteral("SELECT tool, time, channel, source, result, figure, check_json FROM entries "
                               "WHERE id = ? AND account = ?"),
                { id, account });
            if (error.isEmpty() && query.next())
                *entry = entryOf(query, id);
            return error;
        },
        [this, entry, guard = QPointer<QObject>(context), done = std::move(done)](
            const QString&) { deliver(guard, [entry, done] { done(*entry); }); });
}

void Store::deliver(const QPointer<QObject>& context, std::function<void()> call)
{
    // Run on the window thread, where the context lives and can be asked whether it is still there.
    QMetaObject::invokeMethod(
        this,
        [context, call = std::move(call)] {
            if (context)
                call();
        },
        Qt::QueuedConnection);
}

void Store::wait()
{
    thread->wait();
}

} // namespace history
