// get_data: `Data`, the client of the rewriting service's API.
#include "function/get_data.h"

#include "function/settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// Lines from several threads must not interleave on standard output.
std::mutex& outputLock()
{
    static std::mutex lock;
    return lock;
}

void printLine(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> guard(outputLock());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<QString> textField(const QVariantMap& map, const QString& key)
{
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    switch (found->userType()) {
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return found->toString();
    default:
        return std::nullopt;
    }
}

} // namespace

QString ServiceReply::userMessage() const
{
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::Transport:
        return QStringLiteral("无法连接服务器或服务器响应超时（%1）").arg(error);
    case Failure::NotJson:
        return QStringLiteral("服务器返回的内容无法识别（%1）").arg(error);
    }
    return {};
}

Data::Data() = default;

ServiceReply Data::post(const QString& url, const FormFields& data)
{
    return request(url, data, true);
}

ServiceReply Data::userinfo(const QString& url, const FormFields& data)
{
    return request(url, data, false);
}

ServiceReply Data::liuyan(const QString& content)
{
    return request(QStringLiteral("liuyan"), { { QStringLiteral("liuyan"), content } }, false);
}

ServiceReply Data::request(const QString& url, const FormFields& data, bool printBody)
{
    const HttpResponse response = session.postForm(Settings::current().apiUrl(url), data);
    if (!response.ok()) {
        ServiceReply reply;
        reply.failure = ServiceReply::Failure::Transport;
        reply.error = response.error;
        return reply;
    }
    if (printBody)
        printLine(response.body);
    return decodeReply(response.body);
}

ServiceReply postRewrite(Data& session, const QString& aitd, const QString& content)
{
    return session.post(
        QStringLiteral("danpian"), { { QStringLiteral("aitd"), aitd }, { QStringLiteral("content"), content } });
}

ServiceReply decodeReply(const QByteArray& body)
{
    ServiceReply reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        reply.failure = ServiceReply::Failure::NotJson;
        reply.error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not a JSON object");
        return reply;
    }
    reply.record = document.object().toVariantMap();
    return reply;
}

QVariantMap clientFailureRecord(const QString& message)
{
    return { { QStringLiteral("code"), kClientFailureCode }, { QStringLiteral("msg"), message } };
}

QVariantMap notSignedInRecord()
{
    return clientFailureRecord(QStringLiteral("尚未登录，无法连接服务器。"));
}

std::optional<int> replyCode(const QVariantMap& record)
{
    const QVariant code = record.value(QStringLiteral("code"));
    // JSON gives numbers as doubles; text and true/false are no codes.
    if (code.userType() != QMetaType::Double && code.userType() != QMetaType::Int
        && code.userType() != QMetaType::LongLong)
        return std::nullopt;
    bool ok = false;
    const double number = code.toDouble(&ok);
    // Outside int's range the conversion would be undefined or wrap round (4294967295 would read as -1).
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()
        || number != std::trunc(number))
        return std::nullopt;
    return int(number);
}

QVariantMap rewriteRecord(const ServiceReply& reply, bool needReason)
{
    if (!reply.ok())
        return clientFailureRecord(reply.userMessage());
    QVariantMap record = reply.record;
    const std::optional<int> found = replyCode(record);
    if (!found)
        return clientFailureRecord(QStringLiteral("服务器的回复缺少状态码"));
    const int code = *found;
    // JSON numbers arrive as doubles; the pages compare integers.
    record.insert(QStringLiteral("code"), code);
    // A reply carrying the client's own failure code is shown like one, so it must say what failed.
    const QVariant msg = record.value(QStringLiteral("msg"));
    if (code == kClientFailureCode && (msg.userType() != QMetaType::QString || msg.toString().isEmpty()))
        return clientFailureRecord(QStringLiteral("服务器拒绝了请求（状态码%1），但未说明原因").arg(code));
    if (code == kAcceptedCode && record.value(QStringLiteral("content")).userType() != QMetaType::QString)
        return clientFailureRecord(QStringLiteral("服务器的回复缺少转换后的内容"));
    if (needReason && code != kAcceptedCode && record.value(QStringLiteral("msg")).userType() != QMetaType::QString)
        return clientFailureRecord(QStringLiteral("服务器拒绝了请求（状态码%1），但未说明原因").arg(code));
    return record;
}

AccountRecord accountRecord(const QVariantMap& reply)
{
    const QVariant listData = reply.value(QStringLiteral("list_data"));
    const QVariantMap account = listData.userType() == QMetaType::QVariantMap ? listData.toMap() : QVariantMap();
    return { textField(account, QStringLiteral("username")), textField(account, QStringLiteral("tongzhi")) };
}

void printRecord(const QVariantMap& record)
{
    QVariantMap printable = record;
    // A session handle is not data; print what it is rather than a pointer.
    if (printable.contains(QStringLiteral("session")))
        printable.insert(QStringLiteral("session"), QStringLiteral("<service session>"));
    printLine(QJsonDocument(QJsonObject::fromVariantMap(printable)).toJson(QJsonDocument::Compact));
}
