// journal_edit: changes a batch journal behind the program's back, as a crash or another program would leave it.
#pragma once

#include "function/kept_data.h"
#include "maingui/piliang/journal.h"

#include <QSqlQuery>
#include <QString>

// Runs one statement on the journal in `dir` through a connection of the test's own.
inline bool alterJournal(const QString& dir, const QString& statement)
{
    KeptDatabase db(dir + QLatin1Char('/') + piliang::kJournalName);
    QSqlQuery query(db.database());
    return db.isOpen() && query.exec(statement);
}
