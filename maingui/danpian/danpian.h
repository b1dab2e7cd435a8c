// danpian (单篇): single-article rewriting through the service.
#pragma once

#include "function/get_data.h"

#include <QThread>
#include <QVariantMap>

namespace danpian {

class BackendThread : public QThread
{
    Q_OBJECT
public:
    BackendThread(DataPtr session, QString aitd, QString content, QObject* parent = nullptr);

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    DataPtr session;
    QString aitd;
    QString content;
};

} // namespace danpian
