// piliang/runs: the batch page's runs, one at a time.
#include "maingui/piliang/runs.h"

#include <utility>

namespace piliang {

bool Runs::start(Make make)
{
    waiting = std::move(make);
    if (running && !running->isFinished()) {
        *runningToken = true;
        // Its last records would only be replaced by the new run's.
        shown.clear();
        return true;
    }
    startWaiting();
    return false;
}

void Runs::stop()
{
    if (waiting) {
        waiting = nullptr;
        shown = running;
    }
    if (runningToken)
        *runningToken = true;
}

void Runs::startWaiting()
{
    const Make make = std::move(waiting);
    waiting = nullptr;
    BackendThread* worker = make();
    // The start was given up (its question was closed): nothing runs.
    if (!worker) {
        shown.clear();
        return;
    }
    running = worker;
    runningId = worker;
    runningToken = worker->stopToken();
    shown = worker;
    // Queued: by the time it comes, the worker's thread has finished and every file of the run is on disk.
    connect(worker, &QThread::finished, this, [this, worker] { ended(worker); });
    flag = true;
    worker->start();
}

void Runs::ended(const BackendThread* worker)
{
    if (worker != runningId)
        return;
    running.clear();
    runningId = nullptr;
    runningToken.reset();
    if (waiting)
        startWaiting();
}

} // namespace piliang
