// rewrite_worker: what every worker that sends texts to the service's rewrite shares: a thread made for one
// operation, its session and channel, and its records.
#pragma once

#include "function/get_data.h"

#include <QString>
#include <QThread>
#include <QVariantMap>

// The base of the rewriting pages' workers. What a worker sends, how often, and what it makes of each reply stays
// in the worker itself.
class RewriteWorker : public QThread
{
    Q_OBJECT
signals:
    void data(const QVariantMap& record);

protected:
    RewriteWorker(DataPtr session, QString aitd, QObject* parent);

    // One text rewritten through the channel: the reply record when it is usable (see rewriteRecord), else a
    // client failure record saying what was wrong, also when no one is signed in.
    QVariantMap rewrite(const QString& text, bool needReason = true) const;
    bool signedIn() const { return bool(session); }

    const DataPtr session;
    const QString aitd;
};
