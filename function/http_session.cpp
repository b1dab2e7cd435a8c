// HttpSession: the HTTP client of the program, over libcurl.
#include "function/http_session.h"

#include "function/net_address.h"
#include "function/settings.h"
#include "function/text_util.h"

#include <QDeadlineTimer>
#include <QFile>

#include <curl/curl.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// A generous cap for bodies of the service and the search pages; a larger body is a failure
// rather than a reason to run out of memory.
constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;

constexpr long kMovedPermanently = 301;
constexpr long kFound = 302;
constexpr long kSeeOther = 303;

struct Transfer
{
    QByteArray body;
    HeaderList headers;
    qint64 maxBody = kDefaultMaxBodyBytes;
    bool tooLarge = false;
    const std::atomic<bool>* sessionAborted = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool exemptHop = false; // the address under way is the request's exempt host
    QString refusal; // why a connection of a request limited to public addresses was refused

    bool stopped() const { return *sessionAborted || (cancel && *cancel); }
};

int checkStopped(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->stopped() ? 1 : 0; // non-zero aborts the transfer
}

// The address a socket is about to connect to, for an IPv4 or IPv6 connection.
std::optional<IpAddress> socketAddress(const curl_sockaddr& address)
{
    if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
        return ipAddressOfBytes(QByteArray(reinterpret_cast<const char*>(&in.sin_addr), int(sizeof(in.sin_addr))));
    }
    if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
        return ipAddressOfBytes(QByteArray(reinterpret_cast<const char*>(&in6.sin6_addr), int(sizeof(in6.sin6_addr))));
    }
    return std::nullopt;
}

// Whether a request limited to public addresses may use a connection to `address`; records the refusal if not.
bool mayConnect(Transfer* transfer, const std::optional<IpAddress>& address)
{
    if (transfer->exemptHop || (address && isPublicAddress(*address)))
        return true;
    transfer->refusal = QStringLiteral("connection to non-public address %1 refused")
                            .arg(address ? addressText(*address) : QStringLiteral("(not IP)"));
    return false;
}

// A connection of a request limited to public addresses is refused before it is made, whatever the host
// resolved to...
curl_socket_t openPublicSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
{
    if (purpose == CURLSOCKTYPE_IPCXN && !mayConnect(static_cast<Transfer*>(user), socketAddress(*address)))
        return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

// ...and checked again before each request is sent on it, since a kept connection is reused without being opened.
int checkConnectedAddress(void* user, char* primaryIp, char*, int, int)
{
    return mayConnect(static_cast<Transfer*>(user), parseIpAddress(QString::fromLatin1(primaryIp)))
        ? CURL_PREREQFUNC_OK
        : CURL_PREREQFUNC_ABORT;
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + qint64(bytes) > transfer->maxBody) {
        transfer->tooLarge = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, int(bytes));
    return bytes;
}

// A copy of [begin, end) without the white space at either end.
QByteArray trimmedCopy(const char* begin, const char* end)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && isSpace(*begin))
        ++begin;
    while (end > begin && isSpace(end[-1]))
        --end;
    return QByteArray(begin, int(end - begin));
}

size_t writeHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Read in place; only the name and the value are copied.
    const QByteArray line = QByteArray::fromRawData(data, int(bytes));
    if (line.startsWith("HTTP/")) {
        // A new response (after a redirect or a 100 Continue): only the last one's headers count.
        transfer->headers.clear();
    } else if (const int colon = line.indexOf(':'); colon >= 0) {
        QByteArray name = trimmedCopy(data, data + colon);
        if (!name.isEmpty())
            transfer->headers.append({ std::move(name), trimmedCopy(data + colon + 1, data + bytes) });
    }
    return bytes;
}

// A value as it goes into its header line. A line break in it (a cookie pasted with the line end it was copied with,
// or with the next header line) would end the line there and start a header of its own, or end the headers: libcurl
// sends the value as it is.
QByteArray headerValue(QByteArray value)
{
    return value.replace('\r', QByteArray()).replace('\n', QByteArray());
}

} // namespace

