// kept_data: what the program keeps between runs: the folder it keeps the user's data in, and SQLite databases.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The application data folder (the originality cache, the protected terms), made when first asked for; empty
// when it cannot be made.
QString appDataFolder();

// A SQLite database file opened through Qt's SQL module for the thread that opens it: a connection serves the
// thread that made it only, so each thread that writes opens one of its own. SQLite's own journal keeps the file
// whole through a crash. A file that cannot be opened, is locked, or is damaged leaves the database closed, with
// the reason in error(): the feature that keeps it goes without, never the operation.
class KeptDatabase
{
public:
    // Opens (or creates) `path` and runs `schema` (statements such as CREATE TABLE IF NOT EXISTS ...).
    explicit KeptDatabase(const QString& path, const QStringList& schema = {});
    ~KeptDatabase();
    KeptDatabase(const KeptDatabase&) = delete;
    KeptDatabase& operator=(const KeptDatabase&) = delete;

    bool isOpen() const { return error().isEmpty(); }
    QString error() const { return problem; }
    // The file is no database, or its pages are broken: it will not mend by waiting, unlike a locked one.
    bool damaged() const { return broken; }
    // The connection; valid while isOpen().
    QSqlDatabase database() const;
    // Marks the database unusable from now on, e.g. after a statement failed because the file broke meanwhile.
    void fail(const QString& reason);

private:
    QString connection;
    QString problem;
    bool broken = false;
};
