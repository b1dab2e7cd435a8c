// czms/page (创作模式): the creation page: a keyword turned into a rewritten article from the web search.
#include "maingui/czms/page.h"

#include "ui_main_interface.h"

#include "function/text_util.h"
#include "maingui/czms/czms.h"

namespace {

// Over the start button, which it keeps from being clicked.
const QRect kBusyGeometry(620, 40, 130, 41);

const QString kArticleTemplate = QStringLiteral(
    "<html><head/><body><p align=\"left\"><span style=\" font-size:12pt;\">%1</span></p></body></html>");
const QString kCreationFailed = QStringLiteral("创作失败,请重试......");

} // namespace

CzmsPage::CzmsPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers)
    : Page(ui, window, workers)
    , busy(ui.page_8, kBusyGeometry, QStringLiteral("label_cz"))
{
    // Enter in the keyword box is "一键创作" pressed.
    connect(ui.lineEdit_9, &QLineEdit::returnPressed, this, &CzmsPage::btn_czms);
}

void CzmsPage::btn_czms()
{
    const QString keyword = ui.lineEdit_9->text();
    if (keyword.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请在输入框中输入需要创作的关键词"));
        return;
    }
    ks_chuangzuo(keyword);
}

void CzmsPage::ks_chuangzuo(const QString& keyword)
{
    auto* worker = new czms::chuangzuo(session, keyword);
    busy.show(worker);
    keywords[worker] = keyword;
    connect(worker, &czms::chuangzuo::data, this, &CzmsPage::chuangzuomoshi);
    // The search session lives as long as the process: only a close during a creation run ends it.
    track(worker, [] { czms::session().abort(); });
    backend = worker;
    worker->start();
}

void CzmsPage::chuangzuomoshi(const QVariantMap& record)
{
    if (closed || (sender() && !busy.remove(sender())))
        return;
    // A record handed in directly, without its worker, is taken as made for the keyword as it stands.
    QString keyword = ui.lineEdit_9->text();
    const auto asked = keywords.find(sender());
    if (asked != keywords.end()) {
        keyword = asked->second;
        keywords.erase(asked);
    }
    if (record.value(QStringLiteral("code")).toInt() == kAcceptedCode) {
        const QString content = record.value(QStringLiteral("content")).toString();
        showArticle(content);
        emit toHistory(history::creationEntry(keyword, content));
    } else {
        ui.textEdit_4->setPlainText(kCreationFailed);
    }
}

void CzmsPage::showArticle(const QString& content)
{
    ui.textEdit_4->setHtml(kArticleTemplate.arg(htmlEscape(content)));
    ui.label_41->setText(QString::number(codePointLength(content)));
}

void CzmsPage::loadCreation(const QString& keyword, const QString& article)
{
    ui.lineEdit_9->setText(keyword);
    showArticle(article);
}

void CzmsPage::close()
{
    Page::close();
    busy.clear();
    keywords.clear();
}
