// ycd/page (原创度检测): the originality page: a text checked segment by segment, one table row per segment.
#include "maingui/ycd/page.h"

#include "ui_main_interface.h"

#include "function/text_util.h"
#include "maingui/file_dialog.h"
#include "maingui/text_layers.h"
#include "maingui/ycd/sources_view.h"
#include "maingui/ycd/loop.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kSegmentColumnWidth = 550;
constexpr double kPercent = 100.0;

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
    "<html><head/><body><p><span style=\" font-size:8pt; color:#aa0000;\">%1</span></p></body></html>");
const QString kReferenceOnly = QStringLiteral("结果仅供参考!");
const QString kProgressNote = QStringLiteral("检测中 %1/%2");
const QString kReachedNote = QStringLiteral("已检测 %1/%2 段，");
const QString kNotCheckedNote = QStringLiteral("%1段未能检测，");
const QString kFromCacheNote = QStringLiteral("%1段来自缓存，");
const QString kCacheProblemNote = QStringLiteral("缓存不可用，");
const QString kCacheProblemTip = QStringLiteral("检测缓存不可用，本次检测未使用缓存：%1");
const QString kUnknownOriginality = QStringLiteral("未知");
const QString kRefusedTitle = QStringLiteral("提示");
const QString kRefusedText
    = QStringLiteral("搜索引擎连续拒绝了%1段的检测请求（要求安全验证或没有返回结果），检测已停止，其余段落未检测。\n"
                     "请稍等一段时间后再检测，或在“个人中心”页的“设置”中填写已登录搜索引擎的Cookie后重新检测。");
// A row that could not be checked is shown apart from the scores.
const QColor kNotCheckedColour(128, 128, 128);
const QString kCheckedTip = QStringLiteral("双击段落原创度或右键查看搜索来源");
const QString kCachedTip = QStringLiteral("结果来自缓存，双击段落原创度或右键查看搜索来源");
const QString kSourcesAction = QStringLiteral("查看搜索来源");
const QString kSourcesTitle = QStringLiteral("搜索来源");
const QString kExportTitle = QStringLiteral("导出报告");
const QString kHtmlFilter = QStringLiteral("网页报告 (*.html)");
const QString kCsvFilter = QStringLiteral("表格文件 (*.csv)");
const QString kReportName = QStringLiteral("原创度检测报告_%1");
const QString kReportDateFormat = QStringLiteral("yyyyMMdd_HHmmss");
// The record a score item holds for the row's sources.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kSourcesDialogWidth = 520;
const QString kReplaceText = QStringLiteral("“%1”已存在，是否替换？");
// The clicked row's segment in the text: drawn over it, so that the text keeps its font and its undo.
const QString kSegmentLayer = QStringLiteral("ycd_segment");
const QColor kSegmentColour(0xaa, 0x00, 0x00);
const QColor kSegmentBackground(255, 226, 226);

// The hits of a row as a list of links; titles and links are the web's, so they are escaped, and only web
// addresses become links.
QString sourcesHtml(const QList<ycd_test::Source>& sources)
{
    if (sources.isEmpty())
        return QStringLiteral("搜索结果中没有相关网页");
    QString html = QStringLiteral("<ol>");
    for (const ycd_test::Source& source : sources) {
        const QString title = source.title.isEmpty() ? QStringLiteral("（无标题）") : htmlEscape(source.title);
        if (ycd_test::isWebAddress(source.url)) {
            html += QStringLiteral("<li><a href=\"%1\">%2</a><br/><span style=\" color:#808080;\">%1</span></li>")
                        .arg(htmlEscape(source.url), title);
        } else {
            html += QStringLiteral("<li>%1</li>").arg(title);
        }
    }
    return html + QStringLiteral("</ol>");
}

QLabel* dialogLabel(QWidget* parent, const QString& name, const QString& text, Qt::TextFormat format)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

// Links from a results page open in the browser, and only web addresses: a page may link anything.
void openSourceLink(const QString& link)
{
    if (ycd_test::isWebAddress(link))
        QDesktopServices::openUrl(QUrl(link));
}

} // namespace

