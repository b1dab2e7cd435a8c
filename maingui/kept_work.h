// kept_work (草稿与历史记录): what the single-article, creation and originality pages keep of their work: the texts
// of their boxes as drafts of the signed-in account, and their results in its history, with a "历史记录" button on
// each page that opens the one history dialog.
#pragma once

#include "function/drafts.h"
#include "maingui/history.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class CzmsPage;
class DanpianPage;
class HistoryDialog;
class Myui;
class QPushButton;
class QWidget;
class Ui_MainWindow;
class YcdPage;

class KeptWork : public QObject
{
    Q_OBJECT
public:
    // Made once the pages are, and after the window's own connections, so that a clear button empties its page
    // before the draft goes.
    KeptWork(Ui_MainWindow& ui, Myui& window, DanpianPage& single, CzmsPage& creation, YcdPage& check);
    ~KeptWork() override;

    // The account's drafts go back into their boxes, the cursor at their end, and its history is the one kept.
    void signIn(const QString& account);
    // Writes every draft still waiting.
    void close();

    // 历史记录: the dialog, opened or brought to the front.
    void showHistory();
    void load(const history::Entry& entry);

    drafts::Store& draftStore() { return drafts; }
    history::Store& historyStore() { return history; }
    // The dialog while it is open.
    HistoryDialog* historyDialog() const;

private:
    // A page's boxes, kept under their object names.
    struct Boxes
    {
        QString page;
        QWidget* shownOn;
        std::vector<QWidget*> boxes;
        QString problem; // why its draft was not restored, until said
    };

protected:
    // The window shown: a damaged draft of the page it shows is said then.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    drafts::Texts textsOf(const Boxes& page) const;
    void restore(Boxes& page);
    void tellProblems();
    void tellOnce(bool& said, const QString& text);
    // A warning box over the window; the text is plain, as a file's name or a reason may hold anything.
    void warn(const QString& text) const;
    QPushButton* addHistoryButton(QWidget* page, const QRect& geometry, const QPushButton* lookOf);

    Ui_MainWindow& ui;
    Myui& window;
    DanpianPage& single;
    CzmsPage& creation;
    YcdPage& check;
    drafts::Store drafts;
    history::Store history;
    std::vector<Boxes> pages;
    QPointer<HistoryDialog> dialog;
    bool restoring = false;
    bool closed = false;
    bool historyProblemSaid = false;
    bool draftProblemSaid = false;
};
