// bench_piliang (批量, batch): the real batch worker against a libcurl loop, its memory and window stalls.
#include "maingui/piliang/piliang.h"

#include "bench/bench_common.h"
#include "function/allocator.h"
#include "maingui/main_gui.h"
#include "maingui/piliang/page.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kDefaultFiles = 2000;
constexpr int kDefaultMemoryFiles = 10000;
constexpr int kDefaultRounds = 3;
constexpr int kFileBytes = 2048;
// Outputs are written through QSaveFile, sync included, so the batch is judged against the loop that writes its
// replies so too; against the bare loop only with a stand-in that takes a while, as a real service does.
constexpr double kWritingLoopLimit = 1.10;
constexpr double kWallTimeLimit = 1.15;
constexpr double kMemoryLimitMb = 50.0;
constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr long kKbPerMb = 1024;
constexpr long kHttpOk = 200;
constexpr int kLoopWriterThreads = 16; // as many as the worker's writers

// Counts the connections the stand-in sees and keeps it from holding on to what it served. It answers at once
// unless told to take a while, as a real service would.
struct StandIn
{
    TestServer server;
    std::mutex lock;
    std::set<int> ports;
    QByteArray reply;
    const int serviceUs;

    explicit StandIn(int delayUs)
        : serviceUs(delayUs)
    {
        QString content;
        while (content.toUtf8().size() < kFileBytes)
            content += QStringLiteral("这是改写后的段落，用来衡量批量转换的速度。\n");
        reply = "{\"code\":200,\"content\":\"" + content.toUtf8().replace("\n", "\\n") + "\"}";
        server.setHandler([this](const RecordedRequest& request) {
            {
                std::lock_guard<std::mutex> guard(lock);
                ports.insert(request.remotePort);
            }
            server.clear();
            if (serviceUs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(serviceUs));
            return ScriptedReply::json(reply);
        });
        server.applyToEnvironment();
    }

    int takeConnectionCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        const int count = int(ports.size());
        ports.clear();
        return count;
    }
};

QStringList makeSources(const QString& dir, int count)
{
    QStringList paths;
    const QString line = QStringLiteral("第%1篇，批量伪原创的测试原文，每个文件大约两千字节。\r\n");
    for (int i = 0; i < count; ++i) {
        QByteArray text;
        while (text.size() < kFileBytes)
            text += line.arg(i).toUtf8();
        const QString path = dir + QStringLiteral("/%1.txt").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

QByteArray readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

size_t collect(char* data, size_t size, size_t count, void* sink)
{
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// The yardstick: one easy handle, one connection, the same files posted one after another. With `writeDir`, each
// reply is also written there through QSaveFile on threads of a pool, as the worker must write its outputs: what
// the bare syncs cost any client beside its requests on this machine.
double curlLoopSeconds(
    const QStringList& files, const QString& url, const QString& caFile, const QString& writeDir = {})
{
    QThreadPool writers;
    writers.setMaxThreadCount(kLoopWriterThreads);
    CURL* curl = curl_easy_init();
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caBytes = caFile.toLocal8Bit();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caBytes.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : files) {
        const QByteArray text = readSource(path);
        char* escaped = curl_easy_escape(curl, text.constData(), int(text.size()));
        const std::string form = std::string("aitd=Ai1&content=") + escaped;
        curl_free(escaped);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        body.clear();
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status != kHttpOk)
            qFatal("the yardstick loop failed");
        if (!writeDir.isEmpty()) {
            writers.start([reply = QByteArray::fromStdString(body),
                              target = writeDir + QLatin1Char('/') + piliang::fileTitle(path)] {
                QSaveFile out(target);
                if (!out.open(QIODevice::WriteOnly) || out.write(reply) != reply.size() || !out.commit())
                    qFatal("the yardstick loop cannot write %s", qPrintable(target));
            });
        }
    }
    writers.waitForDone();
    const double seconds = clock.nsecsElapsed() / 1e9;
    curl_easy_cleanup(curl);
    return seconds;
}

// The service client alone, posting the same files one after another: what the worker adds is the rest.
double sessionLoopSeconds(const QStringList& files)
{
    Data data;
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : files) {
        const ServiceReply reply = data.post(QStringLiteral("danpian"),
            { { QStringLiteral("aitd"), QStringLiteral("Ai1") },
                { QStringLiteral("content"), QString::fromUtf8(readSource(path)) } });
        if (!reply.ok())
            qFatal("the session loop failed");
    }
    return clock.nsecsElapsed() / 1e9;
}

