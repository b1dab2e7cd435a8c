// sound_service: sound answers of the service and the web search, for tests that run whole operations end to end.
#pragma once

#include "support/test_server.h"

#include <QByteArray>
#include <QString>

// What the service puts before a text it rewrites.
inline const QString kRewritePrefix = QStringLiteral("改写：");
inline const QByteArray kArticlePath = "/article";
// The account that sign-in and the account refresh report.
inline const QString kAccountName = QStringLiteral("新名字");
inline const QString kAccountNotice = QStringLiteral("新通知");

// The service's answer to a rewrite request: its text with kRewritePrefix before it.
ScriptedReply rewrittenReply(const RecordedRequest& request);

// One results page for both searches: a hit linking to `articleOrigin` + kArticlePath for creation, and one
// highlighted term, "无关词", for the originality check.
QByteArray resultsPage(const QString& articleOrigin);

// The answer of a sound server to any request of the program: the version query, the service's endpoints
// (rewrites with kRewritePrefix), both searches and the article page.
ScriptedReply soundReply(const RecordedRequest& request, const QString& articleOrigin);
