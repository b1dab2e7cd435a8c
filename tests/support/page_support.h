// page_support: what the main window's page tests share: a signed-in window, widgets by object name, a rewriting
// server and gates for held answers (with the scratch files and the service's answers they use).
#pragma once

#include "maingui/main_gui.h"
#include "support/gate.h"
#include "support/scratch_files.h"
#include "support/sound_service.h"
#include "support/test_server.h"

#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QString>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include <memory>

// How long a page test waits for a worker: generous, for slow and sanitized builds; a passing test never waits
// this long.
constexpr int kWaitMs = 30000;

// A window as the sign-in leaves it: a user name and a service session of its own, the name one no other window of
// the run signs in with.
std::unique_ptr<Myui> signedInWindow();

// The widget of that object name under `win`; a warning when there is none.
template <typename T = QWidget> T* widget(QWidget& win, const QString& name)
{
    T* found = win.findChild<T*>(name);
    if (!found)
        qWarning("no widget %s", qPrintable(name));
    return found;
}

// What a rich-text fragment reads as.
QString plainOfRich(const QString& html);

// A text edit's plain text with each run of characters that a rewrite's change marks cover in brackets.
QString markedText(QTextEdit* edit);

// A test server that the settings point at, answering every request with rewrittenReply.
std::unique_ptr<TestServer> rewritingServer();

// The busy labels of that object name standing on a page of `win`.
QList<QLabel*> busyLabelsOn(Myui& win, const char* page, const QString& name);

// Gates that the server's handlers hold on to. openAll lets every held answer go, so that a failed test leaves
// no handler waiting.
// Links a page asks the desktop to open, once set as the handler of their schemes (QDesktopServices::setUrlHandler
// with the slot "open").
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class Gates
{
public:
    std::shared_ptr<Gate> add();
    void openAll();

private:
    QList<std::shared_ptr<Gate>> gates;
};
