// danpian_page (单篇): the single-article page: a text rewritten through the service, shown beside its source.
#pragma once

#include "maingui/busy_label.h"
#include "maingui/page.h"

#include <QMovie>
#include <QPointer>
#include <QThread>
#include <QVariantMap>

#include <functional>

class DanpianPage : public Page
{
    Q_OBJECT
public:
    // `channel` gives the channel bar's code when a request starts.
    DanpianPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel);

    // dpzh (单篇转换) starts a request, danpianzhuanhuan shows its record, dpclear empties both panes.
    void dpzh();
    void danpianzhuanhuan(const QVariantMap& record);
    void dpclear();

    void close() override;

    // The latest request's worker, and the animation of the latest busy label.
    QPointer<QThread> backend2;
    QMovie* gif() const { return busy.gif; }

private:
    std::function<QString()> channel;
    BusyLabels busy;
};
