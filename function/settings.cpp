// settings: the values supplied with the program, each overridable by a LANBI_* variable.
#include "function/settings.h"

#include "function/credential_store.h"
#include "function/kept_data.h"
#include "function/whole_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>
#include <optional>

namespace {

const QString kKeptSettingsFile = QStringLiteral("settings.json");
const QByteArray kDefaultHistoryDays = QByteArray::number(kMaxHistoryDays);

// The kept values as read at start or last saved: every request asks for the time limit, and a file read for each
// would cost more than the answer.
std::mutex keptLock;
QHash<QString, QString> kept;

// The environment wins, then what the settings dialog kept, then the value compiled in.
QString value(const char* name, const char* fallback)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    std::lock_guard<std::mutex> guard(keptLock);
    const auto found = kept.constFind(QString::fromLatin1(name));
    return found != kept.constEnd() ? found.value() : QString::fromUtf8(fallback);
}

QString secret(const char* name)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return storedCookie(QString::fromLatin1(name));
}

// The values compiled in for what the settings dialog may keep.
QString compiledDefault(const QString& variable)
{
    static const QHash<QString, const char*> compiled
        = { { QStringLiteral("LANBI_SEARCH_ISID"), LANBI_DEFAULT_SEARCH_ISID },
              { QStringLiteral("LANBI_SEARCH_RSV_T"), LANBI_DEFAULT_SEARCH_RSV_T },
              { QStringLiteral("LANBI_SEARCH_OQ"), LANBI_DEFAULT_SEARCH_OQ },
              { QStringLiteral("LANBI_SEARCH_BS"), LANBI_DEFAULT_SEARCH_BS },
              { QStringLiteral("LANBI_SEARCH_IS_REFERER"), LANBI_DEFAULT_SEARCH_IS_REFERER },
              { QStringLiteral("LANBI_SEARCH_REFERER"), LANBI_DEFAULT_SEARCH_REFERER },
              { QStringLiteral("LANBI_TIMEOUT_MS"), LANBI_DEFAULT_TIMEOUT_MS },
              { QStringLiteral("LANBI_HISTORY_DAYS"), kDefaultHistoryDays.constData() } };
    return QString::fromUtf8(compiled.value(variable, ""));
}

std::optional<int> timeoutOf(const QString& text)
{
    bool ok = false;
    const int timeout = text.trimmed().toInt(&ok);
    if (!ok || timeout <= 0)
        return std::nullopt;
    return timeout;
}

std::optional<int> historyDaysOf(const QString& text)
{
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    if (!ok || days < 1 || days > kMaxHistoryDays)
        return std::nullopt;
    return days;
}

} // namespace

QString versionedName(double version)
{
    return QStringLiteral("澜笔AI伪原创V%1").arg(QString::number(version));
}

Settings Settings::current()
{
    Settings s;
    s.baseUrl = value("LANBI_BASE_URL", LANBI_DEFAULT_BASE_URL);
    s.caFile = value("LANBI_CA_FILE", LANBI_DEFAULT_CA_FILE);
    s.searchUrl = value("LANBI_SEARCH_URL", LANBI_DEFAULT_SEARCH_URL);
    s.articleHost = value("LANBI_ARTICLE_HOST", LANBI_DEFAULT_ARTICLE_HOST);
    s.searchIsid = value("LANBI_SEARCH_ISID", LANBI_DEFAULT_SEARCH_ISID);
    s.searchRsvT = value("LANBI_SEARCH_RSV_T", LANBI_DEFAULT_SEARCH_RSV_T);
    s.searchOq = value("LANBI_SEARCH_OQ", LANBI_DEFAULT_SEARCH_OQ);
    s.searchBs = value("LANBI_SEARCH_BS", LANBI_DEFAULT_SEARCH_BS);
    s.searchIsReferer = value("LANBI_SEARCH_IS_REFERER", LANBI_DEFAULT_SEARCH_IS_REFERER);
    s.searchReferer = value("LANBI_SEARCH_REFERER", LANBI_DEFAULT_SEARCH_REFERER);
    s.contactEmail = value("LANBI_CONTACT_EMAIL", LANBI_DEFAULT_CONTACT_EMAIL);
    s.contactWechat = value("LANBI_CONTACT_WECHAT", LANBI_DEFAULT_CONTACT_WECHAT);
    s.timeoutMs = currentTimeoutMs();
    s.historyDays = historyDaysOf(value("LANBI_HISTORY_DAYS", kDefaultHistoryDays.constData())).value_or(0);
    return s;
}

int Settings::currentHistoryDays()
{
    // A wrong value is reported by problems() at start; the history meanwhile keeps what it keeps by default.
    return historyDaysOf(value("LANBI_HISTORY_DAYS", kDefaultHistoryDays.constData())).value_or(kMaxHistoryDays);
}

int Settings::currentTimeoutMs()
{
    return timeoutOf(value("LANBI_TIMEOUT_MS", LANBI_DEFAULT_TIMEOUT_MS)).value_or(0); // 0 is reported by problems()
}

