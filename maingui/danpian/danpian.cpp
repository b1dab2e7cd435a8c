// danpian (单篇): single-article rewriting through the service.
#include "maingui/danpian/danpian.h"

#include <utility>

namespace danpian {

BackendThread::BackendThread(DataPtr session, QString aitd, QString content, QObject* parent)
    : QThread(parent)
    , session(std::move(session))
    , aitd(std::move(aitd))
    , content(std::move(content))
{ }

void BackendThread::run()
{
    // The page expects exactly one record with `code`, whatever happened on the way.
    QVariantMap record;
    if (session) {
        record = rewriteRecord(postRewrite(*session, aitd, content));
    } else {
        record = clientFailureRecord(QStringLiteral("尚未登录，无法连接服务器。"));
    }
    printRecord(record);
    emit data(record);
}

} // namespace danpian
