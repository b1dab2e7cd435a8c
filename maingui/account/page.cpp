// account/page (个人中心): the account page: the account refresh of the name and the notice, and feedback.
#include "maingui/account/page.h"

#include "ui_main_interface.h"

#include "maingui/account/account.h"
#include "maingui/account/settings_dialog.h"

#include <QPixmap>

AccountPage::AccountPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers)
    : Page(ui, window, workers)
{
    ui.label_5->setPixmap(QPixmap(QStringLiteral("imgs/photo.png")));
    ui.label_17->setPixmap(QPixmap(QStringLiteral("imgs/yonghuming.png")));
    connect(ui.pushButton_settings, &QPushButton::clicked, this, &AccountPage::openSettings);
}

void AccountPage::openSettings()
{
    SettingsDialog dialog(window);
    dialog.exec();
}

void AccountPage::refresh()
{
    if (refreshing)
        return;
    if (!session) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("尚未登录，无法获取账户信息"));
        return;
    }
    // The name sent is the one typed at sign-in, not the one shown.
    auto* worker = new account::BackendThread(session, account::Request::Refresh, username);
    connect(worker, &account::BackendThread::data, this, &AccountPage::showAccount);
    track(worker, {});
    refreshing = worker;
    worker->start();
}

void AccountPage::showAccount(const QVariantMap& record)
{
    if (closed)
        return;
    refreshing.clear();
    if (replyCode(record) != kAcceptedCode) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), record.value(QStringLiteral("msg")).toString());
        return;
    }
    ui.label_user->setText(record.value(QStringLiteral("username")).toString());
    ui.label_4->setText(noticeHtml(record.value(QStringLiteral("tongzhi")).toString()));
}

void AccountPage::liuyan()
{
    const QString text = ui.lineEdit->text();
    if (text.isEmpty()) {
        showBox(QMessageBox::Critical, QStringLiteral("失败"), QStringLiteral("请在输入框中输入内容"));
        return;
    }
    // The box of the message under way is still to come.
    if (sending)
        return;
    // Without a session the message cannot arrive: it fails like a refusal.
    if (!session) {
        showFeedback(notSignedInRecord());
        return;
    }
    sentFeedback = text;
    auto* worker = new account::BackendThread(session, account::Request::Feedback, text);
    connect(worker, &account::BackendThread::data, this, &AccountPage::showFeedback);
    track(worker, {});
    sending = worker;
    worker->start();
}

void AccountPage::showFeedback(const QVariantMap& record)
{
    if (closed)
        return;
    sending.clear();
    // No connection and an undecodable reply fail like a refusal: the message did not arrive.
    if (replyCode(record) == kAcceptedCode) {
        // The message arrived: the line is free for the next one, unless the user has begun it meanwhile.
        if (ui.lineEdit->text() == sentFeedback)
            ui.lineEdit->clear();
        showBox(QMessageBox::Information, QStringLiteral("操作成功"), QStringLiteral("感谢您的反馈与建议"));
    } else {
        showBox(QMessageBox::Critical, QStringLiteral("操作失败"), QStringLiteral("您的留言失败，请重试"));
    }
}
