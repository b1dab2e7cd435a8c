// sound_service: sound answers of the service and the web search, for tests that run whole operations end to end.
#include "support/sound_service.h"

#include "support/scratch_files.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray accountReply()
{
    const QJsonObject account { { "username", kAccountName }, { "tongzhi", kAccountNotice } };
    return QJsonDocument(QJsonObject { { "code", 200 }, { "msg", QStringLiteral("成功") }, { "list_data", account } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

ScriptedReply rewrittenReply(const RecordedRequest& request)
{
    const QJsonObject reply { { "code", 200 }, { "content", kRewritePrefix + request.formValue("content") } };
    return ScriptedReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QByteArray resultsPage(const QString& articleOrigin)
{
    return "<html><body><div id=\"content_left\"><div><h3><a href=\"" + articleOrigin.toUtf8() + kArticlePath
        + "\">标题<em>无关词</em></a></h3></div></div></body></html>";
}

ScriptedReply soundReply(const RecordedRequest& request, const QString& articleOrigin)
{
    const QByteArray& path = request.path;
    if (path == "/guibanben")
        return ScriptedReply::text("3.21");
    if (path == "/guiapi/login" || path == "/guiapi/userinfo")
        return ScriptedReply::json(accountReply());
    if (path == "/guiapi/danpian")
        return rewrittenReply(request);
    if (path == "/guiapi/liuyan")
        return ScriptedReply::json(QStringLiteral("{\"code\":200,\"msg\":\"留言成功\"}").toUtf8());
    if (path == "/s")
        return ScriptedReply::html(resultsPage(articleOrigin));
    if (path == kArticlePath)
        return ScriptedReply::html(testData(QStringLiteral("czms/article_blocks.html")));
    return ScriptedReply::json("{\"code\":404,\"msg\":\"no such path\"}", 404);
}
