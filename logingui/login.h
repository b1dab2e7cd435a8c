// login: the sign-in window `Login`, which starts sign-in attempts and opens the main window.
#pragma once

#include "function/worker_registry.h"
#include "logingui/loginthread.h"
#include "maingui/frameless.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class Myui;
class QLabel;
class QMovie;
class Ui_Form;

class Login : public QWidget
{
    Q_OBJECT
public:
    // `gui` is the hidden main window; it must outlive this window.
    explicit Login(Myui* gui, QWidget* parent = nullptr);
    ~Login() override;

    double bb; // the client version sent to the version gate
    Myui* gui; // filled and shown on a successful sign-in
    QPointer<LoginThread> backend; // the worker of the latest attempt
    QPointer<QLabel> label_dh; // the busy label, present only while busy
    QPointer<QMovie> gif; // imgs/loading.gif, owned by label_dh
    std::unique_ptr<Ui_Form> ui;

public slots:
    void login();
    void loginDisplay(const QVariantMap& record);
    // guanwang (官网): the vendor's website; register_ (注册): its registration page (`register`
    // is a C++ keyword); zhmm (找回密码): its password-reset page.
    void guanwang();
    void register_();
    void zhmm();
    // dh (动画) enters the busy state, xs (显示) leaves it.
    void dh();
    void xs();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void waitForWorker();

    WorkerRegistry workers;
    WindowDrag drag; // holds dragPosition
    bool attempting = false; // a worker runs whose record has not been handled yet
    bool signedIn = false;
    bool closed = false;
};
