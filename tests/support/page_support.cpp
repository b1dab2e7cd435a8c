// page_support: what the main window's page tests share: a signed-in window, widgets by object name, a rewriting
// server and gates for held answers.
#include "support/page_support.h"

#include "maingui/change_marks.h"

#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QVector>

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
    const QString text = edit->toPlainText();
    // One position of the plain text for each of the document: a paragraph's end is its line feed.
    QVector<bool> marked(text.size(), false);
    for (const TextRun& run : change_marks::marked(edit)) {
        for (int at = run.position; at < run.position + run.length && at < text.size(); ++at)
            marked[at] = true;
    }
    QString out;
    bool inMark = false;
    for (int at = 0; at < text.size(); ++at) {
        // A line feed closes a run: a run over two paragraphs reads as one in each.
        const bool mark = marked[at] && text[at] != QLatin1Char('\n');
        if (mark != inMark)
            out += mark ? QLatin1Char('[') : QLatin1Char(']');
        inMark = mark;
        out += text[at];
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
