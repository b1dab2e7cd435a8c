// rewrite_workers: shared pieces of the rewrite worker tests (running one, replies without a usable record).
#pragma once

#include "support/test_server.h"

#include <QRegularExpression>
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

// Columns `reply`, `serverGone` (the server is stopped before the request) and `reason` (a pattern that the whole
// `msg` must match), and one row per kind of failure that every rewrite worker must turn into a client failure
// record saying what went wrong.
inline void addUnusableReplyRows()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<QString>("reason");
    ScriptedReply hang;
    hang.hang = true;
    ScriptedReply dropped = ScriptedReply::json("{\"code\":200,\"content\":\"被截断的回复内容\"}");
    dropped.dropMidBody = true;
    const QString transport = QStringLiteral("无法连接服务器或服务器响应超时（%1）");
    QTest::newRow("no connection") << ScriptedReply() << true << transport.arg("Failed to connect to .+");
    QTest::newRow("time-out") << hang << false << transport.arg(".*timed out.*");
    QTest::newRow("dropped mid-body") << dropped << false << transport.arg("transfer closed with .+");
    QTest::newRow("not JSON") << ScriptedReply::html("<html>502 Bad Gateway</html>") << false
                              << QStringLiteral("服务器返回的内容无法识别（.+）");
    QTest::newRow("JSON without code") << ScriptedReply::json("{\"content\":\"x\"}") << false
                                       << QStringLiteral("服务器的回复缺少状态码");
    QTest::newRow("code as text") << ScriptedReply::json("{\"code\":\"200\",\"content\":\"x\"}") << false
                                  << QStringLiteral("服务器的回复缺少状态码");
    QTest::newRow("success without content")
        << ScriptedReply::json("{\"code\":200}") << false << QStringLiteral("服务器的回复缺少转换后的内容");
}

// A short time limit for the reply that never comes, so that it costs little; every other row keeps the
// compiled-in one, so that a slow machine cannot turn its failure into a time-out.
inline void limitTimeFor(const ScriptedReply& reply)
{
    if (reply.hang)
        qputenv("LANBI_TIMEOUT_MS", "400");
    else
        qunsetenv("LANBI_TIMEOUT_MS");
}

// True when the whole of `msg` matches the row's `reason`.
inline bool givesReason(const QString& msg, const QString& reason)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(reason)).match(msg).hasMatch();
}
