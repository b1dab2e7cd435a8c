// kept_data: what the program keeps between runs: the folder it keeps the user's data in, and SQLite databases.
#include "function/kept_data.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");
// Another connection (another check, another program) may hold the file for a moment.
const QString kBusyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000");
// SQLite's result codes for a damaged file and for one that is no database.
const QString kCorrupt = QStringLiteral("11");
const QString kNotADatabase = QStringLiteral("26");

} // namespace

QString appDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder;
}

KeptDatabase::KeptDatabase(const QString& path, const QStringList& schema)
    : connection(QStringLiteral("kept-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        problem = QStringLiteral("缺少 SQLite 数据库驱动");
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
    db.setDatabaseName(path);
    db.setConnectOptions(kBusyTimeout);
    if (!db.open()) {
        problem = db.lastError().text();
        return;
    }
    QSqlQuery query(db);
    // A damaged file opens without complaint; the first look at its pages tells.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()
        || query.value(0).toString() != QLatin1String("ok")) {
        const QSqlError error = query.lastError();
        broken = !error.isValid() || error.nativeErrorCode() == kCorrupt || error.nativeErrorCode() == kNotADatabase;
        problem = error.isValid() ? error.text() : QStringLiteral("数据库文件已损坏");
        return;
    }
    for (const QString& statement : schema) {
        if (!query.exec(statement)) {
            problem = query.lastError().text();
            return;
        }
    }
}

KeptDatabase::~KeptDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QSqlDatabase KeptDatabase::database() const
{
    return QSqlDatabase::database(connection, false);
}

void KeptDatabase::fail(const QString& reason)
{
    if (problem.isEmpty())
        problem = reason;
}
