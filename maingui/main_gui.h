// main_gui: the main window `Myui`, a shell of frame, navigation, sign-in hand-over and close over the page units.
#pragma once

#include "function/get_data.h"
#include "function/worker_registry.h"
#include "maingui/frameless.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>

class AccountPage;
class CzmsPage;
class DanpianPage;
class KeptWork;
class Page;
class PiliangPage;
class QPushButton;
class Ui_MainWindow;
class YcdPage;

class Myui : public QWidget
{
    Q_OBJECT
public:
    explicit Myui(QWidget* parent = nullptr);
    // The start-up makes the window in two steps, so that the sign-in window need not wait for the pages and
    // their pictures: `Later` gives the bare hidden widget, and build() then does what the first constructor
    // does. Until it is built, the window may only be built, shown or signed in (which build it) or destroyed.
    enum class Build { Now, Later };
    explicit Myui(Build when, QWidget* parent = nullptr);
    ~Myui() override;

    // Builds the form, icons, pictures and connections; does nothing once they are built.
    void build();
    bool isBuilt() const { return ui != nullptr; }
    // Builds the window right after `window` has been painted for the first time, i.e. once it is on screen.
    void buildAfterFirstPaint(QWidget* window);
    // A window shown before it was built is built first.
    void setVisible(bool visible) override;

    // aitongdao (AI通道): the channel code of the channel bar, "Ai1" to "Ai5".
    QString aitongdao() const;

    // The sign-in hands the window over: the name as typed, the session of the successful sign-in and the sign-in
    // reply record, whose account name and notice the window shows. The sign-in window then shows the window.
    void signIn(const QString& typedName, DataPtr signedIn, const QVariantMap& loginReply);
    QString signedInUser() const { return username; }
    DataPtr signedInSession() const { return session; }

    // Fills the notice bar with the service's notice in red.
    void setNotice(const QString& tongzhi);

    // The page units, each holding its page's state and handlers.
    AccountPage& accountPage() const { return *account; }
    PiliangPage& piliangPage() const { return *batch; }
    DanpianPage& danpianPage() const { return *single; }
    CzmsPage& czmsPage() const { return *creation; }
    YcdPage& ycdPage() const { return *check; }
    // The pages' drafts and history.
    KeptWork& keptWork() const { return *kept; }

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

    // The pages' handlers, each forwarded to its page unit.
    void liuyan();
    void dpzh();
    void danpianzhuanhuan(const QVariantMap& record);
    void dpclear();
    void y_directory();
    void n_directiry();
    void plzh();
    void tingzhi();
    void piliangzhuanhuan(const QVariantMap& record);
    void btn_czms();
    void ks_chuangzuo(const QString& keyword);
    void chuangzuomoshi(const QVariantMap& record);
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
    friend void ui(Myui* win);

    void showPage(QWidget* page, const QString& title, QPushButton* button);
    void markSelected(const QString& title, QPushButton* button);
    // Every page stops taking records, and every worker under way is stopped and waited for, bounded.
    void stopAll();
    std::array<Page*, 5> pages() const;

    std::unique_ptr<Ui_MainWindow> ui;
    // The sign-in state: the name as typed and the session.
    QString username;
    DataPtr session;
    WorkerRegistry workers;
    std::unique_ptr<AccountPage> account;
    std::unique_ptr<PiliangPage> batch;
    std::unique_ptr<DanpianPage> single;
    std::unique_ptr<CzmsPage> creation;
    std::unique_ptr<YcdPage> check;
    std::unique_ptr<KeptWork> kept;
    WindowDrag drag;
};

// Gives the nine navigation buttons of `win` their normal look; every page handler calls it first.
void ui(Myui* win);
