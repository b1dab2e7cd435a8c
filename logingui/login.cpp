// login: the sign-in window `Login`, which starts sign-in attempts and opens the main window.
#include "logingui/login.h"

#include "ui_loginGui.h"

#include "function/settings.h"
#include "maingui/busy_label.h"
#include "maingui/main_gui.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QUrl>

namespace {

constexpr double kWindowOpacity = 0.93;

// Over the place of the hidden sign-in button, in the coordinates of the stacked widget.
const QRect kBusyLabelGeometry(245, 170, 36, 36);
const QString kLoadingGif = QStringLiteral("imgs/loading.gif");

// At shutdown a worker that was not discarded may still be in its two requests and its credential
// store call, each bounded by its own time limit; this covers the store's limit and the last steps.
constexpr int kRequestsPerAttempt = 2;
constexpr int kShutdownMarginMs = 15000;

// The sign-in window's boxes have no parent: centred on the screen, none of the window's style.
void showBox(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes);
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
}

void openAddress(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace

Login::Login(Myui* gui, QWidget* parent)
    : QWidget(parent)
    , bb(kClientVersion)
    , gui(gui)
    , ui(std::make_unique<Ui_Form>())
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->page_3);
    setUpTitleButtons(this, ui->pushButton_12, ui->pushButton_11);
    letLabelsDrag(this);

    setWindowOpacity(kWindowOpacity);
    setWindowFlags(Qt::FramelessWindowHint);

    ui->label->setText(
        QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:8pt; color:#ffffff;\">%1</span>"
                       "</p></body></html>")
            .arg(versionedName(bb)));

    if (const auto remembered = LoginThread::readRemembered()) {
        ui->lineEdit->setText(remembered->user);
        ui->lineEdit_2->setText(remembered->password);
    }

    connect(ui->pushButton, &QPushButton::clicked, this, &Login::login);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &Login::zhmm);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &Login::guanwang);
    connect(ui->pushButton_4, &QPushButton::clicked, this, &Login::register_);

    ui->lineEdit->setFocus();
}

Login::~Login()
{
    waitForWorker();
}

// A running thread must not be destroyed, so the window waits for its worker; the result of an
// attempt that was still under way is dropped, and one that signed in still remembers the sign-in.
void Login::waitForWorker()
{
    if (backend)
        disconnect(backend.data(), nullptr, this, nullptr);
    workers.stopAndWait(QDeadlineTimer(kRequestsPerAttempt * Settings::current().timeoutMs + kShutdownMarginMs));
}

void Login::login()
{
    if (attempting)
        return;
    dh();
    const QString user = ui->lineEdit->text();
    const QString password = ui->lineEdit_2->text();
    // The previous worker has handed over its record and is only returning from run().
    if (backend)
        backend->wait();
    attempting = true;
    auto* worker = new LoginThread(user, password, bb);
    backend = worker;
    connect(worker, &LoginThread::data, this, &Login::loginDisplay);
    // Stopped only for a window that gives up on it; a signed-in attempt is left to remember the sign-in.
    workers.track(worker, [this, worker] {
        if (!signedIn)
            worker->discard();
    });
    worker->start();
}

void Login::loginDisplay(const QVariantMap& record)
{
    if (closed || !attempting)
        return;
    attempting = false;
    printRecord(record);
    const int code = record.value(QStringLiteral("code")).toInt();
    if (code == LoginThread::kSignedIn) {
        signedIn = true;
        close();
        gui->signIn(record.value(QStringLiteral("username")).toString(),
            record.value(QStringLiteral("session")).value<DataPtr>(),
            record.value(QStringLiteral("data_list")).toMap());
        gui->show();
    } else if (code == LoginThread::kNewVersion) {
        // The busy look stays: only Return or Enter starts the next attempt.
        showBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("发现新版本！跳转到官网下载"));
        openAddress(Settings::current().websiteUrl());
    } else if (code == LoginThread::kNoAnswer) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("服务器未响应"));
        xs();
    } else {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("用户名或密码错误"));
        xs();
    }
}

void Login::guanwang()
{
    const QString website = Settings::current().websiteUrl();
    showBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("进入澜笔AI官网(%1)").arg(website));
    openAddress(website);
}

void Login::register_()
{
    showBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("跳转到澜笔AI官网注册"));
    openAddress(Settings::current().registerUrl());
}

void Login::zhmm()
{
    openAddress(Settings::current().resetUrl());
}

void Login::dh()
{
    ui->pushButton->hide();
    // After a version notice the busy label is still playing.
    if (label_dh)
        return;
    label_dh = showBusyLabel(ui->stackedWidget, kBusyLabelGeometry, QStringLiteral("label_dh"), kLoadingGif);
    gif = label_dh->movie();
}

void Login::xs()
{
    if (label_dh)
        label_dh->deleteLater();
    label_dh.clear();
    gif.clear();
    ui->pushButton->setText(QStringLiteral("登陆"));
    ui->pushButton->setEnabled(true);
    ui->pushButton->show();
}

void Login::mousePressEvent(QMouseEvent* event)
{
    drag.press(this, event);
}

void Login::mouseMoveEvent(QMouseEvent* event)
{
    drag.move(this, event);
}

void Login::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
}

void Login::keyPressEvent(QKeyEvent* event)
{
    // The edit fields leave Return and Enter unaccepted, so they arrive here from inside them too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        login();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Login::closeEvent(QCloseEvent* event)
{
    if (!signedIn) {
        closed = true;
        workers.stopAll();
    }
    QWidget::closeEvent(event);
}
