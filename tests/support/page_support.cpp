// page_support: what the main window's page tests share: a signed-in window, widgets by object name, the
// rewriting service's stand-in answer, gates for held answers and files as they lie on disk.
#include "support/page_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
#ifdef Q_OS_WIN
const QByteArray kPlatformLineEnd = "\r\n";
#else
const QByteArray kPlatformLineEnd = "\n";
#endif
} // namespace

std::unique_ptr<Myui> signedInWindow()
{
    auto win = std::make_unique<Myui>();
    win->username = QStringLiteral("page-user");
    win->session = std::make_shared<Data>();
    return win;
}

ScriptedReply rewrittenReply(const RecordedRequest& request)
{
    const QJsonObject reply { { "code", 200 }, { "content", kRewritePrefix + request.formValue("content") } };
    return ScriptedReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

std::unique_ptr<TestServer> rewritingServer()
{
    auto server = std::make_unique<TestServer>();
    server->applyToEnvironment();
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

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray onDisk(const QString& text)
{
    return text.toUtf8().replace("\n", kPlatformLineEnd);
}
