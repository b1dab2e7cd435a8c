// get_data: `Data`, the client of the rewriting service's API.
#pragma once

#include "function/http_session.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The outcome of one service call: the reply record, or why there is none.
struct ServiceReply
{
    enum class Failure { None, Transport, NotJson };

    QVariantMap record;
    Failure failure = Failure::None;
    QString error; // technical detail (libcurl's text, the JSON parser's), never a secret

    bool ok() const { return failure == Failure::None; }
    // A short Chinese sentence for the user saying what failed.
    QString userMessage() const;
};

class Data
{
public:
    Data();

    ServiceReply post(const QString& url, const FormFields& data);
    ServiceReply userinfo(const QString& url, const FormFields& data);
    ServiceReply liuyan(const QString& content);

    HttpSession session;

private:
    ServiceReply request(const QString& url, const FormFields& data, bool printBody);
};

// A reply body decoded: the JSON object as a record, or a NotJson failure.
ServiceReply decodeReply(const QByteArray& body);

// The rewrite call that every rewriting page makes: `content` through the channel `aitd`, to `danpian`.
ServiceReply postRewrite(Data& session, const QString& aitd, const QString& content);

using DataPtr = std::shared_ptr<Data>;
Q_DECLARE_METATYPE(DataPtr)

// The service's code of a call that succeeded (a text rewritten, a message accepted).
constexpr int kAcceptedCode = 200;

// Code of the records that workers make themselves when no usable reply record came back;
// outside the service's range so that no page mistakes it for a service answer.
constexpr int kClientFailureCode = -1;

// The record's `code` when it is a JSON number that is a whole number within int's range; text,
// true/false, fractions and numbers beyond int are no codes.
std::optional<int> replyCode(const QVariantMap& record);

// A record {code: kClientFailureCode, msg: message}.
QVariantMap clientFailureRecord(const QString& message);
// The client failure record of a request that no one signed in could make.
QVariantMap notSignedInRecord();

// The reply record of a `danpian` call when it is usable (has an integer `code`, `content`
// on 200, and `msg` otherwise when `needReason`), else a client failure record saying what
// was wrong. `code` comes back as an int.
QVariantMap rewriteRecord(const ServiceReply& reply, bool needReason = true);

// What a reply of `login` or `userinfo` says of the account in its `list_data`: the name to show and the notice,
// each when it is there as text (a number is taken as its text, as the service may send a numeric name).
struct AccountRecord
{
    std::optional<QString> username;
    std::optional<QString> tongzhi;
};
AccountRecord accountRecord(const QVariantMap& reply);

// Writes a record to standard output as one line, with its keys sorted.
void printRecord(const QVariantMap& record);
