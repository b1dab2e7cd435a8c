// czms/page (创作模式): the creation page: a keyword turned into a rewritten article from the web search.
#pragma once

#include "maingui/busy_label.h"
#include "maingui/page.h"

#include <QMovie>
#include <QPointer>
#include <QThread>
#include <QVariantMap>

#include <map>

class CzmsPage : public Page
{
    Q_OBJECT
public:
    CzmsPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers);

    // btn_czms checks the keyword, ks_chuangzuo (开始创作) starts a run, chuangzuomoshi shows its record.
    void btn_czms();
    void ks_chuangzuo(const QString& keyword);
    void chuangzuomoshi(const QVariantMap& record);

    // An article shown as a run's result is, with its count.
    void showArticle(const QString& content);
    // "载入" from the history: the keyword and its article back.
    void loadCreation(const QString& keyword, const QString& article);

    void close() override;

    // The latest run's worker, and the animation of the latest busy label.
    QPointer<QThread> backend;
    QMovie* gif() const { return busy.gif; }

private:
    BusyLabels busy;
    // The keyword each run under way was started with, which its history entry names.
    std::map<const QObject*, QString> keywords;
};
