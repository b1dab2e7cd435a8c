// lanbi-standin: the local stand-in of the rewriting service and its web search, over HTTPS.
#include "standin/accounts.h"
#include "standin/certs.h"
#include "standin/service.h"
#include "standin/storage.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultPort = 8443;
constexpr int kMaxPort = 65535;
constexpr auto kStopPoll = std::chrono::milliseconds(100);
const char* const kListenAddress = "127.0.0.1";
const char* const kDefaultDataFolder = ".standin-data";
const char* const kDefaultVersion = "3.21";
const char* const kDefaultNotice = "欢迎使用澜笔AI伪原创！当前连接的是本机运行的演示服务，所有转换都在本机完成。";
const char* const kDemoUser = "demo";

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kSynopsis = R"(usage:
  lanbi-standin [--port N] [--data DIR]
  lanbi-standin [--data DIR] --add-user NAME [--replace]
  lanbi-standin [--data DIR] --ensure-demo | --reset-demo
  lanbi-standin --help
)";

const char* const kHelp = R"(NAME
  lanbi-standin - local stand-in of the 澜笔AI rewriting service and of its web search

SYNOPSIS
  lanbi-standin [--port N] [--data DIR]
  lanbi-standin [--data DIR] --add-user NAME [--replace]
  lanbi-standin [--data DIR] --ensure-demo | --reset-demo
  lanbi-standin --help

DESCRIPTION
  Serves over HTTPS on 127.0.0.1 what the client 澜笔AI伪原创 (lanbi) talks to: the version query, sign-in,
  account data, single and batch rewriting, feedback, the web search's results pages and the articles they
  link to, so that every tool of the client works on one machine without outside network. The certificate
  comes from a local CA of its own, made on the first start, that can sign only for 127.0.0.1, ::1 and
  localhost; point the client at its ca.pem.

  Once the port is open it prints "CA file: PATH" and "listening on https://127.0.0.1:PORT/", then one line
  per request: method, path and status (never a query or a body). SIGINT or SIGTERM stop it.

  Accounts live in the data folder. A password is read from standard input (not echoed on a terminal) and
  never taken from the command line, where every user of the machine could read it.

OPTIONS
  --port N        listen on port N (default 8443); 0 picks a free port, which the "listening on" line names
  --data DIR      the data folder (default ./.standin-data); made with mode 0700 on first use
  --add-user NAME create the account NAME with the password on standard input
  --replace       with --add-user: give an existing account the new password
  --ensure-demo   create the account "demo" with a random password and print "demo account: demo / PASSWORD";
                  when it exists already, say so (the password is kept only as a hash and cannot be shown again)
  --reset-demo    give "demo" a new random password and print it
  --help          print this text

ENVIRONMENT
  LANBI_STANDIN_PORT     the port when --port is not given
  LANBI_STANDIN_DATA     the data folder when --data is not given
  LANBI_STANDIN_VERSION  the version that the version query answers (default 3.21); a higher one makes the
                         client show its new-version notice
  LANBI_STANDIN_NOTICE   the notice sent with sign-in and account data

FILES
  DIR/ca.pem                         the local CA's certificate: the client's LANBI_CA_FILE
  DIR/ca-key.pem                     the CA's key (0600)
  DIR/server.pem, server-key.pem     the server certificate and its key (0600)
  DIR/accounts.txt                   one account per line, with a salted PBKDF2 password hash (0600)
  DIR/liuyan.jsonl                   the feedback messages, one JSON object per line (0600)

EXAMPLES
  Make the demo account, serve, and start the client against it:
    lanbi-standin --data ~/lanbi-data --ensure-demo
    lanbi-standin --data ~/lanbi-data --port 9443 &
    LANBI_BASE_URL=https://127.0.0.1:9443/ LANBI_CA_FILE=~/lanbi-data/ca.pem \
    LANBI_SEARCH_URL=https://127.0.0.1:9443 LANBI_ARTICLE_HOST=127.0.0.1:9443 \
    LANBI_SEARCH_COOKIE=BAIDUID=local LANBI_CREATION_COOKIE=BAIDUID=local lanbi

  Add an account with a password from a pipe:
    echo 'secret' | lanbi-standin --data ~/lanbi-data --add-user 张三
)";

std::atomic<bool> stopRequested { false };

extern "C" void onStopSignal(int)
{
    stopRequested = true;
}

std::string environment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::optional<int> parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::stoi(text);
    return port <= kMaxPort ? std::optional<int>(port) : std::nullopt;
}

struct Options
{
    std::string command = "serve";
    std::string port = environment("LANBI_STANDIN_PORT", std::to_string(kDefaultPort));
    fs::path data = environment("LANBI_STANDIN_DATA", kDefaultDataFolder);
    std::string user;
    bool replace = false;
};

std::optional<Options> parseArguments(int argc, char** argv, std::string& error)
{
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--port" && hasValue) {
            options.port = args[++i];
        } else if (arg == "--data" && hasValue) {
            options.data = args[++i];
        } else if (arg == "--add-user" && hasValue) {
            options.command = "add-user";
            options.user = args[++i];
        } else if (arg == "--replace") {
            options.replace = true;
        } else if (arg == "--ensure-demo" || arg == "--reset-demo" || arg == "--help") {
            options.command = arg.substr(2);
        } else if (options.command == "add-user" && arg.rfind("--", 0) != 0) {
            error = "the password is read from standard input, never from the command line, where every user of "
                    "the machine could see it";
            return std::nullopt;
        } else {
            error = "unknown or incomplete option: " + arg;
            return std::nullopt;
        }
    }
    return options;
}

