// account (个人中心): the account refresh and the feedback message, each one request to the service on a worker.
#pragma once

#include "function/get_data.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

namespace account {

// What a worker asks the service: `userinfo` for the name typed at sign-in, or `liuyan` with a message.
enum class Request { Refresh, Feedback };

// Emits exactly one record. Refresh: code 200 with `username` and `tongzhi` (the account record's texts), or code
// kClientFailureCode with `msg` saying what failed. Feedback: the reply's code (kClientFailureCode when there was no
// usable reply record, with `msg`).
class BackendThread : public QThread
{
    Q_OBJECT
public:
    // `text`: the user name for a refresh, the message for feedback.
    BackendThread(DataPtr session, Request request, QString text, QObject* parent = nullptr);

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    QVariantMap refresh();
    QVariantMap feedback();

    DataPtr session;
    Request request;
    QString text;
};

} // namespace account
