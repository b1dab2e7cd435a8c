// Tests of the ordered work queue that the batch writer and the originality scoring share.
#include "function/ordered_work.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBoundMs = 10000;

// A gate the test opens; jobs wait at it (with a bound, so that a broken test ends).
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            opened = true;
        }
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::milliseconds(kBoundMs), [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
};

} // namespace

class TestOrderedWork : public QObject
{
    Q_OBJECT
private slots:
    void resultsComeInJobOrder_data();
    void resultsComeInJobOrder();
    void sameKeyWaitsForTheEarlierJob();
    void addWaitsWhilePendingIsFull();
};

void TestOrderedWork::resultsComeInJobOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("gapMs"); // between two adds: longer than a thread watches, so idle ones fall asleep
    QTest::newRow("one thread") << 1 << 0;
    QTest::newRow("four threads") << 4 << 0;
    QTest::newRow("four threads, jobs apart") << 4 << 1;
}

void TestOrderedWork::resultsComeInJobOrder()
{
    QFETCH(int, threads);
    QFETCH(int, gapMs);
    constexpr int kJobs = 24;
    std::vector<int> delivered;
    {
        OrderedWork<int> work(threads, kJobs, [&delivered](const int& n) { delivered.push_back(n); });
        for (int n = 0; n < kJobs; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            if (n % 5 == 4) {
                work.addReady(n);
                continue;
            }
            // Earlier jobs take longer, so that with several threads later ones finish first.
            work.add([n] {
                std::this_thread::sleep_for(std::chrono::milliseconds(kJobs - n));
                return n;
            });
        }
        // Leaving the scope waits for every job and hands its result on.
    }
    std::vector<int> expected(kJobs);
    for (int n = 0; n < kJobs; ++n)
        expected[n] = n;
    QCOMPARE(delivered, expected);
}

void TestOrderedWork::sameKeyWaitsForTheEarlierJob()
{
    std::atomic<int> running { 0 };
    std::atomic<int> overlapped { 0 };
    std::atomic<int> otherKeyRan { 0 };
    Gate gate;
    const auto job = [&](int n) {
        return [&, n] {
            if (++running > 1)
                ++overlapped;
            if (n == 0)
                gate.pass();
            --running;
            return n;
        };
    };
    std::vector<int> delivered;
    OrderedWork<int> work(4, 8, [&delivered](const int& n) { delivered.push_back(n); });
    work.add(job(0), QStringLiteral("a.txt"));
    // Another key does not wait for the first job.
    work.add(
        [&otherKeyRan] {
            ++otherKeyRan;
            return 1;
        },
        QStringLiteral("b.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(otherKeyRan.load(), 1, kBoundMs);
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    // Returns only once job 0 is done and handed on.
    work.add(job(2), QStringLiteral("a.txt"));
    opener.join();
    work.finish();
    QCOMPARE(overlapped.load(), 0);
    QCOMPARE(delivered, (std::vector<int> { 0, 1, 2 }));
}

void TestOrderedWork::addWaitsWhilePendingIsFull()
{
    Gate gate;
    std::atomic<int> delivered { 0 };
    OrderedWork<int> work(2, 2, [&delivered](const int&) { ++delivered; });
    for (int n = 0; n < 2; ++n) {
        work.add([&gate, n] {
            gate.pass();
            return n;
        });
    }
    std::atomic<bool> added { false };
    std::thread adder([&] {
        work.addReady(2);
        added = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool addedWhileFull = added;
    gate.open();
    adder.join();
    work.finish();
    QVERIFY(!addedWhileFull);
    QCOMPARE(delivered.load(), 3);
}

QTEST_GUILESS_MAIN(TestOrderedWork)
#include "test_ordered_work.moc"
