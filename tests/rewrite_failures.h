// Replies of the rewrite endpoint that give no usable reply record, shared by the worker tests.
#pragma once

#include "support/test_server.h"

#include <QtTest>

Q_DECLARE_METATYPE(ScriptedReply)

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
