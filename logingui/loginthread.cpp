// LoginThread: one sign-in attempt (version gate, credential check, remembered sign-in).
#include "logingui/loginthread.h"

#include "function/credential_store.h"
#include "function/settings.h"
#include "function/whole_file.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

#include <cmath>

namespace {

const QString kUserFile = QStringLiteral("user.ini");

QVariantMap resultRecord(int code, const QString& msg)
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("msg"), msg } };
}

QVariantMap noAnswer()
{
    return resultRecord(LoginThread::kNoAnswer, QStringLiteral("服务器未响应"));
}

// Replaces the remembered sign-in by `bytes` whole, or leaves it as it was.
void writeUserFile(const QByteArray& bytes)
{
    writeWhole(kUserFile, bytes);
}

// Keeps the remembered name alone: a password line that an older version wrote in the clear goes.
void dropPasswordLine()
{
    QFile old(kUserFile);
    if (!old.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = old.readAll();
    old.close();
    const int end = bytes.indexOf('\n');
    if (end < 0 || end == bytes.size() - 1)
        return; // the name alone already
    QByteArray name = bytes.left(end);
    if (name.endsWith('\r'))
        name.chop(1);
    writeUserFile(name);
}

} // namespace

LoginThread::LoginThread(QString user, QString password, double banben, QObject* parent)
    : QThread(parent)
    , user_name(std::move(user))
    , user_pwd(std::move(password))
    , banben(banben)
{ }

std::optional<double> LoginThread::parseVersion(const QByteArray& body)
{
    // Plain decimal notation only; strtod alone would also take hexadecimal, "inf" and "nan".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QByteArray text = body.trimmed();
    if (!decimal.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<LoginThread::Remembered> LoginThread::readRemembered()
{
    QFile file(kUserFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList lines = QTextCodec::codecForLocale()->toUnicode(file.readAll()).split(QLatin1Char('\n'));
    // A line break after the last line does not start another line.
    if (lines.last().isEmpty())
        lines.removeLast();
    // Only the line break goes: the name and the password are given back exactly as written, spaces included, so
    // that the credential store is asked for the name that signed in.
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    Remembered remembered;
    if (lines.isEmpty())
        return remembered;
    remembered.user = lines.at(0);
    if (lines.size() > 1)
        remembered.password = lines.at(1);
    else
        remembered.password
            = credential_store::read(credential_store::kPasswordService, remembered.user).value_or(QString());
    return remembered;
}

void LoginThread::discard()
{
    *cancel = true;
    std::lock_guard<std::mutex> guard(pendingLock);
    if (pending)
        pending->session.abort();
}

void LoginThread::run()
{
    const QVariantMap record = attempt();
    emit data(record);
    if (record.value(QStringLiteral("code")).toInt() == kSignedIn && !discarded())
        remember();
}

QVariantMap LoginThread::attempt()
{
    // The version query stands outside any service session: it sends and keeps no cookies.
    HttpSession plain(HttpSession::Cookies::None);
    HttpRequest versionQuery;
    versionQuery.url = Settings::current().versionUrl();
    versionQuery.cancel = cancel;
    const HttpResponse version = plain.perform(versionQuery);
    if (!version.ok())
        return noAnswer();
    const std::optional<double> current = parseVersion(version.body);
    if (!current)
        return noAnswer();
    if (*current > banben)
        return resultRecord(kNewVersion, QStringLiteral("发现新版本"));
    auto session = std::make_shared<Data>();
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        // The credentials need not travel for a result that nobody will read.
        if (discarded())
            return noAnswer();
        pending = session;
    }
    const ServiceReply reply = session->post(QStringLiteral("login"),
        { { QStringLiteral("username"), user_name }, { QStringLiteral("password"), user_pwd } });
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending.reset();
    }
    if (!reply.ok())
        return noAnswer();
    printRecord(reply.record);
    const QVariant code = reply.record.value(QStringLiteral("code"));
    if (!code.isValid() || code.isNull())
        return noAnswer();
    if (replyCode(reply.record) != kSignedIn)
        return resultRecord(kRefused, QStringLiteral("登录失败"));

    QVariantMap record = resultRecord(kSignedIn, QStringLiteral("登录成功"));
    record.insert(QStringLiteral("data_list"), reply.record);
    record.insert(QStringLiteral("username"), user_name);
    record.insert(QStringLiteral("session"), QVariant::fromValue(DataPtr(session)));
    return record;
}

void LoginThread::remember() const
{
    // Failures here are ignored: the sign-in has succeeded and its record is out.
    credential_store::write(credential_store::kPasswordService, user_name, user_pwd);

    // A name the code page cannot hold, or one with a line break, would come back as another
    // name (or as a password line) at the next start; the old name is better kept then, without a password.
    // The round trip, not canEncode, tells: Windows' code-page codec reports every text encodable and maps the
    // rest to "?" or to look-alikes.
    QTextCodec* codec = QTextCodec::codecForLocale();
    const QByteArray encoded = codec->fromUnicode(user_name);
    if (codec->toUnicode(encoded) != user_name || user_name.contains(QLatin1Char('\n'))
        || user_name.contains(QLatin1Char('\r'))) {
        dropPasswordLine();
        return;
    }
    writeUserFile(encoded);
}