QStringList Settings::problems() const
{
    const QList<QPair<QString, QString>> checked
        = { { QStringLiteral("LANBI_BASE_URL"), baseUrl }, { QStringLiteral("LANBI_CA_FILE"), caFile },
              { QStringLiteral("LANBI_SEARCH_URL"), searchUrl }, { QStringLiteral("LANBI_ARTICLE_HOST"), articleHost },
              { QStringLiteral("LANBI_SEARCH_ISID"), searchIsid }, { QStringLiteral("LANBI_SEARCH_RSV_T"), searchRsvT },
              { QStringLiteral("LANBI_TIMEOUT_MS"), QString::number(timeoutMs) },
              { QStringLiteral("LANBI_HISTORY_DAYS"), QString::number(historyDays) } };
    QStringList found;
    for (const auto& [variable, text] : checked) {
        const QString problem = settingProblem(variable, text);
        if (!problem.isEmpty())
            found << QStringLiteral("%1：%2").arg(variable, problem);
    }
    return found;
}

QString settingProblem(const QString& variable, const QString& value)
{
    if (variable == QLatin1String("LANBI_BASE_URL")) {
        const QUrl base(value, QUrl::StrictMode);
        if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty()
            || !value.endsWith(QLatin1Char('/')) || base.hasQuery() || base.hasFragment())
            return QStringLiteral("须是以“/”结尾的 https 地址（现在是“%1”）").arg(value);
    } else if (variable == QLatin1String("LANBI_CA_FILE")) {
        QFile file(value);
        if (!value.isEmpty() && (!file.open(QIODevice::ReadOnly) || !file.peek(64).contains("-----BEGIN")))
            return QStringLiteral("无法作为 PEM 文件读取：“%1”").arg(value);
    } else if (variable == QLatin1String("LANBI_SEARCH_URL")) {
        const QUrl search(value, QUrl::StrictMode);
        if (!search.isValid() || search.scheme() != QLatin1String("https") || search.host().isEmpty()
            || (!search.path().isEmpty() && search.path() != QLatin1String("/")))
            return QStringLiteral("须是 https 协议和主机，不带路径（现在是“%1”）").arg(value);
    } else if (variable == QLatin1String("LANBI_ARTICLE_HOST")) {
        if (value.isEmpty() || value.contains(QRegularExpression(QStringLiteral("[\\s/?#]"))))
            return QStringLiteral("须是主机名（现在是“%1”）").arg(value);
    } else if (variable == QLatin1String("LANBI_SEARCH_ISID")) {
        if (!QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(value).hasMatch())
            return QStringLiteral("须是 16 位小写十六进制数字");
    } else if (variable == QLatin1String("LANBI_SEARCH_RSV_T")) {
        if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9]{59}$")).match(value).hasMatch())
            return QStringLiteral("须是 59 个字母或数字");
    } else if (variable == QLatin1String("LANBI_TIMEOUT_MS")) {
        if (!timeoutOf(value))
            return QStringLiteral("须是毫秒数，一个正整数");
    } else if (variable == QLatin1String("LANBI_HISTORY_DAYS")) {
        if (!historyDaysOf(value))
            return QStringLiteral("须是1到%1之间的天数").arg(kMaxHistoryDays);
    }
    return {};
}

QString keptSettingsPath()
{
    // Only named here: reading at start makes no folder, saving does.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kKeptSettingsFile);
}

void loadKeptSettings()
{
    QHash<QString, QString> read;
    QFile file(keptSettingsPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (const QString& variable : kKeptSettings) {
            const QJsonValue text = object.value(variable);
            if (text.isString() && settingProblem(variable, text.toString()).isEmpty())
                read.insert(variable, text.toString());
        }
    }
    std::lock_guard<std::mutex> guard(keptLock);
    kept = read;
}

QHash<QString, QString> keptSettings()
{
    std::lock_guard<std::mutex> guard(keptLock);
    return kept;
}

QString keptOrDefault(const QString& variable)
{
    std::lock_guard<std::mutex> guard(keptLock);
    return kept.value(variable, compiledDefault(variable));
}

QString saveKeptSettings(const QHash<QString, QString>& values)
{
    const QString folder = appDataFolder();
    if (folder.isEmpty())
        return QStringLiteral("无法建立应用数据文件夹");
    const QString path = QDir(folder).filePath(kKeptSettingsFile);
    QJsonObject object;
    QHash<QString, QString> saved;
    for (const QString& variable : kKeptSettings) {
        // A value the same as the compiled-in one is not kept: a later build's value then applies to it.
        if (values.contains(variable) && values.value(variable) != compiledDefault(variable)) {
            object.insert(variable, values.value(variable));
            saved.insert(variable, values.value(variable));
        }
    }
    const QString error = writeWhole(path, QJsonDocument(object).toJson());
    if (!error.isEmpty())
        return error;
    std::lock_guard<std::mutex> guard(keptLock);
    kept = saved;
    return {};
}

bool saveCookie(const QString& variable, const QString& value)
{
    if (value.isEmpty()) {
        // Removing an entry that is not there is no failure.
        return credential_store::remove(credential_store::kSecretService, variable)
            || !credential_store::read(credential_store::kSecretService, variable);
    }
    return credential_store::write(credential_store::kSecretService, variable, value);
}

QString storedCookie(const QString& variable)
{
    return credential_store::read(credential_store::kSecretService, variable).value_or(QString());
}

QString Settings::searchHost() const
{
    const QUrl url(searchUrl);
    QString host = url.host();
    if (url.port() > 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

QString Settings::searchPageUrl() const
{
    QString page = searchUrl;
    if (page.endsWith(QLatin1Char('/')))
        page.chop(1);
    return page + QStringLiteral("/s");
}

QString searchCookie()
{
    return secret("LANBI_SEARCH_COOKIE");
}

QString creationCookie()
{
    return secret("LANBI_CREATION_COOKIE");
}
