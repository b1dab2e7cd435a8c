// page: what every page unit of the main window shares: the form, the signed-in session, the window's workers.
#pragma once

#include "function/get_data.h"
#include "maingui/history.h"

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class QThread;
class QWidget;
class Ui_MainWindow;
class WorkerRegistry;

// A page's state and handlers live in its own unit, derived from this; the window holds one of each and forwards
// its handlers to them.
class Page : public QObject
{
    Q_OBJECT
public:
    Page(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers);

    // The sign-in's hand-over: the name as typed and the session that every later request goes through.
    void signIn(const QString& username, DataPtr session);

    // The window is closing: no record reaches the page any more and its busy labels go. The window then stops
    // and waits for the workers through the registry.
    virtual void close();

signals:
    // A result the page showed, for the history.
    void toHistory(const history::Entry& entry);

protected:
    // A modal box over the window, holding `text` as plain text (reasons and file names are never markup), and
    // `informative` in a line of its own under it.
    void showBox(QMessageBox::Icon icon, const QString& title, const QString& text,
        const QString& informative = QString()) const;
    // Keeps a started worker for the close. `stop` asks it to end; a worker that talks to the service also has the
    // session's requests ended then.
    void track(QThread* worker, std::function<void()> stop, bool usesService = true);

    Ui_MainWindow& ui;
    QWidget* const window;
    QString username;
    DataPtr session;
    bool closed = false;

private:
    WorkerRegistry& workers;
};

// The notice bar's text: one paragraph with the service's notice in a red span.
QString noticeHtml(const QString& tongzhi);
