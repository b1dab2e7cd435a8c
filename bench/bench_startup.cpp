// bench_startup: time from exec to the sign-in window being mapped, and peak resident memory at that moment,
// for the client and for a bare Qt window of the same size, side by side under a private X server.
//
// The X server is a private Xvfb; this program is an X client of it that listens for MapNotify on the root
// window, so the time is taken when the server maps the window, not when the program thinks it has shown it.
// At that event the started program is stopped (SIGSTOP) before its peak resident memory (VmHWM) is read.
// The client runs in a temporary working folder with `imgs` linked and a remembered sign-in whose password is
// in the credential store of a private D-Bus session and keyring, so that its start-up reads it as it would on
// a desktop.
#include "bench_common.h"

#include "function/credential_store.h"

#include <QCoreApplication>

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWindowWidth = 525;
constexpr int kWindowHeight = 314;
constexpr int kMapTimeoutMs = 20000;
constexpr double kBoundRatio = 1.25;
constexpr double kBoundExtraMiB = 20.0;
const char* const kRememberedUser = "benchuser";
const char* const kRememberedPassword = "bench-password";

struct Options
{
    int runs = 15;
    int warmups = 2;
    bool remembered = true;
    bool verbose = false;
    std::string client = LANBI_CLIENT_EXE;
    std::string bare = LANBI_BARE_EXE;
};

struct Run
{
    double seconds = 0;
    double peakMiB = 0;
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a run leaves behind until it ends, also when it fails half-way: the X server and the working folder.
struct Leftovers
{
    pid_t server = 0;
    std::string folder;
};
Leftovers leftovers;

void cleanUp()
{
    if (leftovers.server > 0) {
        kill(leftovers.server, SIGTERM);
        waitpid(leftovers.server, nullptr, 0);
        leftovers.server = 0;
    }
    if (!leftovers.folder.empty()) {
        for (const char* name : { "/imgs", "/user.ini" })
            unlink((leftovers.folder + name).c_str());
        rmdir(leftovers.folder.c_str());
        leftovers.folder.clear();
    }
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    cleanUp();
    std::exit(2);
}

std::optional<double> peakMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return std::nullopt;
}

// Starts Xvfb on a free display and returns its number; the server ends with this process's group.
int startXvfb(pid_t& server)
{
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe failed");
    server = fork();
    if (server < 0)
        fail("fork failed");
    if (server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        fail("Xvfb did not start (Debian package xvfb)");
    return std::atoi(number.c_str());
}

// The environment of a started program: this one's, on the private display; `extra` is one more NAME=value.
std::vector<char*> childEnvironment(
    const std::string& display, std::vector<std::string>& storage, const std::string& extra = {})
{
    const std::string extraName = extra.substr(0, extra.find('=') + 1);
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0
            && (extraName.empty() || std::strncmp(*entry, extraName.c_str(), extraName.size()) != 0))
            storage.emplace_back(*entry);
    }
    storage.push_back("DISPLAY=" + display);
    storage.push_back("QT_QPA_PLATFORM=xcb");
    if (!extra.empty())
        storage.push_back(extra);
    std::vector<char*> pointers;
    for (std::string& entry : storage)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A window that is gone before its attributes are read is simply not the one waited for.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

void drain(Display* display)
{
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// One start: exec, wait for the mapping of a window of the sign-in window's size, stop the program, read its
// peak memory, kill it.
Run startOnce(Display* display, const std::string& program, char* const* environment)
{
    drain(display);
    char* const argv[] = { const_cast<char*>(program.c_str()), nullptr };
    const double started = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment) != 0)
        fail("cannot start " + program);
    const int connection = ConnectionNumber(display);
    std::optional<Run> run;
    while (!run) {
        if (!XPending(display)) {
            pollfd watched { connection, POLLIN, 0 };
            const int left = static_cast<int>(kMapTimeoutMs - (now() - started) * 1000);
            if (left <= 0 || poll(&watched, 1, left) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                fail(program + ": no window mapped");
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify)
            continue;
        const double mapped = now();
        kill(pid, SIGSTOP);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width == kWindowWidth
            && attributes.height == kWindowHeight) {
            run = Run { mapped - started, peakMiB(pid).value_or(0) };
        } else {
            kill(pid, SIGCONT);
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return *run;
}

void report(const char* name, const std::vector<Run>& runs, std::vector<double>& seconds, std::vector<double>& peaks)
{
    for (const Run& run : runs) {
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakMiB);
    }
    const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
    std::fprintf(stderr, "%-12s exec to mapped: median %.3f s (%.3f-%.3f), peak resident %.1f MiB\n", name,
        median(seconds), *fastest, *slowest, median(peaks));
}

