// credential_store: passwords and secrets in the desktop's credential store (QtKeychain).
#include "function/credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace credential_store {

namespace {

// A store that never answers must not hang the caller.
constexpr int kStoreTimeoutMs = 10000;

enum class Kind { Write, Read, Remove };

struct Outcome
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool ok = false;
    QString text;
};

// Creates and starts the job; it reports into `outcome` and deletes itself when finished.
QKeychain::Job* startJob(Kind kind, const QString& service, const QString& key, const QString& secret,
    const std::shared_ptr<Outcome>& outcome)
{
    QKeychain::Job* job = nullptr;
    if (kind == Kind::Write) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(secret);
        job = write;
    } else if (kind == Kind::Read) {
        job = new QKeychain::ReadPasswordJob(service);
    } else {
        job = new QKeychain::DeletePasswordJob(service);
    }
    job->setKey(key);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, kind](QKeychain::Job* finished) {
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->ok = finished->error() == QKeychain::NoError;
        if (kind == Kind::Read && outcome->ok)
            outcome->text = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        outcome->done = true;
        outcome->changed.notify_all();
    });
    job->start();
    return job;
}

bool reported(Outcome& outcome)
{
    std::lock_guard<std::mutex> guard(outcome.lock);
    return outcome.done;
}

// QtKeychain runs its jobs through one executor object that must live on a thread with a
// running event loop for as long as the program runs; the application thread is the only such
// thread, so every job is started there and other threads wait for its outcome.
std::shared_ptr<Outcome> run(Kind kind, const QString& service, const QString& key, const QString& secret = {})
{
    auto outcome = std::make_shared<Outcome>();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return outcome;
    if (QThread::currentThread() == app->thread()) {
        // The loop ends as soon as the job reports: the sign-in window waits here for the remembered password
        // while it is built.
        QEventLoop loop;
        QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
        QKeychain::Job* job = startJob(kind, service, key, secret, outcome);
        QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        if (!reported(*outcome))
            loop.exec();
    } else {
        QMetaObject::invokeMethod(
            app, [=] { startJob(kind, service, key, secret, outcome); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> guard(outcome->lock);
        outcome->changed.wait_for(guard, std::chrono::milliseconds(kStoreTimeoutMs), [&] { return outcome->done; });
    }
    return outcome;
}

bool succeeded(const std::shared_ptr<Outcome>& outcome)
{
    std::lock_guard<std::mutex> guard(outcome->lock);
    return outcome->done && outcome->ok;
}

} // namespace

bool write(const QString& service, const QString& key, const QString& secret)
{
    return succeeded(run(Kind::Write, service, key, secret));
}

std::optional<QString> read(const QString& service, const QString& key)
{
    const auto outcome = run(Kind::Read, service, key);
    if (!succeeded(outcome))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(outcome->lock);
    return outcome->text;
}

bool remove(const QString& service, const QString& key)
{
    return succeeded(run(Kind::Remove, service, key));
}

} // namespace credential_store
