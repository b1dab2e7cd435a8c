// TestServer: an in-process HTTPS server on 127.0.0.1 for tests (and a plain-HTTP listener beside it, when asked
// for). It records every request and answers with scripted replies, so that the client's real libcurl path runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using Pairs = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest
{
    QByteArray method;
    QByteArray path; // without the query
    QByteArray rawQuery; // exactly as sent, without "?"
    Pairs query; // raw (still encoded) key/value pairs, in order
    Pairs form; // decoded form fields of a urlencoded body, in order
    Pairs headers; // as received
    Pairs cookies; // from the Cookie header(s), in order
    QByteArray body;
    int remotePort = 0; // one per connection
    bool plainHttp = false; // came to the plain-HTTP listener

    QByteArray header(const QByteArray& name) const; // case-insensitive, first
    QString formValue(const QByteArray& name) const; // decoded UTF-8
    QByteArray queryValue(const QByteArray& name) const; // raw, first
    QByteArray cookie(const QByteArray& name) const;
};

struct ScriptedReply
{
    int status = 200;
    QByteArray body;
    Pairs headers; // Set-Cookie may repeat
    QByteArray contentType = "application/json; charset=utf-8";
    int delayMs = 0; // before answering
    bool hang = false; // never answer (until the server stops)
    bool dropMidBody = false; // send the headers and half of the body, then close
    // Send the body exactly as given, never compressed by the server, also when the client accepts a
    // compression; with a Content-Encoding header of the script's own, for already encoded bodies.
    bool raw = false;
    // When set, a body of that many bytes: `body` (64 KiB of "x" when empty) over and over, chunked and made as it
    // goes, so that the server never holds it; a client that stops reading ends it sooner.
    qint64 streamBytes = 0;
    // Once the reply is out, close the connection as a server closes an idle one (TLS close_notify, then the
    // TCP close), without a "Connection: close" that would warn the client beforehand.
    bool closeAfter = false;

    static ScriptedReply json(const QByteArray& body, int status = 200);
    static ScriptedReply html(const QByteArray& body, const QByteArray& charset = "utf-8");
    static ScriptedReply text(const QByteArray& body);
};
// For replies in data-driven tables.
Q_DECLARE_METATYPE(ScriptedReply)

using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

// `bytes` as one gzip stream, for replies that carry an encoded body of their own.
QByteArray gzipped(const QByteArray& bytes);

class TestServer
{
public:
    // Starts on a free port; the certificate is made for 127.0.0.1 by a CA of the run.
    // `trustedHost` false makes the certificate for another host name.
    explicit TestServer(bool certificateForThisHost = true);
    ~TestServer();

    void setHandler(Handler handler); // all paths
    void route(const QByteArray& path, Handler handler); // one path, before the general handler

    int port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>/"
    QString origin() const; // "https://127.0.0.1:<port>"
    // "http://127.0.0.1:<port>" of a plain-HTTP listener on another port with the same handlers and records;
    // started by the first call.
    QString plainOrigin();
    static QString caFile(); // PEM of the CA that signs every TestServer certificate

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QByteArray& path) const;
    int requestCount() const;
    int connectionCount() const; // distinct client connections seen
    int closedAfterReplies() const; // connections closed by `closeAfter`
    void clear();

    // Points the settings at this server: LANBI_BASE_URL, LANBI_CA_FILE, LANBI_SEARCH_URL, and LANBI_ARTICLE_HOST
    // at its host (any port, so that every test server of the run serves article pages).
    void applyToEnvironment() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A new server that the settings point at, with the program's own time limit: what most service tests start from.
std::unique_ptr<TestServer> freshServer();
