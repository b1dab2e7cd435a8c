// service: the stand-in's HTTPS endpoints: the service API, the web search and the article pages.
#pragma once

#include "standin/accounts.h"
#include "standin/rewrite.h"
#include "standin/search.h"

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace standin {

struct ServiceConfig
{
    std::filesystem::path dataFolder;
    std::string origin; // "https://127.0.0.1:<port>"
    std::string version; // answered by guibanben
    std::string notice; // the tongzhi of login and userinfo
    size_t searchLimit = 0; // searches answered within SearchLimit::kWindow (0: all)
};

// Binds `server` to `address`:`port` (0: any free port) and returns the port, or -1. The socket options come
// first: the library applies them only to sockets made after them, and accepted connections take the listening
// socket's. Without TCP_NODELAY every reply waits about 40 ms for the client's delayed acknowledgement.
int bindListener(httplib::Server& server, const char* address, int port);

class Service
{
public:
    explicit Service(ServiceConfig config);

    // Routes, limits and error replies on `server`.
    void install(httplib::Server& server);

private:
    void login(const httplib::Request& request, const std::string& body, httplib::Response& response);
    void userinfo(const httplib::Request& request, const std::string& body, httplib::Response& response);
    void danpian(const httplib::Request& request, const std::string& body, httplib::Response& response);
    void liuyan(const httplib::Request& request, const std::string& body, httplib::Response& response);
    void search(const httplib::Request& request, httplib::Response& response);
    void article(const httplib::Request& request, httplib::Response& response);

    std::string startSession(const std::string& user);
    // The user of the request's session cookie, empty when it has none we issued.
    std::string sessionUser(const httplib::Request& request);
    // The same, or empty after answering 401.
    std::string signedInUser(const httplib::Request& request, httplib::Response& response);

    ServiceConfig config;
    AccountStore accounts;
    Rewriter rewriter;
    Corpus corpus;
    SearchLimit searchLimit;
    std::filesystem::path liuyanFile;

    std::mutex sessionLock;
    std::unordered_map<std::string, std::string> sessions; // token → user name
    std::deque<std::string> sessionOrder; // oldest first, for the cap
};

} // namespace standin
