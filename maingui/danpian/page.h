// danpian/page (单篇): the single-article page: a text rewritten through the service, shown beside its source with
// what the rewrite changed marked, the share it changed and the protected words it lost.
#pragma once

#include "maingui/busy_label.h"
#include "maingui/page.h"

#include <QMovie>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

class QEvent;
struct TextChanges;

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

    // "显示改动": the marks of the rewrite shown, on or off as the check box says.
    void showChanges();
    // "保护词": the list edited in its dialog and kept.
    void editProtectedTerms();
    // "载入" from the history: a rewrite shown again beside its source, as when it came.
    void loadRewrite(const QString& source, const QString& result);

    void close() override;

    // The latest request's worker, and the animation of the latest busy label.
    QPointer<QThread> backend2;
    QMovie* gif() const { return busy.gif; }

protected:
    // Files dropped on the page, and Ctrl+Return in the source box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "字数": the source's length in characters.
    void countSource(const QString& text);
    // A rewrite of `source` shown with its count, change ratio, marks and missing words; returns the ratio.
    int showRewrite(const QString& source, const QString& content);
    void markChanges(const TextChanges& changes);
    void clearMarks();
    void checkMissing(const QString& source, const QString& rewrite);
    void showMissing(const QStringList& missing);
    void loadDropped(const QStringList& paths);
    // The protected terms, read from their file the first time; nothing while it cannot be read. Only a user's
    // own asking is told each time; a rewrite tells it once.
    std::optional<QStringList> protectedTerms(bool asked);

    std::function<QString()> channel;
    BusyLabels busy;
    // The text each pending request sent, and the one the rewrite on show was made from.
    std::map<const QObject*, QString> sentTexts;
    // The channel each pending request was sent on, which its history entry names.
    std::map<const QObject*, QString> sentChannels;
    std::optional<QString> shownSource;
    std::optional<QStringList> terms;
    bool termsProblemSaid = false;
};