// One line from standard input, without its line end; the terminal does not echo it.
std::optional<std::string> readPassword()
{
#ifndef _WIN32
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved {};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << "password: " << std::flush;
    }
#endif
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
#ifndef _WIN32
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
#endif
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

fs::path accountsFile(const Options& options)
{
    return standin::AccountStore::fileIn(options.data);
}

int addUser(const Options& options)
{
    if (auto problem = standin::AccountStore::nameProblem(options.user)) {
        std::cerr << "lanbi-standin: " << *problem << '\n';
        return kExitFailure;
    }
    const std::optional<std::string> password = readPassword();
    if (!password) {
        std::cerr << "lanbi-standin: no password on standard input\n";
        return kExitFailure;
    }
    if (auto failure = standin::ensurePrivateFolder(options.data)) {
        std::cerr << "lanbi-standin: " << *failure << '\n';
        return kExitFailure;
    }
    standin::AccountStore store(accountsFile(options));
    if (auto failure = store.add(options.user, *password, options.replace)) {
        std::cerr << "lanbi-standin: " << *failure << '\n';
        return kExitFailure;
    }
    std::cout << "account " << options.user << (options.replace ? " set" : " created") << '\n';
    return kExitOk;
}

int demoAccount(const Options& options, bool reset)
{
    if (auto failure = standin::ensurePrivateFolder(options.data)) {
        std::cerr << "lanbi-standin: " << *failure << '\n';
        return kExitFailure;
    }
    standin::AccountStore store(accountsFile(options));
    if (!reset && store.exists(kDemoUser)) {
        // The password was shown once when it was made; it is stored only as a hash.
        std::cout << "demo account: " << kDemoUser << " exists (password forgotten? lanbi-standin --reset-demo)\n";
        return kExitOk;
    }
    const std::string password = standin::AccountStore::randomPassword();
    if (password.empty()) {
        std::cerr << "lanbi-standin: no random numbers for the password\n";
        return kExitFailure;
    }
    if (auto failure = store.add(kDemoUser, password, reset)) {
        std::cerr << "lanbi-standin: " << *failure << '\n';
        return kExitFailure;
    }
    std::cout << "demo account: " << kDemoUser << " / " << password << '\n';
    return kExitOk;
}

int serve(const Options& options)
{
    const std::optional<int> port = parsePort(options.port);
    if (!port) {
        std::cerr << "lanbi-standin: not a port number: " << options.port << '\n';
        return kExitUsage;
    }
    const std::string version = environment("LANBI_STANDIN_VERSION", kDefaultVersion);
    if (!std::regex_match(version, std::regex("[0-9]+(\\.[0-9]+)?"))) {
        std::cerr << "lanbi-standin: LANBI_STANDIN_VERSION is not a decimal number: " << version << '\n';
        return kExitUsage;
    }
    const auto tls = standin::ensureCertificates(options.data);
    if (const std::string* failure = std::get_if<std::string>(&tls)) {
        std::cerr << "lanbi-standin: " << *failure << '\n';
        return kExitFailure;
    }
    const standin::TlsFiles& files = std::get<standin::TlsFiles>(tls);

    httplib::SSLServer server(files.certFile.string().c_str(), files.keyFile.string().c_str());
    if (!server.is_valid()) {
        std::cerr << "lanbi-standin: cannot load " << files.certFile << '\n';
        return kExitFailure;
    }
    const int bound = standin::bindListener(server, kListenAddress, *port);
    if (bound <= 0) {
        std::cerr << "lanbi-standin: cannot listen on " << kListenAddress << ':' << *port
                  << " (is another stand-in running?)\n";
        return kExitFailure;
    }
    const std::string origin = "https://" + std::string(kListenAddress) + ":" + std::to_string(bound);
    standin::Service service({ options.data, origin, version, environment("LANBI_STANDIN_NOTICE", kDefaultNotice) });
    service.install(server);
    // Method, path and status only: queries and bodies may hold text the user did not mean to log.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
        std::fflush(stdout);
    });

#ifdef SIGPIPE
    // A client or log reader that went away must end a write, not the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::thread watcher([&server] {
        while (!stopRequested)
            std::this_thread::sleep_for(kStopPoll);
        server.stop();
    });

    if (files.caCreated)
        std::cout << "made a new local CA in " << fs::absolute(options.data).string() << '\n';
    std::cout << "CA file: " << files.caFile.string() << '\n';
    std::cout << "listening on " << origin << "/" << std::endl;
    const bool served = server.listen_after_bind();
    stopRequested = true;
    watcher.join();
    return served ? kExitOk : kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<Options> options = parseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "lanbi-standin: " << error << '\n' << kSynopsis << "lanbi-standin --help tells more.\n";
        return kExitUsage;
    }
    if (options->command == "help") {
        std::cout << kHelp;
        return kExitOk;
    }
    if (options->command == "add-user")
        return addUser(*options);
    if (options->command == "ensure-demo" || options->command == "reset-demo")
        return demoAccount(*options, options->command == "reset-demo");
    return serve(*options);
}
