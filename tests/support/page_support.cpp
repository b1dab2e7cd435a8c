// page_support: what the main window's page tests share: a signed-in window, widgets by object name, a rewriting
// server and gates for held answers.
#include "support/page_support.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocumentFragment>

namespace {

// What a window keeps between runs (drafts, history, the check's cache) goes into a folder of the test's own,
// unless the test chose one: never into the user's.
void keepDataApart()
{
    static QTemporaryDir folder;
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
}

} // namespace

QString plainOfRich(const QString& html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

QString markedText(QTextEdit* edit)
{
    QString out;
    bool inMark = false;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (block != edit->document()->begin()) {
            if (inMark)
                out += QLatin1Char(']');
            inMark = false;
            out += QLatin1Char('\n');
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const bool mark = it.fragment().charFormat().background().style() != Qt::NoBrush;
            if (mark != inMark)
                out += mark ? QLatin1Char('[') : QLatin1Char(']');
            inMark = mark;
            out += it.fragment().text();
        }
    }
    return inMark ? out + QLatin1Char(']') : out;
}

std::unique_ptr<Myui> signedInWindow()
{
    keepDataApart();
    auto win = std::make_unique<Myui>();
    // An account of its own: the drafts one window kept are never another's start.
    win->signIn(uniqueName(QStringLiteral("page-user-")), std::make_shared<Data>(), {});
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
