// ycd/sources_view (来源比对): on the originality page, the pages of a check's hits held against its text.
#include "maingui/ycd/sources_view.h"

#include "ui_main_interface.h"

#include "function/text_util.h"
#include "maingui/text_layers.h"
#include "maingui/ycd/loop.h"
#include "maingui/ycd/page.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kPercent = 100.0;

// In the free space of the page: the button (beside 历史记录) and the tick left of the split choice, the figure right
// of the overall originality, under the clear button.
const QRect kButtonGeometry(2, 258, 75, 23);
const QRect kTickGeometry(20, 300, 135, 20);
const QRect kFigureGeometry(708, 274, 170, 18);
constexpr int kDialogWidth = 640;
constexpr int kDialogHeight = 420;

const QString kButtonText = QStringLiteral("来源比对");
const QString kTickText = QStringLiteral("检测后比对来源");
const QString kButtonTip
    = QStringLiteral("获取低于目标原创度的段落的搜索结果网页（每段最多3个，共最多30个），比对与本文重合的内容");
const QString kFigureTemplate = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:9pt; font-weight:600;%2\">与来源重合 %1</span></p></body></html>");
const QString kHighShareColour = QStringLiteral(" color:#aa0000;");
const QString kFigureTip = QStringLiteral("本文有%1字（不计空白和标点）与来源网页连续8字以上相同，占全文%2字的%3");
const QString kTitle = QStringLiteral("提示");
const QString kDialogTitle = QStringLiteral("来源比对");
const QString kFetching = QStringLiteral("正在获取来源网页（%1/%2）……");
const QString kDone
    = QStringLiteral("已比对%1个来源网页，与来源重合 %2（%3字）。选中网页即在文本中标出重合内容，双击在浏览器中打开。");
const QString kStopped = QStringLiteral("比对已停止，%1个来源网页未获取。");
const QString kNoCheck = QStringLiteral("请先进行原创度检测，再比对来源");
const QString kCheckUnderWay = QStringLiteral("检测尚未完成，请在检测完成后比对来源");
const QString kTextChanged = QStringLiteral("文本在检测后已修改，请重新检测后再比对来源");
const QString kNothingToCompare = QStringLiteral("没有低于目标原创度（%1%）且搜索结果中有网页的段落，无需比对来源");
const QString kUntitled = QStringLiteral("（无标题）");
// The shared passages of the selected pages; a light amber apart from a rewrite's green and the segment's red.
const QColor kMarkColour(255, 222, 150);
const QColor kNotReadColour(128, 128, 128);
// A figure at or above this share of the text is shown red, as a low originality is.
constexpr double kHighShare = 60.0;
constexpr int kUrlRole = Qt::UserRole;

} // namespace

YcdSourcesView::YcdSourcesView(YcdPage& page, Ui_MainWindow& ui)
    : page(page)
    , ui(ui)
{
    QWidget* host = ui.page_9;
    button = new QPushButton(kButtonText, host);
    button->setObjectName(QStringLiteral("pushButton_sources"));
    button->setGeometry(kButtonGeometry);
    button->setStyleSheet(ui.pushButton_38->styleSheet());
    button->setToolTip(kButtonTip);
    button->setEnabled(false);
    tick = new QCheckBox(kTickText, host);
    tick->setObjectName(QStringLiteral("checkBox_sources"));
    tick->setGeometry(kTickGeometry);
    tick->setChecked(false);
    figure = new QLabel(host);
    figure->setObjectName(QStringLiteral("label_sources"));
    figure->setGeometry(kFigureGeometry);
    figure->setTextFormat(Qt::RichText);
    connect(button, &QPushButton::clicked, this, [this] { start(true); });
    connect(&page, &YcdPage::checkStarted, this, &YcdSourcesView::checkStarted);
    connect(&page, &YcdPage::checkEnded, this, &YcdSourcesView::checkEnded);
    connect(ui.textEdit_5, &QTextEdit::textChanged, this, &YcdSourcesView::textChanged);
}

YcdSourcesView::~YcdSourcesView() = default;