YcdPage::YcdPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel)
    : Page(ui, window, workers)
    , loop(std::make_unique<YcdLoop>(*this, ui, std::move(channel)))
    , sources(std::make_unique<YcdSourcesView>(*this, ui))
{
    ui.textEdit_5->setHtml(kCheckDocument);
    connect(ui.pushButton_38, &QPushButton::clicked, this, &YcdPage::daochu);
    QTableWidget* table = ui.tableWidget_2;
    // A score cannot be edited, so a double click on one shows its sources; the segments stay editable.
    connect(table, &QTableWidget::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == 1)
            showSources(index.row());
    });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::customContextMenuRequested, this, &YcdPage::showContextMenu);
}

YcdPage::~YcdPage() = default;

void YcdPage::jiance()
{
    ycd_test::flag = true;
    const QString text = ui.textEdit_5->toPlainText();
    setUpTable();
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

    loop->newCheck();
    startCheck(text, pieceLength, ui.checkBox->isChecked() ? cache : std::shared_ptr<ycd_cache::SegmentCache>());
}

void YcdPage::setUpTable()
{
    QTableWidget* table = ui.tableWidget_2;
    table->setColumnCount(2);
    table->setColumnWidth(0, kSegmentColumnWidth);
    table->setHorizontalHeaderLabels({ QStringLiteral("文本内容"), QStringLiteral("段落原创度") });
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void YcdPage::loadCheck(const ycd_report::Report& check)
{
    if (checking || loop->running()) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("检测尚未完成，请在检测完成后载入"));
        return;
    }
    // Through a cursor, as one edit: the text keeps the box's font, as the rewrite's undo does.
    QTextCursor cursor(ui.textEdit_5->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(check.text);
    ui.textEdit_5->setTextCursor(cursor);
    setUpTable();
    ui.tableWidget_2->setRowCount(0);
    report = check;
    // Each row and the figure shown as the check's own records showed them; nothing is searched.
    for (int i = 0; i < check.rows.size(); ++i) {
        const ycd_report::Row& row = check.rows.at(i);
        if (!row.reached)
            continue;
        const QString segment = check.segments.value(i);
        if (row.result.checked())
            addRow(i + 1, segment, QString::asprintf("%.2f%%", *row.result.score * kPercent),
                ycd_test::progressRecord(i + 1, segment, row.result));
        else
            addRow(i + 1, segment, ycd_test::kNotCheckedMsg,
                ycd_test::notCheckedRecord(i + 1, segment, row.result.reason));
    }
    loop->newCheck();
    showDone({ { QStringLiteral("msg"), ycd_test::kDoneMsg }, { QStringLiteral("data"), check.originality.value_or(0) },
        { ycd_test::kUnknownKey, !check.originality }, { ycd_test::kNotCheckedKey, check.notChecked },
        { ycd_test::kFromCacheKey, check.fromCache }, { ycd_test::kReachedKey, check.reachedRows() } });
    // Said when the check ran; loading it back asks nothing of the search engine.
    report.refused = check.refused;
    lastReport = report;
}

void YcdPage::checkAgain(const QString& text, std::optional<int> pieceLength,
    QList<QPair<QString, ycd_test::SegmentResult>> known, QDateTime knownAt, std::optional<int> upTo)
{
    startCheck(text, pieceLength, cache, std::move(known), std::move(knownAt), upTo);
}

void YcdPage::restoreCheck(const std::optional<ycd_report::Report>& check)
{
    lastReport = check;
    if (check)
        report = *check;
}

ycd_sources::BackendThread* YcdPage::newComparison(const QString& text, const QStringList& addresses)
{
    auto* worker = new ycd_sources::BackendThread(
        text, addresses, ui.checkBox->isChecked() ? cache : std::shared_ptr<ycd_cache::SegmentCache>());
    const ycd_test::StopToken stopping = worker->stopToken();
    track(
        worker, [stopping] { *stopping = true; }, false);
    return worker;
}

void YcdPage::keepComparison(const QString& text, const ycd_report::SourceComparison& compared)
{
    if (lastReport && lastReport->text == text)
        lastReport->sources = compared;
}

