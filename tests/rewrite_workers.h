// rewrite_workers: shared pieces of the rewrite worker tests (running one, replies without a usable record).
#pragma once

#include "support/test_server.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <QtTest>

constexpr int kWorkerWaitMs = 60000;

// Starts the worker, waits until its thread has ended and returns the records it emitted on `data`.
template <typename Worker> QList<QVariantMap> recordsOfRun(Worker& worker)
{
    QSignalSpy spy(&worker, &Worker::data);
    worker.start();
    [&] { QVERIFY(worker.wait(kWorkerWaitMs)); }();
    QList<QVariantMap> records;
    for (const QList<QVariant>& arguments : qAsConst(spy))
        records.append(arguments.first().toMap());
    return records;
}

// Columns `reply` and `serverGone` (the server is stopped before the request), and one row per kind of
// failure that every rewrite worker must turn into a client failure record.
inline void addUnusableReplyRows()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("serverGone");
    ScriptedReply hang;
    hang.hang = true;
    ScriptedReply dropped = ScriptedReply::json("{\"code\":200,\"content\":\"被截断的回复内容\"}");
    dropped.dropMidBody = true;
    QTest::newRow("no connection") << ScriptedReply() << true;
    QTest::newRow("time-out") << hang << false;
    QTest::newRow("dropped mid-body") << dropped << false;
    QTest::newRow("not JSON") << ScriptedReply::html("<html>502 Bad Gateway</html>") << false;
    QTest::newRow("JSON without code") << ScriptedReply::json("{\"content\":\"x\"}") << false;
    QTest::newRow("code as text") << ScriptedReply::json("{\"code\":\"200\",\"content\":\"x\"}") << false;
    QTest::newRow("success without content") << ScriptedReply::json("{\"code\":200}") << false;
}
