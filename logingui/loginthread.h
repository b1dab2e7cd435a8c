// LoginThread: one sign-in attempt (version gate, credential check, remembered sign-in).
#pragma once

#include "function/get_data.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class LoginThread : public QThread
{
    Q_OBJECT
public:
    // The codes of the one result record an attempt emits.
    static constexpr int kSignedIn = 200;
    static constexpr int kNewVersion = 201;
    static constexpr int kRefused = 400;
    static constexpr int kNoAnswer = 404;

    LoginThread(QString user, QString password, double banben, QObject* parent = nullptr);

    // The remembered sign-in of `user.ini` in the working directory and the credential store.
    struct Remembered
    {
        QString user;
        QString password;
    };
    // Nothing when `user.ini` does not exist or cannot be read.
    static std::optional<Remembered> readRemembered();

    // The version body read as a decimal number (C locale, white space trimmed).
    static std::optional<double> parseVersion(const QByteArray& body);

    // The window has given up on this attempt (it was closed): requests under way end soon, no
    // further request is made and the remembered sign-in is left as it was. Any thread.
    void discard();

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    QVariantMap attempt();
    void remember() const;
    bool discarded() const { return *cancel; }

    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex pendingLock;
    DataPtr pending; // the session of the login request under way, so that discard() can end it

    QString user_name;
    QString user_pwd;
    double banben;
};
