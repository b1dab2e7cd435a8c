// ordered_work: jobs done on a few threads of their own, their results handed on in the order the jobs came.
#pragma once

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// A worker that must not wait for slow work of its own (a file's sync, a page's parse) hands it here and goes
// on to its next request; every result is handed on as soon as it and every earlier one are ready, so the
// order a page sees stays the worker's order.
template <typename Result> class OrderedWork
{
public:
    using Job = std::function<Result()>;
    // Called in job order, with the queue's lock held, on whichever thread completed the front job.
    using Deliver = std::function<void(const Result&)>;

    // Up to `threads` threads, started as they are needed; `add` waits while `maxPending` results are not
    // handed on yet, which bounds the memory the jobs hold.
    OrderedWork(size_t threads, size_t maxPending, Deliver deliver)
        : maxThreads(std::max<size_t>(threads, 1))
        , maxPending(std::max<size_t>(maxPending, 1))
        , deliver(std::move(deliver))
    { }

    ~OrderedWork()
    {
        finish();
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        work.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Queues a job. With a key, it also waits until no earlier job of that key is pending, so that two jobs
    // on the same thing (a file of the same name) happen one after the other.
    void add(Job job, const QString& key = {})
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto item = std::make_shared<Item>();
        item->key = key;
        admit(guard, key);
        items.push_back(item);
        jobs.push_back({ item, std::move(job) });
        queued.store(jobs.size(), std::memory_order_release);
        const size_t idle = sleeping + (watching ? 1 : 0);
        if (jobs.size() > idle && threads.size() < maxThreads)
            threads.emplace_back([this] { serve(); });
        // The watching thread takes the first job by itself; a sleeping one must be woken for any other.
        const bool wake = jobs.size() > (watching ? 1u : 0u);
        guard.unlock();
        if (wake)
            work.notify_one();
    }

    // A result that needs no work: handed on right after the earlier ones.
    void addReady(Result result)
    {
        std::unique_lock<std::mutex> guard(lock);
        admit(guard, {});
        const auto item = std::make_shared<Item>();
        item->result = std::move(result);
        items.push_back(item);
        handOnReady();
    }

    // Waits until every queued result has been handed on.
    void finish()
    {
        std::unique_lock<std::mutex> guard(lock);
        handedOn.wait(guard, [this] { return items.empty(); });
    }

private:
    struct Item
    {
        QString key;
        std::optional<Result> result; // set once the job is done
    };
    struct Pending
    {
        std::shared_ptr<Item> item;
        Job job;
    };

    void admit(std::unique_lock<std::mutex>& guard, const QString& key)
    {
        handedOn.wait(guard, [this, &key] {
            return items.size() < maxPending
                && (key.isEmpty() || std::none_of(items.cbegin(), items.cend(), [&key](const auto& queued) {
                       return queued->key == key;
                   }));
        });
    }

    // A job thread: takes jobs until the queue closes. One idle thread at a time watches for the next job for a
    // moment before it sleeps: waking a sleeping thread costs the adding thread several microseconds, about a
    // tenth of a fast request, and jobs usually come one request apart. A thread that takes the watched job
    // calls a sleeping one to watch in its place, so that the cost of that wake falls on the job, not the adder.
    void serve()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (jobs.empty() && !closing && !watching) {
                watching = true;
                callWatcher = false;
                guard.unlock();
                const auto until = std::chrono::steady_clock::now() + kWatch;
                while (queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                guard.lock();
                watching = false;
            }
            ++sleeping;
            work.wait(guard, [this] { return closing || !jobs.empty() || (callWatcher && !watching); });
            --sleeping;
            if (jobs.empty() && !closing)
                continue; // called to watch
            if (jobs.empty())
                return;
            Pending pending = std::move(jobs.front());
            jobs.pop_front();
            queued.store(jobs.size(), std::memory_order_release);
            // The next job should find a thread watching too; waking one costs this thread, not the adding one.
            const bool wakeWatcher = !watching && !callWatcher && sleeping > 0 && jobs.empty();
            callWatcher = callWatcher || wakeWatcher;
            guard.unlock();
            if (wakeWatcher)
                work.notify_one();
            Result result = pending.job();
            pending.job = nullptr; // what the job held goes now, not when the next one comes
            guard.lock();
            pending.item->result = std::move(result);
            handOnReady();
        }
    }

    // Hands on the finished results at the front, in order; the caller holds `lock`.
    void handOnReady()
    {
        bool any = false;
        while (!items.empty() && items.front()->result) {
            deliver(*items.front()->result);
            items.pop_front();
            any = true;
        }
        if (any)
            handedOn.notify_all();
    }

    const size_t maxThreads;
    const size_t maxPending;
    const Deliver deliver;
    std::mutex lock;
    std::condition_variable handedOn; // results were handed on
    std::condition_variable work; // a job came, or the queue closes
    std::deque<std::shared_ptr<Item>> items; // not handed on yet, in job order
    std::deque<Pending> jobs; // not taken by a thread yet
    std::vector<std::thread> threads;
    std::atomic<size_t> queued { 0 }; // jobs.size(), for the watching thread to read without the lock
    size_t sleeping = 0;
    bool watching = false;
    bool callWatcher = false; // a sleeping thread is asked to watch
    bool closing = false;

    static constexpr std::chrono::microseconds kWatch { 500 };
};
