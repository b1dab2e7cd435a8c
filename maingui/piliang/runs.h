// piliang/runs: the batch page's runs, one at a time.
#pragma once

#include "maingui/piliang/piliang.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace piliang {

// A stopped run completes the file it is working on, and a new run may take up that same file into the same
// folder: were both under way, the older run's late reply could replace what the newer one had written and logged.
// So a start waits until the earlier run's worker has ended, and then goes ahead by itself: nothing is lost, and
// no rewrite already paid for is thrown away.
class Runs : public QObject
{
    Q_OBJECT
public:
    // Makes a run's worker, connected but not started; or none, when the start is given up after all (it may ask
    // first, and is asked when it goes ahead).
    using Make = std::function<BackendThread*()>;

    // Starts a run now when no earlier one is under way; else stops that one and starts this one once it has
    // ended. True when the start waits; a later start takes the place of a waiting one.
    bool start(Make make);
    // Stops the current run, and drops a start that waits for it (the stopped run is shown again, to its end).
    void stop();
    // The run whose records the page shows: none while a start waits.
    QThread* current() const { return shown; }

private:
    void startWaiting();
    void ended(const BackendThread* worker);

    // The newest worker started, until it has ended; `runningId` tells its end from an older one's, also once the
    // worker is gone (its deleteLater may come before the end is handled here).
    QPointer<BackendThread> running;
    const BackendThread* runningId = nullptr;
    StopToken runningToken;
    QPointer<BackendThread> shown;
    Make waiting;
};

} // namespace piliang
