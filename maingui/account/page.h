// account/page (个人中心): the account page: the account refresh of the name and the notice, and feedback.
#pragma once

#include "maingui/page.h"

#include <QPointer>
#include <QThread>
#include <QVariantMap>

class AccountPage : public Page
{
    Q_OBJECT
public:
    AccountPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers);

    // The account refresh: asks the service for the name typed at sign-in; the name and the notice are filled when
    // the reply comes. A press while one is under way starts no second request.
    void refresh();
    // liuyan (留言): sends the feedback line.
    void liuyan();
    // Opens the settings dialog (设置) over the window.
    void openSettings();

    // The refresh and the feedback request under way, if any.
    QPointer<QThread> refreshing;
    QPointer<QThread> sending;

private:
    void showAccount(const QVariantMap& record);
    void showFeedback(const QVariantMap& record);

    // The feedback under way, as sent.
    QString sentFeedback;
};
