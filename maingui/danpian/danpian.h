// danpian (单篇): single-article rewriting through the service.
#pragma once

#include "maingui/rewrite_worker.h"

namespace danpian {

class BackendThread : public RewriteWorker
{
    Q_OBJECT
public:
    BackendThread(DataPtr session, QString aitd, QString content, QObject* parent = nullptr);

protected:
    void run() override;

private:
    QString content;
};

} // namespace danpian
