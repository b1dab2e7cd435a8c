// worker_registry: every worker thread a window has started, with what stops it, so that a close can end them all.
#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <functional>
#include <vector>

// Holds each started worker until its thread has finished (it then deletes itself), together with the action that
// asks it to end soon. Used from the window thread only.
class WorkerRegistry
{
public:
    WorkerRegistry() = default;
    WorkerRegistry(const WorkerRegistry&) = delete;
    WorkerRegistry& operator=(const WorkerRegistry&) = delete;

    // `stop` runs only while the worker is still under way; it must not wait for the worker, and may run twice.
    void track(QThread* worker, std::function<void()> stop);

    bool anyRunning() const;

    // Asks every worker still under way to stop.
    void stopAll();
    // Waits until every worker has finished or `deadline` has passed, keeping the calling thread's events flowing
    // (a worker may be waiting for the credential store, which is served there), and deletes the finished ones at
    // once: their deleteLater needs an event loop, and the program may be past its last one. True when none is left.
    bool waitAll(QDeadlineTimer deadline);
    // Both, for a close.
    bool stopAndWait(QDeadlineTimer deadline);

private:
    struct Entry
    {
        QPointer<QThread> worker;
        std::function<void()> stop;
    };
    std::vector<Entry> entries;
};
