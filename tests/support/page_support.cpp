// page_support: what the main window's page tests share: a signed-in window, widgets by object name, a rewriting
// server and gates for held answers.
#include "support/page_support.h"

#include <QTextDocumentFragment>

QString plainOfRich(const QString& html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

std::unique_ptr<Myui> signedInWindow()
{
    auto win = std::make_unique<Myui>();
    win->signIn(QStringLiteral("page-user"), std::make_shared<Data>(), {});
    return win;
}

std::unique_ptr<TestServer> rewritingServer()
{
    auto server = freshServer();
    server->setHandler(rewrittenReply);
    return server;
}

QList<QLabel*> busyLabelsOn(Myui& win, const char* page, const QString& name)
{
    return widget<QWidget>(win, page)->findChildren<QLabel*>(name, Qt::FindDirectChildrenOnly);
}

std::shared_ptr<Gate> Gates::add()
{
    gates.append(std::make_shared<Gate>());
    return gates.last();
}

void Gates::openAll()
{
    for (const auto& gate : qAsConst(gates))
        gate->open();
    gates.clear();
}