void YcdSourcesView::checkStarted()
{
    // The pages belong to the check that found them: a new check ends the comparison and takes its marks away.
    if (token)
        *token = true;
    token.reset();
    comparing.clear();
    button->setEnabled(false);
    figure->clear();
    figure->setToolTip({});
    pages.clear();
    marked.clear();
    text_layers::clear(ui.textEdit_5, kMarksLayer);
    if (dialog)
        dialog->close();
}

void YcdSourcesView::checkEnded()
{
    // A check of another text (one loaded from the history comes without a start) makes the last figure stale.
    if (ui.textEdit_5->toPlainText() != comparedText)
        figure->clear();
    button->setEnabled(true);
    // A check the user stopped is not followed by fetching, nor one of the rewrite's rounds, whose next round
    // would end it.
    if (tick->isChecked() && ycd_test::flag && !page.rewriteLoop().running())
        start(false);
}

void YcdSourcesView::start(bool asked)
{
    if (closed)
        return;
    const auto say = [&](const QString& text) {
        if (asked)
            page.showBox(QMessageBox::Warning, kTitle, text);
    };
    if (page.checkUnderWay()) {
        say(kCheckUnderWay);
        return;
    }
    const std::optional<ycd_report::Report>& last = page.lastCheck();
    if (!last) {
        say(kNoCheck);
        return;
    }
    const QString text = ui.textEdit_5->toPlainText();
    if (text != last->text) {
        say(kTextChanged);
        return;
    }
    QList<ycd_test::SegmentResult> results;
    for (const ycd_report::Row& row : last->rows) {
        if (row.reached)
            results << row.result;
    }
    const int target = ui.spinBox_2->value();
    const QStringList addresses = ycd_sources::sourceAddresses(results, target);
    if (addresses.isEmpty()) {
        if (asked)
            page.showBox(QMessageBox::Information, kTitle, kNothingToCompare.arg(target));
        return;
    }

    if (token)
        *token = true;
    ycd_test::flag = true;
    comparedText = text;
    expected = addresses.size();
    pages.clear();
    marked.clear();
    text_layers::clear(ui.textEdit_5, kMarksLayer);
    figure->clear();
    auto* worker = page.newComparison(text, addresses);
    connect(worker, &ycd_sources::BackendThread::data, this, &YcdSourcesView::handle);
    const ycd_test::StopToken stop = worker->stopToken();
    token = stop;
    comparing = worker;
    showList();
    worker->start();
}

void YcdSourcesView::handle(const QVariantMap& record)
{
    // Only the newest comparison reaches the page.
    if (closed || (sender() && sender() != comparing))
        return;
    const QString msg = record.value(QStringLiteral("msg")).toString();
    if (msg == ycd_sources::kPageMsg) {
        pages << ycd_sources::SourcePage::fromVariant(record.value(ycd_sources::kPageKey));
        ycd_sources::sortByShare(pages);
        fillTable();
        status->setText(kFetching.arg(pages.size()).arg(expected));
        return;
    }
    if (msg != ycd_sources::kDoneMsg)
        return;
    text_overlap::Overlap all;
    all.shared = record.value(ycd_sources::kSharedKey).toInt();
    all.share = record.value(ycd_sources::kShareKey).toDouble();
    all.runs = ycd_sources::runsFromVariant(record.value(ycd_sources::kRunsKey));
    const bool stopped = record.value(ycd_sources::kStoppedKey).toBool();
    const double percent = all.share * kPercent;
    figure->setText(
        kFigureTemplate.arg(ycd_sources::shareText(all.share), percent >= kHighShare ? kHighShareColour : QString()));
    const int counted = text_overlap::CheckedText(comparedText).counted();
    figure->setToolTip(kFigureTip.arg(all.shared).arg(counted).arg(ycd_sources::shareText(all.share)));
    QString summary = kDone.arg(pages.size()).arg(ycd_sources::shareText(all.share)).arg(all.shared);
    if (stopped)
        summary = kStopped.arg(record.value(ycd_sources::kNotFetchedKey).toInt()) + summary;
    status->setText(summary);
    // The export takes the comparison with the check it belongs to.
    page.keepComparison(comparedText, ycd_report::SourceComparison { pages, all, stopped });
}

