// ycd/page (原创度检测): the originality page: a text checked segment by segment, one table row per segment.
#pragma once

#include "maingui/page.h"
#include "maingui/ycd/cache.h"
#include "maingui/ycd/report.h"
#include "maingui/ycd/rewrite.h"
#include "maingui/ycd/sources.h"
#include "maingui/ycd/ycd_test.h"

#include <QDateTime>
#include <QPair>
#include <QPointer>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class YcdLoop;
class YcdSourcesView;

class YcdPage : public Page
{
    Q_OBJECT
public:
    // `channel` gives the channel bar's code when the low segments' rewrite starts.
    YcdPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel);
    ~YcdPage() override;

    // jiance (检测) starts a check, handleJc shows one record, xianshi (显示) highlights the clicked row's segment,
    // clear2 empties the text, tingzhi2 stops the check, daochu (导出) saves the last check's report.
    void jiance();
    void handleJc(const QVariantMap& record);
    void xianshi();
    void clear2();
    void tingzhi2();
    void daochu();
    // The search's hits of a row in a dialog of their own.
    void showSources(int row);
    // "载入" from the history: a finished check's text, rows and figure back, without a search.
    void loadCheck(const ycd_report::Report& check);

    void close() override;

    // "改写低分段": the low sentences rewritten and the text checked again, round by round.
    YcdLoop& rewriteLoop() const { return *loop; }

    // What the rewrite of the low segments asks of its page: whether a check is under way, the last check that came
    // to its end, a check of `text` again with the cache (into which `known`, results of an earlier check made at
    // `knownAt`, go first), that last check put back on an undo, and a rewrite of `sentences` through the signed-in
    // session, kept with the window's workers and started by the caller. With `upTo`, the check again covers only
    // the segments that start before it.
    bool checkUnderWay() const { return checking; }
    const std::optional<ycd_report::Report>& lastCheck() const { return lastReport; }
    void checkAgain(const QString& text, std::optional<int> pieceLength,
        QList<QPair<QString, ycd_test::SegmentResult>> known, QDateTime knownAt, std::optional<int> upTo);
    void restoreCheck(const std::optional<ycd_report::Report>& check);
    ycd_rewrite::BackendThread* newRewrite(const QString& aitd, const QStringList& sentences);
    using Page::showBox;
    // A question over the window answered with "是" or "否"; true for "是".
    bool ask(const QString& title, const QString& text) const;

    // "来源比对": the pages of the last check's hits compared with its text.
    YcdSourcesView& sourcesView() const { return *sources; }
    // What the comparison asks of its page: a comparison of `text` with the pages at `addresses`, using the cache
    // when "使用缓存" is ticked, kept with the window's workers and started by the caller; and its result kept with
    // the last check (for the report) while that check is of `text`.
    ycd_sources::BackendThread* newComparison(const QString& text, const QStringList& addresses);
    void keepComparison(const QString& text, const ycd_report::SourceComparison& compared);

    // For tests only: the latest check's worker and report writer, and the cache the page's checks use.
    QThread* checkWorkerForTest() const { return backend2; }
    QThread* reportWriterForTest() const { return exporting; }
    void setCacheForTest(std::shared_ptr<ycd_cache::SegmentCache> kept) { cache = std::move(kept); }

signals:
    // A check's final record has been shown.
    void checkEnded(const QVariantMap& record);
    // A check has started (its results replace the last check's).
    void checkStarted();

private:
    // Starts a check of `text` into the table; `known` are results of an earlier check to keep in the cache first.
    void startCheck(const QString& text, std::optional<int> pieceLength,
        std::shared_ptr<ycd_cache::SegmentCache> usedCache, QList<QPair<QString, ycd_test::SegmentResult>> known = {},
        QDateTime knownAt = {}, std::optional<int> upTo = {});
    // The table's two columns as every start sets them up.
    void setUpTable();
    void addRow(int row, const QString& segment, const QString& shown, const QVariantMap& record);
    void showProgress();
    void showDone(const QVariantMap& record);
    void reportWritten(const QVariantMap& record);
    void showContextMenu(const QPoint& at);

    // The latest check's worker, and the latest report's.
    QPointer<QThread> backend2;
    QPointer<QThread> exporting;
    // The checked segments kept between checks, read and written by the checks that "使用缓存" lets use it.
    std::shared_ptr<ycd_cache::SegmentCache> cache = std::make_shared<ycd_cache::SegmentCache>();
    // The check whose records the page shows, and its stop token; older checks are stopped.
    QPointer<QThread> currentCheck;
    ycd_test::StopToken checkToken;
    // Until its final record has come.
    bool checking = false;
    // The check under way (or the last one), and the last one that came to its end, which daochu saves.
    ycd_report::Report report;
    std::optional<ycd_report::Report> lastReport;
    // Where the last report was saved, where the next save dialog opens.
    QString reportFolder;
    std::unique_ptr<YcdLoop> loop;
    std::unique_ptr<YcdSourcesView> sources;
};
