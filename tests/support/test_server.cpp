// TestServer: an in-process HTTPS server on 127.0.0.1 for tests.
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

constexpr int kPollMs = 5;
constexpr int kGzipWindowBits = MAX_WBITS + 16; // zlib's way of asking for a gzip wrapper
constexpr int kDeflateMemLevel = 8; // zlib's default
constexpr size_t kStreamPieceBytes = 64 * 1024;

// cpp-httplib serves a connection on one thread from its handshake to its close: the thread's last handshake is
// that of the connection a reply goes out on, and the reply just served may ask for the connection to be closed.
thread_local SSL* servedConnection = nullptr;
thread_local bool closeAfterServed = false;

void noteHandshake(const SSL* ssl, int where, int)
{
    if (where & SSL_CB_HANDSHAKE_START)
        servedConnection = const_cast<SSL*>(ssl);
}

struct KeyAndCert
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

KeyAndCert makeCertificate(const char* commonName, const KeyAndCert* issuer, const char* altNames)
{
    static long serial = 1;
    KeyAndCert made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    X509_set_version(made.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), 7L * 24 * 3600);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : made.cert;
    X509_set_issuer_name(made.cert, X509_get_subject_name(issuerCert));
    addExtension(made.cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(made.cert, issuerCert, NID_authority_key_identifier, "keyid:always");
        addExtension(made.cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(made.cert, issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(made.cert, issuerCert, NID_subject_alt_name, altNames);
    } else {
        addExtension(made.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(made.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(made.cert, issuer ? issuer->key : made.key, EVP_sha256());
    return made;
}

// One CA for the whole test process; its PEM file is what LANBI_CA_FILE points at.
const KeyAndCert& testCa()
{
    static const KeyAndCert ca = makeCertificate("Lanbi Test CA", nullptr, nullptr);
    return ca;
}

QString writeCaFile()
{
    const QString path
        = QDir::temp().filePath(QStringLiteral("lanbi-test-ca-%1.pem").arg(QCoreApplication::applicationPid()));
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, testCa().cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data, size);
    BIO_free(bio);
    return path;
}

QByteArray percentDecode(const std::string& text, bool plusIsSpace)
{
    QByteArray bytes = QByteArray::fromStdString(text);
    if (plusIsSpace)
        bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

Pairs splitPairs(const std::string& text, bool decode)
{
    Pairs pairs;
    if (text.empty())
        return pairs;
    for (const QByteArray& item : QByteArray::fromStdString(text).split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        if (decode)
            pairs.append({ percentDecode(key.toStdString(), true), percentDecode(value.toStdString(), true) });
        else
            pairs.append({ key, value });
    }
    return pairs;
}

QByteArray firstOf(const Pairs& pairs, const QByteArray& name, Qt::CaseSensitivity cs)
{
    for (const auto& pair : pairs) {
        if (pair.first.compare(name, cs) == 0)
            return pair.second;
    }
    return {};
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return firstOf(headers, name, Qt::CaseInsensitive);
}

QString RecordedRequest::formValue(const QByteArray& name) const
{
    return QString::fromUtf8(firstOf(form, name, Qt::CaseSensitive));
}

QByteArray RecordedRequest::queryValue(const QByteArray& name) const
{
    return firstOf(query, name, Qt::CaseSensitive);
}

QByteArray RecordedRequest::cookie(const QByteArray& name) const
{
    return firstOf(cookies, name, Qt::CaseSensitive);
}

QByteArray gzipped(const QByteArray& bytes)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kDeflateMemLevel, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

ScriptedReply ScriptedReply::json(const QByteArray& body, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::html(const QByteArray& body, const QByteArray& charset)
{
    ScriptedReply reply;
    reply.body = body;
    reply.contentType = charset.isEmpty() ? QByteArray("text/html") : "text/html; charset=" + charset;
    return reply;
}

ScriptedReply ScriptedReply::text(const QByteArray& body)
{
    ScriptedReply reply;
    reply.body = body;
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

struct TestServer::Impl
{
    KeyAndCert leaf;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::unique_ptr<httplib::Server> plainServer;
    std::thread plainThread;
    int plainPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> closedAfterReplies { 0 };

    mutable std::mutex lock;
    Handler handler;
    QList<QPair<QByteArray, Handler>> routes;
    QList<RecordedRequest> recorded;
    std::set<int> ports;

    // Waits up to `ms`, or until the server stops.
    void pause(int ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }

    void serve(const httplib::Request& req, httplib::Response& res, const std::string& body, bool plainHttp)
    {
        RecordedRequest r;
        r.plainHttp = plainHttp;
        r.method = QByteArray::fromStdString(req.method);
        const std::string& target = req.target;
        const size_t question = target.find('?');
        r.path = QByteArray::fromStdString(target.substr(0, question));
        if (question != std::string::npos) {
            r.rawQuery = QByteArray::fromStdString(target.substr(question + 1));
            r.query = splitPairs(target.substr(question + 1), false);
        }
        for (const auto& header : req.headers) {
            r.headers.append({ QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second) });
            if (QByteArray::fromStdString(header.first).compare("Cookie", Qt::CaseInsensitive) == 0) {
                for (const QByteArray& item : QByteArray::fromStdString(header.second).split(';')) {
                    const QByteArray trimmed = item.trimmed();
                    const int eq = trimmed.indexOf('=');
                    if (eq > 0)
                        r.cookies.append({ trimmed.left(eq), trimmed.mid(eq + 1) });
                }
            }
        }
        r.body = QByteArray::fromStdString(body);
        if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0)
            r.form = splitPairs(body, true);
        r.remotePort = req.remote_port;

        Handler chosen;
        {
            std::lock_guard<std::mutex> guard(lock);
            recorded.append(r);
            ports.insert(r.remotePort);
            for (const auto& route : routes) {
                if (route.first == r.path) {
                    chosen = route.second;
                    break;
                }
            }
            if (!chosen)
                chosen = handler;
        }
        ScriptedReply reply = chosen ? chosen(r) : ScriptedReply::json("{\"code\":404,\"msg\":\"no handler\"}", 404);
        if (reply.hang) {
            pause(24 * 3600 * 1000);
            res.status = 500;
            return;
        }
        if (reply.delayMs > 0)
            pause(reply.delayMs);
        closeAfterServed = reply.closeAfter && !plainHttp;
        res.status = reply.status;
        for (const auto& header : reply.headers)
            res.headers.emplace(header.first.toStdString(), header.second.toStdString());
        const std::string contentType = reply.contentType.toStdString();
        if (reply.dropMidBody) {
            auto shared = std::make_shared<std::string>(reply.body.toStdString());
            res.set_content_provider(
                shared->size(), contentType, [shared](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false; // closes the connection mid-body
                    sink.write(shared->data(), shared->size() / 2);
                    return true;
                });
            return;
        }
        if (reply.streamBytes > 0) {
            const auto piece = std::make_shared<std::string>(
                reply.body.isEmpty() ? std::string(kStreamPieceBytes, 'x') : reply.body.toStdString());
            const qint64 total = reply.streamBytes;
            res.set_chunked_content_provider(contentType, [this, piece, total](size_t offset, httplib::DataSink& sink) {
                if (stopping)
                    return false;
                if (qint64(offset) >= total) {
                    sink.done();
                    return true;
                }
                return sink.write(
                    piece->data(), size_t(std::min<qint64>(qint64(piece->size()), total - qint64(offset))));
            });
            return;
        }
        if (reply.raw) {
            // httplib compresses set_content bodies for clients that accept it, but never a provider's.
            auto shared = std::make_shared<std::string>(reply.body.toStdString());
            res.set_content_provider(
                shared->size(), contentType, [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                    sink.write(shared->data() + offset, length);
                    return true;
                });
            return;
        }
        res.set_content(reply.body.toStdString(), contentType);
    }

    // The options, handlers and thread of one listener; returns its port.
    int listen(httplib::Server& listener, std::thread& listening, bool plainHttp)
    {
        listener.set_tcp_nodelay(true);
        listener.set_keep_alive_max_count(1000000);
        // Short, so that a server whose client still holds a pooled connection stops quickly.
        listener.set_keep_alive_timeout(1);
        listener.set_read_timeout(30, 0);
        listener.set_write_timeout(30, 0);
        listener.new_task_queue = [] { return new httplib::ThreadPool(48); };
        const auto plain = [this, plainHttp](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, req.body, plainHttp);
        };
        // Bodies are read through a content reader so that large form bodies are taken whole.
        const auto withBody = [this, plainHttp](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
            std::string body;
            reader([&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
            serve(req, res, body, plainHttp);
        };
        listener.Get(".*", plain);
        listener.Post(".*", withBody);
        listener.Put(".*", withBody);
        listener.Delete(".*", withBody);
        // Called on the connection's thread once a reply is out.
        listener.set_logger([this](const httplib::Request&, const httplib::Response&) {
            if (!closeAfterServed || !servedConnection)
                return;
            closeAfterServed = false;
            SSL_shutdown(servedConnection);
            ::shutdown(SSL_get_fd(servedConnection), SHUT_RDWR);
            ++closedAfterReplies;
        });
        const int bound = listener.bind_to_any_port("127.0.0.1");
        if (bound <= 0)
            qFatal("the test server cannot listen on 127.0.0.1");
        listening = std::thread([&listener] { listener.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listener.is_running()) {
            if (std::chrono::steady_clock::now() > deadline)
                qFatal("the test server did not start serving");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return bound;
    }
};

TestServer::TestServer(bool certificateForThisHost)
    : d(std::make_unique<Impl>())
{
    caFile(); // the CA file exists before anybody is told where it is
    d->leaf = certificateForThisHost ? makeCertificate("127.0.0.1", &testCa(), "IP:127.0.0.1,DNS:localhost")
                                     : makeCertificate("other.example", &testCa(), "DNS:other.example");
    d->server = std::make_unique<httplib::SSLServer>(d->leaf.cert, d->leaf.key);
    SSL_CTX_set_info_callback(d->server->ssl_context(), &noteHandshake);
    d->port = d->listen(*d->server, d->thread, false);
}

TestServer::~TestServer()
{
    d->stopping = true;
    d->server->stop();
    if (d->plainServer)
        d->plainServer->stop();
    if (d->thread.joinable())
        d->thread.join();
    if (d->plainThread.joinable())
        d->plainThread.join();
    d->server.reset();
    d->plainServer.reset();
    X509_free(d->leaf.cert);
    EVP_PKEY_free(d->leaf.key);
}

void TestServer::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->handler = std::move(handler);
}

void TestServer::route(const QByteArray& path, Handler handler)
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->routes.append({ path, std::move(handler) });
}

int TestServer::port() const
{
    return d->port;
}

QString TestServer::baseUrl() const
{
    return origin() + QLatin1Char('/');
}

QString TestServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(d->port);
}

QString TestServer::plainOrigin()
{
    if (!d->plainServer) {
        d->plainServer = std::make_unique<httplib::Server>();
        d->plainPort = d->listen(*d->plainServer, d->plainThread, true);
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(d->plainPort);
}

QString TestServer::caFile()
{
    static const QString path = writeCaFile();
    return path;
}

QList<RecordedRequest> TestServer::requests() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->recorded;
}

QList<RecordedRequest> TestServer::requests(const QByteArray& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& r : requests()) {
        if (r.path == path)
            matching.append(r);
    }
    return matching;
}

int TestServer::requestCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->recorded.size();
}

int TestServer::connectionCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return int(d->ports.size());
}

int TestServer::closedAfterReplies() const
{
    return d->closedAfterReplies;
}

void TestServer::clear()
{
    std::lock_guard<std::mutex> guard(d->lock);
    d->recorded.clear();
    d->ports.clear();
}

void TestServer::applyToEnvironment() const
{
    qputenv("LANBI_BASE_URL", baseUrl().toUtf8());
    qputenv("LANBI_CA_FILE", caFile().toUtf8());
    qputenv("LANBI_SEARCH_URL", origin().toUtf8());
    // Article pages are served from this machine too; a creation run reaches no other address of it.
    qputenv("LANBI_ARTICLE_HOST", "127.0.0.1");
}

std::unique_ptr<TestServer> freshServer()
{
    auto server = std::make_unique<TestServer>();
    server->applyToEnvironment();
    qunsetenv("LANBI_TIMEOUT_MS");
    return server;
}
