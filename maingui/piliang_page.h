// piliang_page (批量): the batch page: a set of .txt files rewritten into an output folder, with a log and progress.
#pragma once

#include "maingui/page.h"
#include "maingui/piliang.h"
#include "maingui/piliang_runs.h"

#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>

class PiliangPage : public Page
{
    Q_OBJECT
public:
    // `channel` gives the channel bar's code when a run starts.
    PiliangPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel);

    // y_directory / n_directiry choose the source files and the output folder (原/新 directory), plzh (批量转换)
    // starts a run, tingzhi (停止) stops it, piliangzhuanhuan shows one record.
    void y_directory();
    void n_directiry();
    void plzh();
    void tingzhi();
    void piliangzhuanhuan(const QVariantMap& record);

    void close() override;

    // The file selection, in the order the dialog returned it.
    QStringList y_list_data;
    // The latest run's worker.
    QPointer<QThread> backend;

private:
    std::function<QString()> channel;
    // The runs, one at a time: the one whose records the page shows, and a start that waits for a stopped one.
    piliang::Runs batchRuns;
};
