// LoginThread: one sign-in attempt (version gate, credential check, remembered sign-in).
#pragma once

#include "function/get_data.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <optional>

class LoginThread : public QThread
{
    Q_OBJECT
public:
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

signals:
    void data(const QVariantMap& record);

protected:
    // An interruption requested before the result is out means the window discarded the
    // attempt: the remembered sign-in is then left as it was.
    void run() override;

private:
    QVariantMap attempt();
    void remember() const;

    QString user_name;
    QString user_pwd;
    double banben;
};
