// ycd_page (原创度检测): the originality page: a text checked segment by segment, one table row per segment.
#include "maingui/ycd_page.h"

#include "ui_main_interface.h"

#include "function/text_util.h"

#include <QHeaderView>
#include <QScrollBar>

#include <optional>

namespace {

constexpr int kSegmentColumnWidth = 550;
constexpr double kPercent = 100.0;
// At or below this overall originality the figure turns red.
constexpr double kLowOriginality = 40.0;

// Initial document of the text edit.
const QString kCheckDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px;\"><br /></p></body></html>");
const QString kOriginalityCaption = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:11pt; font-weight:600;\">文章原创度:</span></p></body></html>");
const QString kOriginalityTemplate = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:11pt; font-weight:600;%2\">%1</span></p></body></html>");
const QString kLowOriginalityColour = QStringLiteral(" color:#aa0000;");
const QString kOriginalityNote = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:8pt; color:#aa0000;\">结果仅供参考!</span></p></body></html>");
const QString kHighlightDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0;"
    " text-indent:0px;\">%1<span style=\" font-size:11pt; color:#aa0000;\">%2</span>%3</p></body></html>");

// Plain text as a piece of a pre-wrap paragraph: the rich-text reader drops raw line feeds even
// there, so each becomes a line break and the plain text reads back the same.
QString paragraphPiece(const QString& text)
{
    return htmlEscape(text).replace(QLatin1Char('\n'), QStringLiteral("<br />"));
}

} // namespace

YcdPage::YcdPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers)
    : Page(ui, window, workers)
{
    ui.textEdit_5->setHtml(kCheckDocument);
}

void YcdPage::jiance()
{
    ycd_test::flag = true;
    const QString text = ui.textEdit_5->toPlainText();
    QTableWidget* table = ui.tableWidget_2;
    table->setColumnCount(2);
    table->setColumnWidth(0, kSegmentColumnWidth);
    table->setHorizontalHeaderLabels({ QStringLiteral("文本内容"), QStringLiteral("段落原创度") });
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    if (text.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请输入内容后检测"));
        return;
    }
    std::optional<int> pieceLength;
    if (!ui.radioButton_10->isChecked()) {
        pieceLength = ui.spinBox->value();
        // A text cannot be cut into pieces of no characters.
        if (*pieceLength < 1) {
            showBox(QMessageBox::Warning, QStringLiteral("提示"),
                QStringLiteral("字符拆分检测的字数不能为0，请设置1到99之间的字数"));
            return;
        }
    }

    // Two checks would write into the same table: the older one stops and its records are ignored.
    if (checkToken)
        *checkToken = true;
    auto* worker = new ycd_test::BackendThread(text, pieceLength);
    connect(worker, &ycd_test::BackendThread::data, this, &YcdPage::handleJc);
    const ycd_test::StopToken token = worker->stopToken();
    track(
        worker, [token] { *token = true; }, false);
    backend2 = worker;
    currentCheck = worker;
    checkToken = token;
    worker->start();
}

void YcdPage::handleJc(const QVariantMap& record)
{
    // Only the newest check reaches the page.
    if (closed || (sender() && sender() != currentCheck))
        return;
    const QString msg = record.value(QStringLiteral("msg")).toString();
    if (msg == ycd_test::kProgressMsg) {
        const QVariantList data = record.value(QStringLiteral("data")).toList();
        constexpr int kProgressFields = 3;
        if (data.size() != kProgressFields || data.at(0).toInt() < 1)
            return;
        const int row = data.at(0).toInt();
        const double score = data.at(2).toDouble();
        QTableWidget* table = ui.tableWidget_2;
        table->setRowCount(row);
        table->setItem(row - 1, 0, new QTableWidgetItem(data.at(1).toString()));
        table->setItem(row - 1, 1, new QTableWidgetItem(QString::asprintf("%.2f%%", score * kPercent)));
        // The scroll range follows the rows only once laid out, which the view would otherwise do later.
        table->doItemsLayout();
        table->verticalScrollBar()->setValue(row + 1);
    } else if (msg == ycd_test::kDoneMsg) {
        const double originality = record.value(QStringLiteral("data")).toDouble();
        ui.label_44->setText(kOriginalityCaption);
        ui.label_46->setText(kOriginalityTemplate.arg(QString::asprintf("%.1f%%", originality),
            originality > kLowOriginality ? QString() : kLowOriginalityColour));
        ui.label_45->setText(kOriginalityNote);
    }
}

void YcdPage::xianshi()
{
    QTableWidget* table = ui.tableWidget_2;
    const QTableWidgetItem* current = table->currentItem();
    if (!current)
        return;
    const QTableWidgetItem* segmentItem = table->item(current->row(), 0);
    if (!segmentItem)
        return;
    const QString segment = segmentItem->text();
    const QString text = ui.textEdit_5->toPlainText();
    const int at = text.indexOf(segment);
    if (at < 0)
        return;
    // Escaped piece by piece, so that the plain text of the edit stays exactly what it was.
    ui.textEdit_5->setHtml(kHighlightDocument.arg(
        paragraphPiece(text.left(at)), paragraphPiece(segment), paragraphPiece(text.mid(at + segment.size()))));
}

void YcdPage::clear2()
{
    ui.textEdit_5->clear();
}

void YcdPage::tingzhi2()
{
    ycd_test::flag = false;
}

void YcdPage::close()
{
    Page::close();
    currentCheck.clear();
}
