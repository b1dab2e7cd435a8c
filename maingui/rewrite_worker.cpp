// rewrite_worker: what every worker that sends texts to the service's rewrite shares: a thread made for one
// operation, its session and channel, and its records.
#include "maingui/rewrite_worker.h"

#include <utility>

RewriteWorker::RewriteWorker(DataPtr session, QString aitd, QObject* parent)
    : QThread(parent)
    , session(std::move(session))
    , aitd(std::move(aitd))
{ }

QVariantMap RewriteWorker::rewrite(const QString& text, bool needReason) const
{
    if (!session)
        return notSignedInRecord();
    return rewriteRecord(postRewrite(*session, aitd, text), needReason);
}