ycd_rewrite::BackendThread* YcdPage::newRewrite(const QString& aitd, const QStringList& sentences)
{
    auto* worker = new ycd_rewrite::BackendThread(session, aitd, sentences);
    const ycd_rewrite::StopToken stopping = worker->stopToken();
    track(worker, [stopping] { *stopping = true; });
    return worker;
}

bool YcdPage::ask(const QString& title, const QString& text) const
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, window);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    // The button pressed, whatever closed the box after it.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void YcdPage::startCheck(const QString& text, std::optional<int> pieceLength,
    std::shared_ptr<ycd_cache::SegmentCache> usedCache, QList<QPair<QString, ycd_test::SegmentResult>> known,
    QDateTime knownAt, std::optional<int> upTo)
{
    // Two checks would write into the same table: the older one stops and its records are ignored.
    if (checkToken)
        *checkToken = true;
    report = ycd_report::Report::start(text, pieceLength, QDateTime::currentDateTime());
    checking = true;
    // The last figure belongs to another text: until this check ends the note says how far it has got.
    ui.label_44->setText(kOriginalityCaption);
    ui.label_46->clear();
    ui.label_45->setToolTip(QString());
    showProgress();
    auto* worker = new ycd_test::BackendThread(text, pieceLength, std::move(usedCache));
    worker->keepBeforehand(std::move(known), std::move(knownAt));
    worker->checkUpTo(upTo);
    connect(worker, &ycd_test::BackendThread::data, this, &YcdPage::handleJc);
    const ycd_test::StopToken token = worker->stopToken();
    track(
        worker, [token] { *token = true; }, false);
    backend2 = worker;
    currentCheck = worker;
    checkToken = token;
    emit checkStarted();
    worker->start();
}

void YcdPage::handleJc(const QVariantMap& record)
{
    // Only the newest check reaches the page.
    if (closed || (sender() && sender() != currentCheck))
        return;
    const QString msg = record.value(QStringLiteral("msg")).toString();
    if (msg == ycd_test::kProgressMsg || msg == ycd_test::kNotCheckedMsg) {
        const QVariantList data = record.value(QStringLiteral("data")).toList();
        constexpr int kRowFields = 3;
        if (data.size() != kRowFields || data.at(0).toInt() < 1)
            return;
        const int row = data.at(0).toInt();
        const bool checked = msg == ycd_test::kProgressMsg;
        const QString shown = checked ? QString::asprintf("%.2f%%", data.at(2).toDouble() * kPercent) : msg;
        addRow(row, data.at(1).toString(), shown, record);
        if (row <= report.rows.size()) {
            ycd_report::Row& kept = report.rows[row - 1];
            kept.reached = true;
            if (checked) {
                kept.result.score = data.at(2).toDouble();
                kept.result.sources = ycd_test::sourcesFromVariant(record.value(ycd_test::kSourcesKey));
                kept.result.terms = record.value(ycd_test::kTermsKey).toStringList();
                kept.result.cached = record.value(ycd_test::kCachedKey).toBool();
            } else {
                kept.result = ycd_test::SegmentResult::notChecked(data.at(2).toString());
            }
        }
        if (checking)
            showProgress();
    } else if (msg == ycd_test::kDoneMsg) {
        showDone(record);
        if (!report.segments.isEmpty())
            emit toHistory(history::checkEntry(report));
    }
}

void YcdPage::addRow(int row, const QString& segment, const QString& shown, const QVariantMap& record)
{
    QTableWidget* table = ui.tableWidget_2;
    table->setRowCount(row);
    auto* segmentItem = new QTableWidgetItem(segment);
    auto* scoreItem = new QTableWidgetItem(shown);
    scoreItem->setFlags(scoreItem->flags() & ~Qt::ItemIsEditable);
    scoreItem->setData(kRecordRole, record);
    QString tip;
    if (record.value(QStringLiteral("msg")) == ycd_test::kNotCheckedMsg) {
        scoreItem->setForeground(kNotCheckedColour);
        tip = record.value(QStringLiteral("data")).toList().value(2).toString();
    } else {
        tip = record.value(ycd_test::kCachedKey).toBool() ? kCachedTip : kCheckedTip;
    }
    segmentItem->setToolTip(tip);
    scoreItem->setToolTip(tip);
    table->setItem(row - 1, 0, segmentItem);
    table->setItem(row - 1, 1, scoreItem);
    // The scroll range follows the rows only once laid out, which the view would otherwise do later.
    table->doItemsLayout();
    table->verticalScrollBar()->setValue(row + 1);
}

