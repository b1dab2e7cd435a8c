// Tests of the stand-in's listening socket (Linux: the sockets are found through /proc/self/fd).
#include "standin/service.h"

#include <QDir>
#include <QtTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kBoundMs = 10000;
constexpr int kPollMs = 10;

struct OwnSocket
{
    bool listening = false;
    bool noDelay = false;
};

// This process's TCP sockets whose local port is `port`: the listener and the connections it accepted.
QList<OwnSocket> socketsOnPort(int port)
{
    QList<OwnSocket> found;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    for (const QString& entry : entries) {
        const int fd = entry.toInt();
        sockaddr_in address {};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET
            || ntohs(address.sin_port) != port)
            continue;
        int listening = 0;
        int noDelay = 0;
        socklen_t size = sizeof(int);
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
        size = sizeof(int);
        getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
        found.append({ listening != 0, noDelay != 0 });
    }
    return found;
}

// Serves on a thread of its own until it goes out of scope, also when a check fails.
struct Serving
{
    httplib::Server& server;
    std::thread thread;

    explicit Serving(httplib::Server& server)
        : server(server)
        , thread([&server] { server.listen_after_bind(); })
    { }
    ~Serving()
    {
        // A stop before the loop runs would be lost; a loop that never runs (its listener failed) has ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
        thread.join();
    }
};

} // namespace

class TestStandinService : public QObject
{
    Q_OBJECT

private slots:
    // With Nagle's algorithm on, each reply waits for the client's delayed acknowledgement (about 40 ms), so a
    // batch of thousands of files takes minutes instead of seconds.
    void connectionsSendAtOnce()
    {
        httplib::Server server;
        const int port = standin::bindListener(server, "127.0.0.1", 0);
        QVERIFY(port > 0);
        Serving serving(server);

        const int client = socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(client >= 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

        // The connection shows up once the server has accepted it.
        QList<OwnSocket> sockets;
        QTRY_VERIFY_WITH_TIMEOUT((sockets = socketsOnPort(port)).size() == 2, kBoundMs);
        ::close(client);

        for (const OwnSocket& socket : sockets)
            QVERIFY2(socket.noDelay, socket.listening ? "listener" : "accepted connection");
        QCOMPARE(std::count_if(sockets.cbegin(), sockets.cend(), [](const OwnSocket& s) { return s.listening; }), 1);
    }

    void takenPortIsRefused()
    {
        httplib::Server first;
        const int port = standin::bindListener(first, "127.0.0.1", 0);
        QVERIFY(port > 0);
        httplib::Server second;
        QCOMPARE(standin::bindListener(second, "127.0.0.1", port), -1);
    }

    // Searches past the limit within the last ten seconds are refused, the refused ones counted too.
    void searchLimitWindow()
    {
        using namespace std::chrono_literals;
        standin::SearchLimit limit(2);
        const auto start = standin::SearchLimit::Clock::now();
        QList<bool> admitted;
        for (const auto at : { 0ms, 1000ms, 2000ms, 9900ms, 12500ms, 12600ms, 30000ms })
            admitted << limit.admit(start + at);
        QCOMPARE(admitted, (QList<bool> { true, true, false, false, true, false, true }));

        standin::SearchLimit none(0);
        for (int i = 0; i < 100; ++i)
            QVERIFY(none.admit(start));
    }
};

QTEST_GUILESS_MAIN(TestStandinService)
#include "test_standin_service.moc"
