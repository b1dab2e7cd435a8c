// main_gui: the main window `Myui`, its navigation and the handlers of its pages.
#pragma once

#include "function/get_data.h"
#include "maingui/frameless.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <memory>

class Ui_MainWindow;
class QPushButton;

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showPage(QWidget* page, const QString& title, QPushButton* button);
    void markSelected(const QString& title, QPushButton* button);
    void refreshAccount();
    void fillContactPage();
    void loadAgreement();
    void showBox(QMessageBox::Icon icon, const QString& title, const QString& text);

    WindowDrag drag;
};

// Gives the nine navigation buttons of `win` their normal look; every page handler calls it first.
void ui(Myui* win);