void YcdPage::showProgress()
{
    ui.label_45->setText(kOriginalityNote.arg(kProgressNote.arg(report.reachedRows()).arg(report.segments.size())));
}

void YcdPage::showDone(const QVariantMap& record)
{
    const double originality = record.value(QStringLiteral("data")).toDouble();
    const bool unknown = record.value(ycd_test::kUnknownKey).toBool();
    const int notChecked = record.value(ycd_test::kNotCheckedKey).toInt();
    const int fromCache = record.value(ycd_test::kFromCacheKey).toInt();
    const QString cacheProblem = record.value(ycd_test::kCacheProblemKey).toString();
    ui.label_44->setText(kOriginalityCaption);
    ui.label_46->setText(
        kOriginalityTemplate.arg(unknown ? kUnknownOriginality : QString::asprintf("%.1f%%", originality),
            unknown || originality > ycd_report::kLowBand ? QString() : kLowOriginalityColour));
    QString note;
    // A stopped check's figure is the mean of what it reached: the note says how much that was.
    const int segments = int(report.segments.size());
    const int reached = record.value(ycd_test::kReachedKey, segments).toInt();
    if (reached < segments)
        note += kReachedNote.arg(reached).arg(segments);
    if (!cacheProblem.isEmpty())
        note += kCacheProblemNote;
    if (fromCache > 0)
        note += kFromCacheNote.arg(fromCache);
    if (notChecked > 0)
        note += kNotCheckedNote.arg(notChecked);
    note += kReferenceOnly;
    ui.label_45->setText(kOriginalityNote.arg(htmlEscape(note)));
    // The label is narrow: the whole note, and why the cache was not used, stand in its tip.
    ui.label_45->setToolTip(
        cacheProblem.isEmpty() ? note : note + QLatin1Char('\n') + kCacheProblemTip.arg(cacheProblem));

    checking = false;
    report.originality = unknown ? std::nullopt : std::optional<double>(originality);
    report.notChecked = notChecked;
    report.fromCache = fromCache;
    report.refused = record.value(ycd_test::kRefusedKey).toBool();
    if (!report.segments.isEmpty())
        lastReport = report;
    if (report.refused)
        showBox(QMessageBox::Warning, kRefusedTitle, kRefusedText.arg(ycd_test::kRefusalsInARow));
    emit checkEnded(record);
}

