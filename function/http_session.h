// HttpSession: the HTTP client of the program, over libcurl.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
// Query pairs whose keys and values are already percent-encoded as the caller wants them.
using QueryList = QList<QPair<QByteArray, QByteArray>>;
// Form fields in the order they go on the wire; encoded by the session.
using FormFields = QList<QPair<QString, QString>>;

// Which addresses a request may reach.
enum class AddressPolicy { Any, PublicOnly };

struct HttpRequest
{
    QByteArray method = "GET";
    QString url; // scheme, host, path; the query is appended from `query`
    QueryList query;
    HeaderList headers; // sent in order; replaces libcurl's own of that name; an empty value sends none
    QByteArray body; // for POST
    QByteArray cookie; // a Cookie header value sent alone, not with the store's; the reply's cookies are stored
    QByteArray acceptEncoding; // non-empty: offered and decoded (e.g. "gzip, deflate, br")
    bool followRedirects = false;
    int maxRedirects = 10;
    bool allowPlainHttp = false; // http as well as https, for outside links only
    // PublicOnly, for addresses from pages the program does not control: the address and every redirect target
    // are refused when they carry a user name or password or name a non-public address number, and every
    // connection when it does not go to a public address as resolved. `exemptHost` ("host" or "host:port") is let
    // through wherever it points. Such a request goes direct: through a proxy, the proxy's address would be all
    // there is to check.
    AddressPolicy addressPolicy = AddressPolicy::Any;
    QString exemptHost;
    QStringList moreExemptHosts; // let through as `exemptHost` is
    qint64 maxBodyBytes = 0; // 0: the session's default cap
    int timeoutMs = 0; // 0: the time limit of the settings
    // When set and true, the request fails at once or, when under way, within about a second.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// What made a request fail, for callers that tell their user why.
enum class HttpFailure { None, Transfer, TimedOut, TooLarge, Refused, TooManyRedirects, Cancelled };

struct HttpResponse
{
    long status = 0;
    HeaderList headers; // of the last response when redirects were followed
    QByteArray body;
    QString effectiveUrl;
    QString error; // libcurl's error text; empty on success
    bool timedOut = false; // the failure was the time limit running out
    HttpFailure failure = HttpFailure::None;

    bool ok() const { return error.isEmpty(); }
    // Value of the first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
    // The charset parameter of Content-Type, lower-case, or empty when none is declared.
    QByteArray declaredCharset() const;
};

// Sets up libcurl for the process. Older libcurl builds must not do this while other threads run, so the
// program calls it at its start; every session calls it too, and only the first call does anything.
void initHttpLibrary();

// One HTTP session: a cookie store and a pool of connections shared by every request made
// through it. Safe for concurrent use from any number of threads; never throws. The extra CA of the settings is
// trusted only for the hosts of the configured service, search and article addresses, redirects included; every
// other host is checked against the system's roots alone.
class HttpSession
{
public:
    enum class Cookies { Keep, None };

    explicit HttpSession(Cookies cookies = Cookies::Keep);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // `recycled`: a body of an earlier response that the caller is done with; its memory holds this body.
    HttpResponse perform(const HttpRequest& request, QByteArray recycled = {});

    HttpResponse get(const QString& url, const QueryList& query = {}, const HeaderList& headers = {});
    HttpResponse postForm(const QString& url, const FormFields& fields);

    // Ends every request of this session that is under way (within about a second) and makes
    // every later one fail at once; for shutting the program down.
    void abort();
    bool aborted() const;

    // Cookies held for diagnostics and tests, in Netscape cookie-file lines.
    QList<QByteArray> cookieLines() const;

    // Number of connections opened so far (a reused connection counts once).
    long connectionsOpened() const;

    static QByteArray encodeForm(const FormFields& fields);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