Options parse(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--warmups" && hasValue)
            options.warmups = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--client" && hasValue)
            options.client = argv[++i];
        else if (arg == "--bare" && hasValue)
            options.bare = argv[++i];
        else if (arg == "--no-remembered")
            options.remembered = false;
        else if (arg == "--verbose")
            options.verbose = true;
        else
            fail("usage: bench_startup [--runs N] [--warmups N] [--client PATH] [--bare PATH] [--no-remembered] "
                 "[--verbose]");
    }
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    // A private D-Bus session and keyring of its own, as the tests have.
    if (!std::getenv("LANBI_IN_KEYRING")) {
        std::vector<char*> args { const_cast<char*>(LANBI_IN_KEYRING_SCRIPT) };
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        fail("cannot run " LANBI_IN_KEYRING_SCRIPT);
    }
    const Options options = parse(argc, argv);

    char folder[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(folder))
        fail("no working folder");
    leftovers.folder = folder;
    if (chdir(folder) != 0)
        fail("no working folder");
    if (symlink(LANBI_SOURCE_DIR "/imgs", "imgs") != 0)
        fail("cannot link imgs");
    if (options.remembered) {
        std::ofstream("user.ini") << kRememberedUser;
        QCoreApplication app(argc, argv);
        if (!credential_store::write(credential_store::kPasswordService, QString::fromLatin1(kRememberedUser),
                QString::fromLatin1(kRememberedPassword)))
            fail("cannot store the remembered password");
    }

    const std::string displayName = ":" + std::to_string(startXvfb(leftovers.server));
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        fail("cannot open " + displayName);
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<std::string> storage;
    const std::vector<char*> environment = childEnvironment(displayName, storage);
    // The client turns Qt's OpenGL integration off for itself; the bare window started the same way shows what
    // the rest of the client's start-up costs beside it.
    std::vector<std::string> noGlStorage;
    const std::vector<char*> noGlEnvironment = childEnvironment(displayName, noGlStorage, "QT_XCB_GL_INTEGRATION=none");

    std::fprintf(stderr, "display %s, working folder %s, %d runs each after %d untimed (remembered password: %s)\n",
        displayName.c_str(), folder, options.runs, options.warmups, options.remembered ? "yes" : "no");
    for (int i = 0; i < options.warmups; ++i) {
        startOnce(display, options.bare, environment.data());
        startOnce(display, options.client, environment.data());
        startOnce(display, options.bare, noGlEnvironment.data());
    }
    // In turn, so that the machine's drift falls on all alike.
    std::vector<Run> bare;
    std::vector<Run> client;
    std::vector<Run> bareNoGl;
    for (int i = 0; i < options.runs; ++i) {
        bare.push_back(startOnce(display, options.bare, environment.data()));
        client.push_back(startOnce(display, options.client, environment.data()));
        bareNoGl.push_back(startOnce(display, options.bare, noGlEnvironment.data()));
        if (options.verbose)
            std::fprintf(stderr,
                "run %2d: bare %.3f s %.1f MiB, client %.3f s %.1f MiB, bare without OpenGL %.3f s %.1f MiB\n", i + 1,
                bare.back().seconds, bare.back().peakMiB, client.back().seconds, client.back().peakMiB,
                bareNoGl.back().seconds, bareNoGl.back().peakMiB);
    }
    XCloseDisplay(display);
    cleanUp();

    std::vector<double> bareSeconds, barePeaks, clientSeconds, clientPeaks, noGlSeconds, noGlPeaks;
    report("bare window", bare, bareSeconds, barePeaks);
    report("client", client, clientSeconds, clientPeaks);
    report("bare, no GL", bareNoGl, noGlSeconds, noGlPeaks);
    const double ratio = median(clientSeconds) / median(bareSeconds);
    const double extra = median(clientPeaks) - median(barePeaks);
    std::fprintf(stderr, "client / bare: %.2f x (paired %.2f x), bound %.2f x: %s\n", ratio,
        pairedRatio(clientSeconds, bareSeconds), kBoundRatio, verdict(ratio <= kBoundRatio));
    std::fprintf(stderr, "client - bare peak resident: %+.1f MiB, bound %.0f MiB: %s\n", extra, kBoundExtraMiB,
        verdict(extra <= kBoundExtraMiB));
    std::fprintf(stderr, "client / bare window without OpenGL integration: %.2f x (paired %.2f x), %+.1f MiB\n",
        median(clientSeconds) / median(noGlSeconds), pairedRatio(clientSeconds, noGlSeconds),
        median(clientPeaks) - median(noGlPeaks));
    return ratio <= kBoundRatio && extra <= kBoundExtraMiB ? 0 : 1;
}