void YcdSourcesView::showList()
{
    if (!dialog) {
        dialog = new QDialog(ui.textEdit_5->window());
        dialog->setObjectName(QStringLiteral("ycdSourcePagesDialog"));
        dialog->setWindowTitle(kDialogTitle);
        dialog->resize(kDialogWidth, kDialogHeight);
        auto* layout = new QVBoxLayout(dialog);
        status = new QLabel(dialog);
        status->setObjectName(QStringLiteral("sourcesStatus"));
        status->setTextFormat(Qt::PlainText);
        status->setWordWrap(true);
        layout->addWidget(status);
        table = new QTableWidget(0, 4, dialog);
        table->setObjectName(QStringLiteral("tableWidget_sources"));
        table->setHorizontalHeaderLabels(
            { QStringLiteral("标题"), QStringLiteral("网站"), QStringLiteral("重合字数"), QStringLiteral("占比") });
        // The figures and the host as wide as they are, the title the rest: the share, read first, is never cut off.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        connect(table, &QTableWidget::itemSelectionChanged, this, &YcdSourcesView::markSelected);
        connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openPage(row); });
        layout->addWidget(table);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
    }
    fillTable();
    status->setText(kFetching.arg(0).arg(expected));
    // Beside the window, not over it: the marks it draws are read in the text.
    dialog->show();
    dialog->raise();
}

void YcdSourcesView::fillTable()
{
    if (!table)
        return;
    QStringList selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        selected << table->item(index.row(), 0)->data(kUrlRole).toString();
    const QSignalBlocker quiet(table);
    table->clearSelection();
    table->setRowCount(pages.size());
    for (int row = 0; row < pages.size(); ++row) {
        const ycd_sources::SourcePage& source = pages.at(row);
        const QStringList cells = { source.title.isEmpty() ? kUntitled : source.title, source.host,
            source.read() ? QString::number(source.overlap.shared) : QString(),
            source.read() ? ycd_sources::shareText(source.overlap.share) : source.reason };
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            item->setToolTip(source.read() ? source.url : source.url + QLatin1Char('\n') + source.reason);
            if (!source.read())
                item->setForeground(kNotReadColour);
            table->setItem(row, column, item);
        }
        table->item(row, 0)->setData(kUrlRole, source.url);
        if (selected.contains(source.url))
            table->selectRow(row);
    }
    markSelected();
}

void YcdSourcesView::markSelected()
{
    QList<text_overlap::Overlap> chosen;
    if (table) {
        for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
            if (index.row() < pages.size())
                chosen << pages.at(index.row()).overlap;
        }
    }
    // A passage shared with several of the chosen pages is drawn once.
    marked = text_overlap::CheckedText(comparedText).unite(chosen).runs;
    textChanged();
}

void YcdSourcesView::textChanged()
{
    QTextEdit* edit = ui.textEdit_5;
    // The marks stand for the compared text: once it is edited they mean nothing; the same text put in anew (a
    // segment highlighted) gets them again.
    if (marked.isEmpty() || edit->toPlainText() != comparedText) {
        if (!text_layers::get(edit, kMarksLayer).isEmpty())
            text_layers::clear(edit, kMarksLayer);
        return;
    }
    QList<QTextEdit::ExtraSelection> selections;
    for (const auto& [start, length] : text_overlap::utf16Ranges(comparedText, marked))
        selections << text_layers::span(edit, start, start + length, kMarkColour);
    text_layers::set(edit, kMarksLayer, selections);
}

void YcdSourcesView::openPage(int row)
{
    // A page's address comes from the web: only web addresses are opened.
    if (row >= 0 && row < pages.size() && ycd_test::isWebAddress(pages.at(row).url))
        QDesktopServices::openUrl(QUrl(pages.at(row).url));
}

void YcdSourcesView::close()
{
    closed = true;
    comparing.clear();
    if (dialog)
        dialog->close();
}