void YcdPage::showContextMenu(const QPoint& at)
{
    QTableWidget* table = ui.tableWidget_2;
    const int row = table->indexAt(at).row();
    if (row < 0 || !table->item(row, 1))
        return;
    auto* menu = new QMenu(table);
    menu->setObjectName(QStringLiteral("ycdRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(kSourcesAction), &QAction::triggered, this, [this, row] { showSources(row); });
    menu->popup(table->viewport()->mapToGlobal(at));
}

void YcdPage::showSources(int row)
{
    QTableWidget* table = ui.tableWidget_2;
    const QTableWidgetItem* segmentItem = table->item(row, 0);
    const QTableWidgetItem* scoreItem = table->item(row, 1);
    if (!segmentItem || !scoreItem)
        return;
    const QVariantMap record = scoreItem->data(kRecordRole).toMap();
    const bool checked = record.value(QStringLiteral("msg")) == ycd_test::kProgressMsg;

    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("ycdSourcesDialog"));
    dialog->setWindowTitle(kSourcesTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(kSourcesDialogWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(dialogLabel(dialog, QStringLiteral("segmentLabel"),
        QStringLiteral("第%1段：%2").arg(row + 1).arg(segmentItem->text()), Qt::PlainText));
    QString result;
    if (checked) {
        result = QStringLiteral("段落原创度：%1").arg(scoreItem->text());
        if (record.value(ycd_test::kCachedKey).toBool())
            result += QStringLiteral("（结果来自缓存）");
    } else {
        result = QStringLiteral("未能检测：%1").arg(record.value(QStringLiteral("data")).toList().value(2).toString());
    }
    layout->addWidget(dialogLabel(dialog, QStringLiteral("resultLabel"), result, Qt::PlainText));
    if (checked) {
        const QStringList terms = record.value(ycd_test::kTermsKey).toStringList();
        if (!terms.isEmpty()) {
            layout->addWidget(dialogLabel(dialog, QStringLiteral("termsLabel"),
                QStringLiteral("标红词：%1").arg(terms.join(QStringLiteral("、"))), Qt::PlainText));
        }
        QLabel* links = dialogLabel(dialog, QStringLiteral("sourcesLabel"),
            sourcesHtml(ycd_test::sourcesFromVariant(record.value(ycd_test::kSourcesKey))), Qt::RichText);
        links->setOpenExternalLinks(false);
        connect(links, &QLabel::linkActivated, dialog, &openSourceLink);
        layout->addWidget(links);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Window-modal without a loop of its own: the check goes on showing its rows behind it.
    dialog->open();
}

void YcdPage::daochu()
{
    if (checking) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("检测尚未完成，请在检测完成后导出报告"));
        return;
    }
    if (!lastReport) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请先进行原创度检测，再导出报告"));
        return;
    }
    // The folder of the last report, else the documents folder, else the home folder: the program's own folder is
    // no place for a report.
    QString folder = reportFolder;
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString name = kReportName.arg(lastReport->checkedAt.toString(kReportDateFormat)) + QStringLiteral(".html");
    QString filter = kHtmlFilter;
    QString path
        = chooseSaveFile(window, kExportTitle, QDir(folder).filePath(name), { kHtmlFilter, kCsvFilter }, &filter);
    if (path.isEmpty())
        return;
    // The file type chosen in the dialog decides the format; a name without its suffix gets it.
    const ycd_report::Format format = filter == kCsvFilter ? ycd_report::Format::Csv : ycd_report::Format::Html;
    const QString suffix = format == ycd_report::Format::Csv ? QStringLiteral(".csv") : QStringLiteral(".html");
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) {
        path += suffix;
        // The dialog asked about the name as typed, not about this one.
        if (QFileInfo::exists(path) && (!ask(kExportTitle, kReplaceText.arg(QDir::toNativeSeparators(path))) || closed))
            return;
    }
    reportFolder = QFileInfo(path).absolutePath();
    auto* writer = new ycd_report::BackendThread(*lastReport, format, path);
    connect(writer, &ycd_report::BackendThread::data, this, &YcdPage::reportWritten);
    track(writer, {}, false);
    exporting = writer;
    writer->start();
}

void YcdPage::reportWritten(const QVariantMap& record)
{
    if (closed)
        return;
    const QString path = QDir::toNativeSeparators(record.value(ycd_report::kPathKey).toString());
    if (record.contains(ycd_report::kErrorKey)) {
        showBox(QMessageBox::Critical, QStringLiteral("导出失败"),
            QStringLiteral("报告未能保存到“%1”：%2").arg(path, record.value(ycd_report::kErrorKey).toString()));
        return;
    }
    showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("报告已保存：%1").arg(path));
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
    QTextEdit::ExtraSelection highlight
        = text_layers::span(ui.textEdit_5, at, at + int(segment.size()), kSegmentBackground);
    highlight.format.setForeground(kSegmentColour);
    text_layers::set(ui.textEdit_5, kSegmentLayer, { highlight });
}

void YcdPage::clear2()
{
    ui.textEdit_5->clear();
}

void YcdPage::tingzhi2()
{
    ycd_test::flag = false;
    loop->stop();
}

void YcdPage::close()
{
    Page::close();
    currentCheck.clear();
    loop->close();
    sources->close();
}
