// worker_registry: every worker thread a window has started, with what stops it, so that a close can end them all.
#include "function/worker_registry.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

constexpr int kPollMs = 10;

bool underWay(const QPointer<QThread>& worker)
{
    return worker && !worker->isFinished();
}

} // namespace

void WorkerRegistry::track(QThread* worker, std::function<void()> stop)
{
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.worker; }), entries.end());
    entries.push_back({ worker, std::move(stop) });
    // Owned by nobody but itself: it lives until its thread has finished, whatever the window does.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
}

bool WorkerRegistry::anyRunning() const
{
    return std::any_of(entries.cbegin(), entries.cend(), [](const Entry& e) { return underWay(e.worker); });
}

void WorkerRegistry::stopAll()
{
    for (const Entry& e : entries) {
        if (underWay(e.worker) && e.stop)
            e.stop();
    }
}

bool WorkerRegistry::waitAll(QDeadlineTimer deadline)
{
    for (const Entry& e : entries) {
        while (e.worker && !e.worker->wait(kPollMs) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    for (const Entry& e : entries) {
        if (e.worker && e.worker->isFinished())
            delete e.worker.data();
    }
    // One that outlived the wait keeps its entry, and its own deleteLater.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.worker; }), entries.end());
    return entries.empty();
}

bool WorkerRegistry::stopAndWait(QDeadlineTimer deadline)
{
    stopAll();
    return waitAll(deadline);
}