struct HttpSession::Impl
{
    CURLSH* share = nullptr;
    // For requests that carry a cookie of their own: the same name lookups and TLS sessions, but no share in the
    // cookie store, which would send its cookies beside the request's own.
    CURLSH* ownCookieShare = nullptr;
    // One lock per kind of shared data, as libcurl's share interface asks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolLock;
    std::vector<CURL*> idle; // easy handles between requests; they keep their connections
    std::vector<CURL*> idleOwnCookie; // the same, for requests with a cookie of their own
    bool keepCookies = true;
    // The extra CA of the settings when the session was made, as libcurl reads file names there (its folder of
    // trusted roots stays the default), and the hosts it is trusted for: those of the service, the search and the
    // article site. Any other host gets libcurl's own CA file.
    QByteArray caFile;
    QStringList caHosts;
    QByteArray defaultCaFile;
    std::atomic<long> connections { 0 };
    std::atomic<bool> aborted { false };

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }

    // Options that every request of the session shares. A kept handle is reset before each request and set up
    // again: libcurl counts on the handle, not per request, the tries it makes when a kept connection turns out
    // to be closed, so that after five idle closes a request would fail without ever being sent.
    void configure(CURL* handle, bool ownCookie) const
    {
        curl_easy_setopt(handle, CURLOPT_SHARE, ownCookie ? ownCookieShare : share);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
        // HTTP/1.1 keeps the header lists exactly as written (HTTP/2 would rewrite Host and
        // drop Connection).
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
#ifdef Q_OS_WIN
        // Windows keeps its trusted roots in its own store, which libcurl reads only when asked; a revocation
        // server that cannot be reached leaves a certificate as trusted as a browser leaves it there.
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &writeHeader);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkStopped);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        // The in-memory engine, nothing on disk; a reset turns it off.
        if (keepCookies)
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    }

    // `ownCookie`: a handle whose cookie engine is its own, empty before each request. `forRequest`: set up for a
    // transfer; otherwise the handle only reads or fills the cookie store through the share it already has.
    CURL* takeHandle(bool ownCookie, bool forRequest)
    {
        std::vector<CURL*>& pool = ownCookie ? idleOwnCookie : idle;
        CURL* handle = nullptr;
        {
            std::lock_guard<std::mutex> guard(poolLock);
            if (!pool.empty()) {
                handle = pool.back();
                pool.pop_back();
            }
        }
        if (!handle) {
            handle = curl_easy_init();
            if (!handle)
                return nullptr;
            curl_easy_setopt(handle, CURLOPT_SHARE, ownCookie ? ownCookieShare : share);
        } else if (forRequest) {
            // The engine's list of cookie files is let go first: a reset forgets it without freeing it. The
            // session's cookies stay in the share; a handle's own cookies go with it.
            if (keepCookies)
                curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
            curl_easy_reset(handle);
        }
        if (forRequest)
            configure(handle, ownCookie);
        return handle;
    }

    // The CA file that verifies a host of `url`.
    const char* caFileFor(const QByteArray& url) const
    {
        if (!caFile.isEmpty() && caHosts.contains(urlHost(url)))
            return caFile.constData();
        return defaultCaFile.isEmpty() ? nullptr : defaultCaFile.constData();
    }

    void giveBack(CURL* handle, bool ownCookie = false)
    {
        std::lock_guard<std::mutex> guard(poolLock);
        (ownCookie ? idleOwnCookie : idle).push_back(handle);
    }

    // The cookies a reply to a request with its own cookie set (parsed by that handle's own engine) go into the
    // session's store, as they would for any other request; that engine is emptied when the handle is next taken.
    void keepCookiesOf(CURL* ownCookieHandle)
    {
        curl_slist* cookies = nullptr;
        curl_easy_getinfo(ownCookieHandle, CURLINFO_COOKIELIST, &cookies);
        if (cookies) {
            if (CURL* store = takeHandle(false, false)) {
                for (curl_slist* item = cookies; item; item = item->next)
                    curl_easy_setopt(store, CURLOPT_COOKIELIST, item->data);
                giveBack(store);
            }
            curl_slist_free_all(cookies);
        }
    }
};

void initHttpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpSession::HttpSession(Cookies cookies)
    : d(std::make_unique<Impl>())
{
    initHttpLibrary();
    d->keepCookies = cookies == Cookies::Keep;
    const Settings settings = Settings::current();
#ifdef Q_OS_WIN
    d->caFile = settings.caFile.toUtf8();
#else
    d->caFile = QFile::encodeName(settings.caFile);
#endif
    for (const QByteArray& url :
        { settings.baseUrl.toUtf8(), settings.searchUrl.toUtf8(), "https://" + settings.articleHost.toUtf8() + "/" }) {
        if (const QString host = urlHost(url); !host.isEmpty())
            d->caHosts << host;
    }
    if (CURL* fresh = curl_easy_init()) {
        char* bundle = nullptr;
        if (curl_easy_getinfo(fresh, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
            d->defaultCaFile = bundle;
        curl_easy_cleanup(fresh);
    }
    d->share = curl_share_init();
    if (d->keepCookies)
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    d->ownCookieShare = curl_share_init();
    for (CURLSH* share : { d->share, d->ownCookieShare }) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, d.get());
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpSession::~HttpSession()
{
    for (CURL* handle : d->idle)
        curl_easy_cleanup(handle);
    for (CURL* handle : d->idleOwnCookie)
        curl_easy_cleanup(handle);
    curl_share_cleanup(d->share);
    curl_share_cleanup(d->ownCookieShare);
}

HttpResponse HttpSession::perform(const HttpRequest& request, QByteArray recycled)
{
    HttpResponse response;
    if (d->aborted || (request.cancel && *request.cancel)) {
        response.error = QStringLiteral("request cancelled");
        response.failure = HttpFailure::Cancelled;
        return response;
    }
    // A request's own cookie is sent alone: the store's cookies would come first, and a server reads the first
    // of two cookies of one name.
    const QByteArray cookie = headerValue(request.cookie);
    const bool ownCookie = d->keepCookies && !cookie.isEmpty();
    CURL* curl = d->takeHandle(ownCookie, true);
    if (!curl) {
        response.error = QStringLiteral("libcurl could not create a handle");
        response.failure = HttpFailure::Transfer;
        return response;
    }

    QByteArray url = request.url.toUtf8();
    if (!request.query.isEmpty()) {
        url += url.contains('?') ? '&' : '?';
        for (int i = 0; i < request.query.size(); ++i) {
            if (i > 0)
                url += '&';
            url += request.query[i].first + '=' + request.query[i].second;
        }
    }

    Transfer transfer;
    // A buffer handed back by the caller keeps its memory: allocating and freeing a large body on every request
    // costs page faults that can match a fast request.
    if (recycled.capacity() > 0) {
        recycled.reserve(recycled.capacity());
        recycled.resize(0);
        transfer.body = std::move(recycled);
    }
    transfer.sessionAborted = &d->aborted;
    transfer.cancel = request.cancel.get();
    if (request.maxBodyBytes > 0)
        transfer.maxBody = request.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    const long timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : Settings::currentTimeoutMs();
    const char* protocols = request.allowPlainHttp ? "http,https" : "https";
    const bool publicOnly = request.addressPolicy == AddressPolicy::PublicOnly;

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes > 0 ? request.maxBodyBytes : 0));
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.isEmpty() ? nullptr : cookie.constData());
    curl_easy_setopt(
        curl, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding.isEmpty() ? nullptr : request.acceptEncoding.constData());
    if (publicOnly) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openPublicSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &checkConnectedAddress);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    }

    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) {
        // "Name:" with nothing after it tells libcurl to send no such header at all.
        const QByteArray line = headerValue(header.first) + ": " + headerValue(header.second);
        headers = curl_slist_append(headers, line.constData());
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        // libcurl would otherwise wait for a "100 Continue" on larger bodies.
        headers = curl_slist_append(headers, "Expect:");
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    // Redirects are followed here, one request per address, rather than by libcurl: each address gets the CA
    // meant for its host and, for outside links, its own address check.
    const QDeadlineTimer deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    QByteArray address = url;
    CURLcode result = CURLE_OK;
    QString failure; // of this layer's own: a refused address, too many redirects
    HttpFailure failureKind = HttpFailure::Refused;
    for (int redirects = 0;; ++redirects) {
        if (publicOnly) {
            AddressCheck check = checkPublicAddress(address, request.exemptHost);
            for (const QString& host : request.moreExemptHosts) {
                if (check.exempt)
                    break;
                if (AddressCheck other = checkPublicAddress(address, host); other.exempt)
                    check = std::move(other);
            }
            failure = check.refusal;
            transfer.exemptHop = check.exempt;
        }
        if (!failure.isEmpty())
            break;
        if (transfer.stopped()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const long remainingMs = deadline.isForever() ? 0 : long(deadline.remainingTime());
        if (!deadline.isForever() && remainingMs <= 0) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        transfer.refusal.clear();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_CAINFO, d->caFileFor(address));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, remainingMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remainingMs);
        result = curl_easy_perform(curl);
        long newConnections = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
        d->connections += newConnections;
        char* next = nullptr;
        if (result != CURLE_OK || !request.followRedirects || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next)
            || !next)
            break;
        if (redirects == request.maxRedirects) {
            failure = QStringLiteral("Maximum (%1) redirects followed").arg(request.maxRedirects);
            failureKind = HttpFailure::TooManyRedirects;
            break;
        }
        address = next;
        // As libcurl does when it follows: after a 303, and a 301 or 302 to a POST, the next request is a GET.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == kSeeOther || ((status == kMovedPermanently || status == kFound) && request.method == "POST")) {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        transfer.body.resize(0);
    }

    if (!failure.isEmpty()) {
        response.error = failure;
        response.failure = failureKind;
    } else if (result != CURLE_OK && !transfer.refusal.isEmpty()) {
        // A refused address only fails the request when no other address of the host served it.
        response.error = transfer.refusal;
        response.failure = HttpFailure::Refused;
    } else if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective)
            response.effectiveUrl = QString::fromUtf8(effective);
        response.body = std::move(transfer.body);
        response.headers = std::move(transfer.headers);
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
        response.error = QStringLiteral("request cancelled");
        response.failure = HttpFailure::Cancelled;
    } else if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        response.error = QStringLiteral("response body larger than %1 bytes").arg(transfer.maxBody);
        response.failure = HttpFailure::TooLarge;
    } else {
        response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        response.failure = response.timedOut ? HttpFailure::TimedOut : HttpFailure::Transfer;
        response.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
        if (response.error.isEmpty())
            response.error = QStringLiteral("transfer failed (%1)").arg(int(result));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    if (ownCookie)
        d->keepCookiesOf(curl);
    d->giveBack(curl, ownCookie);
    return response;
}

