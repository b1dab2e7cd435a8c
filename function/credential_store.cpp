// credential_store: passwords and secrets in the desktop's credential store (QtKeychain).
#include "function/credential_store.h"

#include <QEventLoop>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace credential_store {

namespace {

// A store that never answers must not hang the caller.
constexpr int kStoreTimeoutMs = 10000;

// Runs a job to its end on the calling thread; QtKeychain jobs need an event loop there.
bool finish(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!done)
        loop.exec();
    return done && job.error() == QKeychain::NoError;
}

} // namespace

bool write(const QString& service, const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setTextData(secret);
    return finish(job);
}

std::optional<QString> read(const QString& service, const QString& key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    if (!finish(job))
        return std::nullopt;
    return job.textData();
}

bool remove(const QString& service, const QString& key)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    return finish(job);
}

} // namespace credential_store
