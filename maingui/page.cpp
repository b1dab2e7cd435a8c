// page: what every page unit of the main window shares: the form, the signed-in session, the window's workers.
#include "maingui/page.h"

#include "function/notice.h"
#include "function/worker_registry.h"

#include <QThread>

#include <utility>

namespace {

const QString kNoticeTemplate
    = QStringLiteral("<html><head/><body><p><span style=\" color:#ff0000;\">%1</span></p></body></html>");

} // namespace

Page::Page(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers)
    : ui(ui)
    , window(window)
    , workers(workers)
{ }

void Page::signIn(const QString& name, DataPtr signedIn)
{
    username = name;
    session = std::move(signedIn);
}

void Page::close()
{
    closed = true;
}

void Page::showBox(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& informative) const
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void Page::track(QThread* worker, std::function<void()> stop, bool usesService)
{
    DataPtr service = usesService ? session : DataPtr();
    workers.track(worker, [stop = std::move(stop), service] {
        if (stop)
            stop();
        // Ends the requests under way; a batch file whose request ends so lands in the failure folder.
        if (service)
            service->session.abort();
    });
}

QString noticeHtml(const QString& tongzhi)
{
    // Rebuilt from the markup a notice may hold, so that it can never make the label open a file or fetch anything.
    return kNoticeTemplate.arg(safeNotice(tongzhi));
}
