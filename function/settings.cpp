// settings: the values supplied with the program, each overridable by a LANBI_* variable.
#include "function/settings.h"

#include "function/credential_store.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString value(const char* name, const char* fallback)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return QString::fromUtf8(fallback);
}

QString secret(const char* name)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return credential_store::read(credential_store::kSecretService, QString::fromLatin1(name)).value_or(QString());
}

} // namespace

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
    return s;
}

int Settings::currentTimeoutMs()
{
    bool ok = false;
    const int timeout = value("LANBI_TIMEOUT_MS", LANBI_DEFAULT_TIMEOUT_MS).trimmed().toInt(&ok);
    return ok ? timeout : 0; // 0 is reported by problems()
}

QStringList Settings::problems() const
{
    QStringList found;
    const QUrl base(baseUrl, QUrl::StrictMode);
    if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty()
        || !baseUrl.endsWith(QLatin1Char('/')) || base.hasQuery() || base.hasFragment())
        found << QStringLiteral("LANBI_BASE_URL must be an https address ending with \"/\" (got \"%1\")").arg(baseUrl);
    if (!caFile.isEmpty()) {
        QFile file(caFile);
        if (!file.open(QIODevice::ReadOnly) || !file.peek(64).contains("-----BEGIN"))
            found << QStringLiteral("LANBI_CA_FILE cannot be read as a PEM file: \"%1\"").arg(caFile);
    }
    const QUrl search(searchUrl, QUrl::StrictMode);
    if (!search.isValid() || search.scheme() != QLatin1String("https") || search.host().isEmpty()
        || (!search.path().isEmpty() && search.path() != QLatin1String("/")))
        found << QStringLiteral("LANBI_SEARCH_URL must be an https scheme and host (got \"%1\")").arg(searchUrl);
    if (articleHost.isEmpty() || articleHost.contains(QRegularExpression(QStringLiteral("[\\s/?#]"))))
        found << QStringLiteral("LANBI_ARTICLE_HOST must be a host name (got \"%1\")").arg(articleHost);
    if (!QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(searchIsid).hasMatch())
        found << QStringLiteral("LANBI_SEARCH_ISID must be 16 lower-case hexadecimal digits");
    if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9]{59}$")).match(searchRsvT).hasMatch())
        found << QStringLiteral("LANBI_SEARCH_RSV_T must be 59 letters and digits");
    if (timeoutMs <= 0)
        found << QStringLiteral("LANBI_TIMEOUT_MS must be a positive number of milliseconds");
    return found;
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
