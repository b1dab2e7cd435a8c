// danpian (单篇): single-article rewriting through the service.
#include "maingui/danpian/danpian.h"

#include <utility>

namespace danpian {

BackendThread::BackendThread(DataPtr session, QString aitd, QString content, QObject* parent)
    : RewriteWorker(std::move(session), std::move(aitd), parent)
    , content(std::move(content))
{ }

void BackendThread::run()
{
    // The page expects exactly one record with `code`, whatever happened on the way.
    const QVariantMap record = rewrite(content);
    printRecord(record);
    emit data(record);
}

} // namespace danpian
