// ycd/loop (改写低分段): on the originality page, the sentences that hold a segment below the target rewritten
// through the service and the text checked again, up to three rounds; and those rounds undone.
#pragma once

#include "function/text_diff.h"
#include "maingui/ycd/report.h"
#include "maingui/ycd/rewrite.h"

#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTableWidgetItem;
class QWidget;
class Ui_MainWindow;
class YcdPage;

class YcdLoop : public QObject
{
    Q_OBJECT
public:
    // At most this many rounds of rewriting and checking per press.
    static constexpr int kMaxRounds = 3;

    // `ui` is the page's form: the loop's buttons, its line and the text it rewrites are on it.
    YcdLoop(YcdPage& page, Ui_MainWindow& ui, std::function<QString()> channel);
    ~YcdLoop() override;

    // "改写低分段": asks, then runs the rounds. "撤销改写": the text and the check as they were before the last
    // round. stop: the rewrite ends after the sentence under way (the check, through its own flag).
    void start();
    void undo();
    void stop();
    void close();
    // The user started a check of their own: the line of the last loop's figures is no longer this text's.
    void newCheck();

    bool running() const { return active; }

private:
    // A low sentence of the round: where it stands now in the text and what it held when the round began.
    struct Pending
    {
        TextRun run;
        QString original;
        bool touched = false; // edited by the user, or already replaced
    };
    // The page as it was before a round.
    struct Snapshot
    {
        QString text;
        QVector<TextRun> marks;
        std::vector<std::vector<std::unique_ptr<QTableWidgetItem>>> rows;
        QString caption;
        QString originality;
        QString note;
        QString noteTip;
        QString tally;
        std::optional<ycd_report::Report> lastReport;
        // The user edited the text while the round ran: undoing it would take that edit back too.
        bool editedDuring = false;
    };

    QVector<TextRun> lowSentences(const ycd_report::Report& checked) const;
    void startRound(const QVector<TextRun>& low);
    void rewritten(const QVariantMap& record);
    void replace(int index, const QString& text);
    void roundRewritten(const QVariantMap& record);
    void checked(const QVariantMap& record);
    void textChanged(int position, int removed, int added);
    void finish(QMessageBox::Icon icon, const QString& text);
    void showTally();
    void setTally(const QString& tally);
    void setButtons();
    Snapshot snapshot() const;
    void restore(const Snapshot& before);
    QString leftAloneNote() const;

    YcdPage& page;
    Ui_MainWindow& ui;
    std::function<QString()> channel;
    // The latest round's rewrite worker.
    QPointer<QThread> rewriting;

    bool active = false;
    bool stopAsked = false;
    bool closed = false;
    bool checking = false; // waiting for the round's check
    int threshold = 0;
    int round = 0;
    std::optional<double> before;
    int requests = 0;
    // The most the loop may send, as its question said: each low sentence once a round.
    int maxRequests = 0;
    int searches = 0;
    int replaced = 0; // in this round
    int unchanged = 0; // rewritten into the same text, in this round
    // The round's failure: the service's code and message.
    std::optional<QPair<int, QString>> failure;
    QVector<Pending> pending;
    QString trackedText;
    // The loop's own change of the text, which is no edit of the user's.
    bool replacing = false;
    // The text as it was when the loop started.
    QString base;
    // Where the first check stopped, if it was stopped, where that stands now: the loop rewrites and checks again
    // only what that check reached, which the user saw scored and its figure speaks of.
    std::optional<int> reachedEnd;
    // What the user typed while the loop ran, where it stands now: no rewrite put it there, so it is not marked.
    QVector<TextRun> typed;
    QStringList leftAlone;
    ycd_rewrite::StopToken token;
    // The rounds that can be undone, the last on top; and the text as the loop last left it.
    std::vector<Snapshot> undoStack;
    QString leftText;
};