HttpResponse HttpSession::get(const QString& url, const QueryList& query, const HeaderList& headers)
{
    HttpRequest request;
    request.url = url;
    request.query = query;
    request.headers = headers;
    return perform(request);
}

HttpResponse HttpSession::postForm(const QString& url, const FormFields& fields)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = encodeForm(fields);
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" } };
    return perform(request);
}

QList<QByteArray> HttpSession::cookieLines() const
{
    QList<QByteArray> lines;
    if (!d->keepCookies)
        return lines;
    CURL* curl = d->takeHandle(false, false);
    if (!curl)
        return lines;
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
    for (curl_slist* item = cookies; item; item = item->next)
        lines.append(QByteArray(item->data));
    curl_slist_free_all(cookies);
    d->giveBack(curl);
    return lines;
}

void HttpSession::abort()
{
    d->aborted = true;
}

bool HttpSession::aborted() const
{
    return d->aborted;
}

long HttpSession::connectionsOpened() const
{
    return d->connections;
}

QByteArray HttpSession::encodeForm(const FormFields& fields)
{
    QByteArray body;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            body += '&';
        body += formEncode(fields[i].first);
        body += '=';
        body += formEncode(fields[i].second);
    }
    return body;
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QByteArray HttpResponse::declaredCharset() const
{
    const QList<QByteArray> parts = header("Content-Type").split(';');
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(int(sizeof("charset=")) - 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}