struct BatchResult
{
    double seconds = 0;
    int records = 0;
    int terminalCode = 0;
    qint64 longestStallMs = 0;
    long sessionConnections = 0;
};

// Peak resident memory since the last reset, and the reset itself (Linux only; elsewhere -1).
long statusKb(const char* field)
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
#else
    Q_UNUSED(field);
#endif
    return -1;
}

void resetPeakMemory()
{
#ifdef Q_OS_LINUX
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
#endif
}

// Runs the real worker with its records going to a receiver on this (the window's) thread, while a StallMeter
// runs.
BatchResult runBatch(const QStringList& files, const QString& outDir)
{
    BatchResult result;
    auto data = std::make_shared<Data>();
    piliang::flag = true;
    piliang::BackendThread worker(data, QStringLiteral("Ai1"), files, outDir);
    QObject receiver;
    QEventLoop loop;
    QObject::connect(&worker, &piliang::BackendThread::data, &receiver, [&](const QVariantMap& record) {
        ++result.records;
        const int code = record.value(QStringLiteral("code")).toInt();
        if (code == piliang::kCompletionCode || code == piliang::kStopCode || code == piliang::kAbortCode) {
            result.terminalCode = code;
            loop.quit();
        }
    });

    QElapsedTimer clock;
    clock.start();
    StallMeter stalls;
    worker.start();
    loop.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.longestStallMs = stalls.stop();
    worker.wait();
    result.sessionConnections = data->session.connectionsOpened();
    return result;
}

// The same through the batch page of a signed-in window, log and all: what the window thread does for each record
// is then part of the run. Ends once the terminal box is up and the worker is gone.
BatchResult runPage(const QStringList& files, const QString& outDir)
{
    BatchResult result;
    auto win = signedInWindow();
    win->show();
    win->piliangPage().y_list_data = files;
    widget<QLineEdit>(*win, "lineEdit_5")->setText(files.join(QString()));
    widget<QLineEdit>(*win, "lineEdit_6")->setText(outDir);
    QElapsedTimer clock;
    ModalAnswerer answerer([&](const SeenBox&) {
        if (result.seconds == 0)
            result.seconds = clock.nsecsElapsed() / 1e9;
    });
    clock.start();
    StallMeter stalls;
    widget<QPushButton>(*win, "pushButton_14")->click();
    const QPointer<QThread> worker = win->piliangPage().backend;
    while (answerer.seen().isEmpty() || worker)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.longestStallMs = stalls.stop();
    if (answerer.seen().first().text == QStringLiteral("批量转换完成！"))
        result.terminalCode = piliang::kCompletionCode;
    result.records = win->findChild<QTextBrowser*>(QStringLiteral("textBrowser"))->document()->blockCount();
    return result;
}

struct MemoryRun
{
    BatchResult run;
    double startMb = 0; // resident before the run
    double growthMb = 0;
    double peakMb = 0; // the process's peak resident size over the run
    bool known = false;
};

// Peak memory growth over one run of `files`, by `how`.
MemoryRun measureMemory(const std::function<BatchResult()>& how)
{
    MemoryRun measured;
    const long before = statusKb("VmRSS:");
    resetPeakMemory();
    measured.run = how();
    const long peak = statusKb("VmHWM:");
    // The peak can come out a little below the resident size before the run (pages given back meanwhile): no growth.
    measured.known = before >= 0 && peak >= 0;
    if (measured.known) {
        measured.startMb = double(before) / kKbPerMb;
        measured.peakMb = double(peak) / kKbPerMb;
        measured.growthMb = double(peak - before) / kKbPerMb;
    }
    return measured;
}

