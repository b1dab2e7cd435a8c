// account (个人中心): the account refresh and the feedback message, each one request to the service on a worker.
#include "maingui/account/account.h"

#include <utility>

namespace account {

BackendThread::BackendThread(DataPtr session, Request request, QString text, QObject* parent)
    : QThread(parent)
    , session(std::move(session))
    , request(request)
    , text(std::move(text))
{ }

void BackendThread::run()
{
    // The page expects exactly one record with `code`, whatever happened on the way.
    if (!session) {
        emit data(notSignedInRecord());
        return;
    }
    emit data(request == Request::Refresh ? refresh() : feedback());
}

QVariantMap BackendThread::refresh()
{
    const QString failure = QStringLiteral("获取账户信息失败：%1");
    const ServiceReply reply = session->userinfo(QStringLiteral("userinfo"), { { QStringLiteral("username"), text } });
    if (!reply.ok())
        return clientFailureRecord(failure.arg(reply.userMessage()));
    printRecord(reply.record);
    // The reply's code and msg are not looked at: the record alone tells.
    const AccountRecord account = accountRecord(reply.record);
    if (!account.username || !account.tongzhi)
        return clientFailureRecord(failure.arg(QStringLiteral("服务器的回复缺少用户名或通知")));
    return { { QStringLiteral("code"), kAcceptedCode }, { QStringLiteral("username"), *account.username },
        { QStringLiteral("tongzhi"), *account.tongzhi } };
}

QVariantMap BackendThread::feedback()
{
    const ServiceReply reply = session->liuyan(text);
    if (!reply.ok())
        return clientFailureRecord(reply.userMessage());
    // Read as every worker reads a code: text such as "200" or a fraction is no code.
    const std::optional<int> code = replyCode(reply.record);
    if (!code)
        return clientFailureRecord(QStringLiteral("服务器的回复缺少状态码"));
    return { { QStringLiteral("code"), *code } };
}

} // namespace account
