// ycd_page (原创度检测): the originality page: a text checked segment by segment, one table row per segment.
#pragma once

#include "maingui/page.h"
#include "maingui/ycd_test.h"

#include <QPointer>
#include <QThread>
#include <QVariantMap>

class YcdPage : public Page
{
    Q_OBJECT
public:
    YcdPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers);

    // jiance (检测) starts a check, handleJc shows one record, xianshi (显示) highlights the clicked row's segment,
    // clear2 empties the text, tingzhi2 stops the check.
    void jiance();
    void handleJc(const QVariantMap& record);
    void xianshi();
    void clear2();
    void tingzhi2();

    void close() override;

    // The latest check's worker.
    QPointer<QThread> backend2;

private:
    // The check whose records the page shows, and its stop token; older checks are stopped.
    QPointer<QThread> currentCheck;
    ycd_test::StopToken checkToken;
};