// `after`: what ran before in this process, or nullptr.
void printMemoryRun(const char* title, const MemoryRun& memory, bool complete, const char* after)
{
    const bool memoryMet = memory.known && memory.growthMb < kMemoryLimitMb && complete;
    const bool stallMet = memory.run.longestStallMs <= kMaxStallMs;
    std::fprintf(stderr, "%s (%s; %s%s)\n", title, complete ? "complete" : "INCOMPLETE",
        after ? "in the same process after " : "alone in a fresh process", after ? after : "");
    std::fprintf(stderr, "  wall time             %.3f s\n", memory.run.seconds);
    std::fprintf(stderr, "  peak memory growth    %.1f MB (limit %.0f): %s\n", memory.growthMb, kMemoryLimitMb,
        verdict(memoryMet));
    std::fprintf(stderr, "  resident before, peak %.1f MB, %.1f MB\n", memory.startMb, memory.peakMb);
    std::fprintf(stderr, "  longest timer gap     %lld ms (limit %lld): %s\n",
        static_cast<long long>(memory.run.longestStallMs), static_cast<long long>(kMaxStallMs), verdict(stallMet));
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    keepFreedMemory();
    // The batch page is shown off screen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Batch rewriting benchmark"));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files of the timed batch."),
        QStringLiteral("n"), QString::number(kDefaultFiles));
    const QCommandLineOption memoryOption(QStringLiteral("memory-files"),
        QStringLiteral("Files of the memory and stall run."), QStringLiteral("n"),
        QString::number(kDefaultMemoryFiles));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Timed rounds of each."),
        QStringLiteral("n"), QString::number(kDefaultRounds));
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder for sources and outputs."),
        QStringLiteral("path"), QDir::tempPath());
    const QCommandLineOption serviceOption(QStringLiteral("service-us"),
        QStringLiteral("Microseconds the stand-in takes before answering."), QStringLiteral("us"), QStringLiteral("0"));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
        QStringLiteral("One part alone: timed (the rounds), memory (the run with a bare receiver) or page (the run "
                       "through the batch page), each then measured in a process that has run nothing before."),
        QStringLiteral("part"));
    parser.addOptions({ filesOption, memoryOption, roundsOption, dirOption, serviceOption, onlyOption });
    parser.process(app);
    const int fileCount = parser.value(filesOption).toInt();
    const int memoryFiles = parser.value(memoryOption).toInt();
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const QString only = parser.value(onlyOption);
    if (!only.isEmpty() && only != QLatin1String("timed") && only != QLatin1String("memory")
        && only != QLatin1String("page"))
        qFatal("--only takes timed, memory or page");
    const bool timedPart = only.isEmpty() || only == QLatin1String("timed");
    const bool memoryPart = only.isEmpty() || only == QLatin1String("memory");
    const bool pagePart = only.isEmpty() || only == QLatin1String("page");

    // The worker prints every reply body, as the program does; the figures go to standard error.
    if (!std::freopen(QProcess::nullDevice().toLocal8Bit().constData(), "w", stdout))
        qFatal("cannot silence standard output");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QTemporaryDir work(parser.value(dirOption) + QStringLiteral("/lanbi-bench-XXXXXX"));
    if (!work.isValid())
        qFatal("cannot make a work folder");
    QDir(work.path()).mkpath(QStringLiteral("src"));
    StandIn standIn(parser.value(serviceOption).toInt());
    const QString url = standIn.server.baseUrl() + QStringLiteral("guiapi/danpian");
    const QStringList files = makeSources(work.filePath(QStringLiteral("src")),
        std::max(timedPart ? fileCount : 0, memoryPart || pagePart ? memoryFiles : 0));
    bool allMet = true;

    if (timedPart) {
        const QStringList timed = files.mid(0, fileCount);
        // One untimed pass of each warms the caches and the server's threads.
        curlLoopSeconds(timed.mid(0, fileCount / 10 + 1), url, TestServer::caFile());
        standIn.takeConnectionCount();

        std::vector<double> loopTimes;
        std::vector<double> batchTimes;
        std::vector<double> sessionTimes;
        std::vector<double> writingLoopTimes;
        int loopConnections = 0;
        int batchConnections = 0;
        long sessionConnections = 0;
        bool batchComplete = true;
        for (int round = 0; round < rounds; ++round) {
            loopTimes.push_back(curlLoopSeconds(timed, url, TestServer::caFile()));
            loopConnections = std::max(loopConnections, standIn.takeConnectionCount());
            sessionTimes.push_back(sessionLoopSeconds(timed));
            standIn.takeConnectionCount();
            const QString loopOut = work.filePath(QStringLiteral("loop%1").arg(round));
            QDir().mkpath(loopOut);
            writingLoopTimes.push_back(curlLoopSeconds(timed, url, TestServer::caFile(), loopOut));
            standIn.takeConnectionCount();
            const QString out = work.filePath(QStringLiteral("out%1").arg(round));
            QDir().mkpath(out);
            const BatchResult batch = runBatch(timed, out);
            batchTimes.push_back(batch.seconds);
            batchConnections = std::max(batchConnections, standIn.takeConnectionCount());
            sessionConnections = std::max(sessionConnections, batch.sessionConnections);
            batchComplete = batchComplete && batch.terminalCode == piliang::kCompletionCode
                && batch.records == fileCount + 1 && QDir(out).entryList(QDir::Files).size() == fileCount;
        }
        const double ratio = pairedRatio(batchTimes, loopTimes);
        const double writingRatio = pairedRatio(batchTimes, writingLoopTimes);
        const bool bareJudged = standIn.serviceUs > 0;
        const bool wallMet = (!bareJudged || ratio <= kWallTimeLimit) && batchComplete;
        const bool writingMet = writingRatio <= kWritingLoopLimit && batchComplete;
        const bool handshakeMet = batchConnections == 1 && sessionConnections == 1;
        allMet = allMet && wallMet && writingMet && handshakeMet;
        std::fprintf(stderr, "batch of %d files of %d bytes, median of %d rounds, stand-in answering after %d us\n",
            fileCount, kFileBytes, rounds, standIn.serviceUs);
        std::fprintf(stderr, "  libcurl loop          %.3f s  (%s)\n", median(loopTimes), "yardstick");
        std::fprintf(stderr, "  Data::post loop       %.3f s  ratio %.3f\n", median(sessionTimes),
            pairedRatio(sessionTimes, loopTimes));
        std::fprintf(stderr, "  loop writing outputs  %.3f s  ratio %.3f (each reply through QSaveFile, %d threads)\n",
            median(writingLoopTimes), pairedRatio(writingLoopTimes, loopTimes), kLoopWriterThreads);
        if (bareJudged)
            std::fprintf(stderr, "  worker batch          %.3f s  ratio %.3f (limit %.2f): %s\n", median(batchTimes),
                ratio, kWallTimeLimit, verdict(wallMet));
        else
            std::fprintf(stderr, "  worker batch          %.3f s  ratio %.3f (limit %.2f with --service-us 300)\n",
                median(batchTimes), ratio, kWallTimeLimit);
        std::fprintf(stderr, "  worker batch / loop writing outputs  ratio %.3f (limit %.2f): %s\n", writingRatio,
            kWritingLoopLimit, verdict(writingMet));
        std::fprintf(stderr, "  TLS handshakes        %d seen by the server, %ld opened by the session: %s\n",
            batchConnections, sessionConnections, verdict(handshakeMet));
    }

    const QStringList memoryBatch = files.mid(0, memoryFiles);
    if (memoryPart) {
        const QString memoryOut = work.filePath(QStringLiteral("out-memory"));
        QDir().mkpath(memoryOut);
        const MemoryRun memory = measureMemory([&] { return runBatch(memoryBatch, memoryOut); });
        const bool complete = memory.run.terminalCode == piliang::kCompletionCode
            && memory.run.records == memoryFiles + 1 && QDir(memoryOut).entryList(QDir::Files).size() == memoryFiles;
        char title[96];
        std::snprintf(title, sizeof title, "run of %d files with a 10 ms timer on the window thread", memoryFiles);
        printMemoryRun(title, memory, complete, timedPart ? "the timed rounds" : nullptr);
        allMet = allMet && memory.known && memory.growthMb < kMemoryLimitMb && complete
            && memory.run.longestStallMs <= kMaxStallMs;
    }
    if (pagePart) {
        const QString pageOut = work.filePath(QStringLiteral("out-page"));
        QDir().mkpath(pageOut);
        const MemoryRun page = measureMemory([&] { return runPage(memoryBatch, pageOut); });
        // Each file's log line is two paragraphs (its text ends in a line break) and a separator; the completion
        // adds a separator.
        const bool complete = page.run.terminalCode == piliang::kCompletionCode
            && page.run.records == 3 * memoryFiles + 1 && QDir(pageOut).entryList(QDir::Files).size() == memoryFiles;
        const char* after = timedPart ? "the timed rounds and the bare run" : memoryPart ? "the bare run" : nullptr;
        printMemoryRun("the same run through the batch page, its log and all", page, complete, after);
        allMet = allMet && page.known && page.growthMb < kMemoryLimitMb && complete
            && page.run.longestStallMs <= kMaxStallMs;
    }
    curl_global_cleanup();
    return allMet ? 0 : 1;
}
