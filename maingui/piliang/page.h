// piliang/page (批量): the batch page: a set of .txt files rewritten into an output folder, with a log and progress.
#pragma once

#include "maingui/page.h"
#include "maingui/piliang/piliang.h"
#include "maingui/piliang/runs.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <optional>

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
    // chongshi (重试): runs the failed files of the output folder's journal again into that folder.
    void chongshi();

    void close() override;

    // The file selection, in the order the dialog returned it (or the drop gave it).
    QStringList y_list_data;
    // The latest run's worker.
    QPointer<QThread> backend;

protected:
    // Files and folders dropped anywhere on the page become the file selection.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(piliang::RunKind kind);
    piliang::BackendThread* makeRun(
        piliang::RunKind kind, const QString& aitd, const QStringList& files, const QString& n_dir);
    std::optional<piliang::RunKind> askResume(int converted, int total) const;
    void setStartable(bool startable);
    // The file selection and the path field with its tip, the same after the dialog and after a drop.
    void select(const QStringList& files);
    void takeDropped(const QList<QUrl>& urls);
    void countFailure(const QVariantMap& record);
    // The line under "批量转换完成！": how many files were converted and how many failed.
    QString tally() const;
    void showTimeLeft(const QVariantMap& record);
    void endTimeLeft();

    std::function<QString()> channel;
    // Where the file and folder dialogs start: the root at first, then the folder last chosen in each.
    QString sourceFolder = QStringLiteral("/");
    QString outputFolder = QStringLiteral("/");
    // The runs, one at a time: the one whose records the page shows, and a start that waits for a stopped one.
    piliang::Runs batchRuns;
    // The times of the files the shown run took up, for its time left.
    QElapsedTimer fileClock;
    QVector<qint64> fileTimes;
    bool estimating = false;
    // The shown run's files so far: converted (now or by an earlier run), failed, and whether every failed one has
    // its source kept in the failure folder.
    int convertedFiles = 0;
    int failedFiles = 0;
    bool failuresKept = true;
};
