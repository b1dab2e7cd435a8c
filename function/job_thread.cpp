// job_thread: jobs done one after another on a thread of their own, for file work the window must not wait for.
#include "function/job_thread.h"

JobThread::JobThread()
    : thread([this] { serve(); })
{ }

JobThread::~JobThread()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    wake.notify_all();
    thread.join();
}

void JobThread::post(Job job)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        jobs.push_back(std::move(job));
        ++posted;
    }
    wake.notify_one();
}

void JobThread::wait()
{
    std::unique_lock<std::mutex> guard(lock);
    const quint64 target = posted;
    done.wait(guard, [&] { return finished >= target; });
}

void JobThread::serve()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return closing || !jobs.empty(); });
        if (jobs.empty())
            return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        guard.unlock();
        job();
        // The job's captures go before anyone is told it is done: they may hold what the waiter frees next.
        job = nullptr;
        guard.lock();
        ++finished;
        done.notify_all();
    }
}
