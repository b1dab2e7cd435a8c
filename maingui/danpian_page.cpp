// danpian_page (单篇): the single-article page: a text rewritten through the service, shown beside its source.
#include "maingui/danpian_page.h"

#include "ui_main_interface.h"

#include "function/text_util.h"
#include "maingui/danpian.h"

#include <utility>

namespace {

// Over the convert button, which it keeps from being clicked.
const QRect kBusyGeometry(385, 290, 105, 42);

// Initial document of both text edits: typed text starts with these paragraph margins.
const QString kRewriteDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\"-qt-paragraph-type:empty; margin-top:10px; margin-bottom:15px; margin-left:7px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px; background-color:#ffffff;\"><br /></p></body></html>");

const QString kSourceCountTemplate = QStringLiteral("<html><head/><body><p align=\"right\"><span style=\" "
                                                    "font-weight:600; color:#616161;\">%1</span></p></body></html>");
const QString kResultCountTemplate = QStringLiteral("<html><head/><body><p align=\"left\"><span style=\" "
                                                    "font-weight:600; color:#616161;\">%1</span></p></body></html>");

} // namespace

DanpianPage::DanpianPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel)
    : Page(ui, window, workers)
    , channel(std::move(channel))
    , busy(ui.page_3, kBusyGeometry, QStringLiteral("label_23"))
{
    ui.textEdit->setHtml(kRewriteDocument);
    ui.textEdit_6->setHtml(kRewriteDocument);
    ui.textEdit->setPlaceholderText(QStringLiteral("请输入内容："));
    // The strip of missing words shows only while a rewrite has lost some.
    ui.label_83->hide();
}

void DanpianPage::dpzh()
{
    const QString content = ui.textEdit->toPlainText();
    const QString aitd = channel();
    ui.label_25->setText(kSourceCountTemplate.arg(codePointLength(content)));

    auto* worker = new danpian::BackendThread(session, aitd, content);
    // Each request keeps its own busy label, so an overlapping one started from the keyboard removes only its own.
    busy.show(worker);
    connect(worker, &danpian::BackendThread::data, this, &DanpianPage::danpianzhuanhuan);
    track(worker, {});
    backend2 = worker;
    worker->start();
}

void DanpianPage::danpianzhuanhuan(const QVariantMap& record)
{
    const QObject* worker = sender();
    if (closed || (worker && !busy.has(worker)))
        return;
    const int code = record.value(QStringLiteral("code")).toInt();
    if (code == kAcceptedCode) {
        const QString content = record.value(QStringLiteral("content")).toString();
        ui.textEdit_6->setPlainText(content);
        ui.label_38->setText(kResultCountTemplate.arg(codePointLength(content)));
    } else {
        // The client's own failures have no service code to show.
        const QString title
            = code == kClientFailureCode ? QStringLiteral("失败") : QStringLiteral("失败") + QString::number(code);
        showBox(QMessageBox::Warning, title, record.value(QStringLiteral("msg")).toString());
    }
    if (worker)
        busy.remove(worker);
}

void DanpianPage::dpclear()
{
    ui.textEdit->clear();
    ui.textEdit_6->clear();
}

void DanpianPage::close()
{
    Page::close();
    busy.clear();
}
