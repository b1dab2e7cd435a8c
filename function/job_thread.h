// job_thread: jobs done one after another on a thread of their own, for file work the window must not wait for.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The jobs run in the order they were posted, each alone, so that a job may use what an earlier one left (a
// database connection made on the thread, which serves that thread only).
class JobThread
{
public:
    using Job = std::function<void()>;

    JobThread();
    // Does the jobs still queued, then ends the thread.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void post(Job job);
    // Returns once every job posted before it has been done.
    void wait();

private:
    void serve();

    std::mutex lock;
    std::condition_variable wake; // a job came, or the thread closes
    std::condition_variable done; // a job was done
    std::deque<Job> jobs;
    quint64 posted = 0;
    quint64 finished = 0;
    bool closing = false;
    std::thread thread;
};
