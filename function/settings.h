// settings: the values supplied with the program, each overridable by a LANBI_* variable.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The history keeps an entry this many days at most, and by default.
constexpr int kMaxHistoryDays = 90;

// The version of this build, from its one source, the project's version; sent to the version gate and shown.
constexpr double kClientVersion = LANBI_CLIENT_VERSION;
// The program's name with a version, as the windows show it: "澜笔AI伪原创V3.21".
QString versionedName(double version = kClientVersion);

struct Settings
{
    QString baseUrl; // LANBI_BASE_URL: https, ends with "/"
    QString caFile; // LANBI_CA_FILE: extra trusted CA (PEM), may be empty
    QString searchUrl; // LANBI_SEARCH_URL: scheme and host of the web search
    QString articleHost; // LANBI_ARTICLE_HOST
    QString searchIsid; // LANBI_SEARCH_ISID
    QString searchRsvT; // LANBI_SEARCH_RSV_T
    QString searchOq; // LANBI_SEARCH_OQ (plain text; encoded by the request)
    QString searchBs; // LANBI_SEARCH_BS (plain text; encoded by the request)
    QString searchIsReferer; // LANBI_SEARCH_IS_REFERER
    QString searchReferer; // LANBI_SEARCH_REFERER
    QString contactEmail; // LANBI_CONTACT_EMAIL
    QString contactWechat; // LANBI_CONTACT_WECHAT
    int timeoutMs = 20000; // LANBI_TIMEOUT_MS
    int historyDays = 90; // LANBI_HISTORY_DAYS: how long the history keeps an entry, 1 to kMaxHistoryDays

    // Compiled-in defaults overridden by the environment as it is now.
    static Settings current();
    // The time limit alone, as current() would give it, for what runs on every request.
    static int currentTimeoutMs();
    // The history's keep alone, for the history's thread.
    static int currentHistoryDays();

    // One line per malformed value, each naming its variable; empty when all are sound.
    QStringList problems() const;

    QString apiUrl(const QString& path) const { return baseUrl + QStringLiteral("guiapi/") + path; }
    QString versionUrl() const { return baseUrl + QStringLiteral("guibanben"); }
    QString websiteUrl() const { return baseUrl; }
    QString registerUrl() const { return baseUrl + QStringLiteral("login"); }
    QString resetUrl() const { return baseUrl + QStringLiteral("forgetpwd"); }
    // Host (and port, when the address names one) of the search address, for the Host header.
    QString searchHost() const;
    // The results page of the search: its path is "/s" whether or not the address ends with "/".
    QString searchPageUrl() const;
};

// The two search cookies are secrets: read from their environment variable, else from the
// desktop credential store; never compiled in, never printed.
QString searchCookie(); // LANBI_SEARCH_COOKIE, originality check
QString creationCookie(); // LANBI_CREATION_COOKIE, creation mode

// The values a user brings from a browser and may set in the settings dialog, by their variables. A variable that
// is set still wins over what the dialog keeps.
inline const QStringList kCookieSettings
    = { QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("LANBI_CREATION_COOKIE") };
inline const QStringList kKeptSettings = { QStringLiteral("LANBI_SEARCH_ISID"), QStringLiteral("LANBI_SEARCH_RSV_T"),
    QStringLiteral("LANBI_SEARCH_OQ"), QStringLiteral("LANBI_SEARCH_BS"), QStringLiteral("LANBI_SEARCH_IS_REFERER"),
    QStringLiteral("LANBI_SEARCH_REFERER"), QStringLiteral("LANBI_TIMEOUT_MS"), QStringLiteral("LANBI_HISTORY_DAYS") };

// Why `value` cannot serve as the setting of `variable`, in the user's words; empty when it can, and for every
// variable whose value is taken as it is.
QString settingProblem(const QString& variable, const QString& value);

// The file in the application data folder that keeps the values of kKeptSettings (never a cookie).
QString keptSettingsPath();
// Reads that file, once at start: its values then stand in for the compiled-in ones. A value in it that its check
// refuses (the file was edited by hand) is passed over, so that it can never stop the program from starting.
void loadKeptSettings();
// The kept values (variable to value) as they are now.
QHash<QString, QString> keptSettings();
// The value of one of kKeptSettings leaving the environment aside: the kept one, else the one compiled in.
QString keptOrDefault(const QString& variable);
// Keeps `values` (of kKeptSettings) in place of the kept ones, in the file and for every later Settings::current().
// The error, or empty.
QString saveKeptSettings(const QHash<QString, QString>& values);
// A cookie in the credential store (none when empty); false when the store did not take it.
bool saveCookie(const QString& variable, const QString& value);
// The cookie the credential store holds for `variable`, whatever the environment says; empty when none.
QString storedCookie(const QString& variable);
