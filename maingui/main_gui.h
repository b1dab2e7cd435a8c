// main_gui: the main window `Myui`, its navigation and the handlers of its pages.
#pragma once

#include "function/get_data.h"
#include "maingui/frameless.h"
#include "maingui/piliang_runs.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Ui_MainWindow;
class QLabel;
class QMovie;
class QPushButton;
class QThread;

class Myui : public QWidget
{
    Q_OBJECT
public:
    explicit Myui(QWidget* parent = nullptr);
    ~Myui() override;

    // aitongdao (AI通道): the channel code of the channel bar, "Ai1" to "Ai5".
    QString aitongdao() const;

    // Fills the notice bar with the service's notice in red. The one place that builds it, so
    // the sign-in window and the account refresh show a notice the same way.
    void setNotice(const QString& tongzhi);

    // Sign-in state, filled by the sign-in window before the window is shown.
    QString username;
    DataPtr session;
    std::unique_ptr<Ui_MainWindow> ui;

    // Page state. `backend` holds the latest batch or creation worker, `backend2` the latest
    // single-article or originality worker, `gif` the animation of the latest busy label.
    QPointer<QThread> backend;
    QPointer<QThread> backend2;
    QPointer<QMovie> gif;
    // The batch page's file selection, in the order the dialog returned it.
    QStringList y_list_data;

public slots:
    // Navigation: grzx (个人中心) account, plwyc (批量伪原创) batch, danpian (单篇) single article,
    // czms (创作模式) creation, ycdjc (原创度检测) originality, lxwm (联系我们) contact, gy (关于) about,
    // gjx (工具箱) toolbox, guanwang (官网) the vendor's website.
    void grzx();
    void plwyc();
    void danpian();
    void czms();
    void ycdjc();
    void lxwm();
    void gy();
    void gjx();
    void guanwang();

    // liuyan (留言): sends the feedback line to the service.
    void liuyan();

    // Single article (单篇): dpzh (单篇转换) starts a request, danpianzhuanhuan shows its record,
    // dpclear empties both panes.
    void dpzh();
    void danpianzhuanhuan(const QVariantMap& record);
    void dpclear();

    // Batch (批量): y_directory / n_directiry choose the source files and the output folder
    // (原/新 directory), plzh (批量转换) starts a run, tingzhi (停止) stops it,
    // piliangzhuanhuan shows one record.
    void y_directory();
    void n_directiry();
    void plzh();
    void tingzhi();
    void piliangzhuanhuan(const QVariantMap& record);

    // Creation (创作): btn_czms checks the keyword, ks_chuangzuo (开始创作) starts a run,
    // chuangzuomoshi shows its record.
    void btn_czms();
    void ks_chuangzuo(const QString& keyword);
    void chuangzuomoshi(const QVariantMap& record);

    // Originality (原创度): jiance (检测) starts a check, handleJc shows one record, xianshi (显示)
    // highlights the clicked row's segment, clear2 empties the text, tingzhi2 stops the check.
    void jiance();
    void handleJc(const QVariantMap& record);
    void xianshi();
    void clear2();
    void tingzhi2();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showPage(QWidget* page, const QString& title, QPushButton* button);
    void markSelected(const QString& title, QPushButton* button);
    void refreshAccount();
    void fillContactPage();
    void loadAgreement();
    void showBox(QMessageBox::Icon icon, const QString& title, const QString& text);

    // A busy label over a start button and its animation, one per request or run.
    struct BusyLabel
    {
        QPointer<QLabel> label;
        QPointer<QMovie> movie;
    };
    void showBusyLabel(const QObject* worker, QWidget* page, const QRect& geometry, const QString& name);
    // Removes the busy label of `worker`; false when the worker has none.
    bool removeBusyLabel(const QObject* worker);
    // Keeps a started worker for the close, with what stops it besides the two flags and the sessions.
    void track(QThread* worker, std::function<void()> stop, bool usesCreationSession = false);
    // Stops every worker under way and waits for them, bounded; for the close.
    void stopAll();

    WindowDrag drag;
    std::map<const QObject*, BusyLabel> busyLabels;
    // The batch runs, one at a time, and the check whose records the page shows; older checks are stopped.
    piliang::Runs batchRuns;
    QPointer<QThread> currentCheck;
    std::shared_ptr<std::atomic<bool>> checkToken;
    struct Running
    {
        QPointer<QThread> worker;
        std::function<void()> stop;
        bool usesCreationSession = false;
    };
    std::vector<Running> running;
    // Set by the close: records that still arrive are not shown.
    bool closed = false;
};

// Gives the nine navigation buttons of `win` their normal look; every page handler calls it first.
void ui(Myui* win);
