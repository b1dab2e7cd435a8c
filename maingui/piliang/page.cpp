// piliang/page (批量): the batch page: a set of .txt files rewritten into an output folder, with a log and progress.
#include "maingui/piliang/page.h"

#include "ui_main_interface.h"

#include "function/file_choice.h"
#include "maingui/file_dialog.h"
#include "maingui/file_drop.h"
#include "maingui/piliang/journal.h"
#include "maingui/piliang/sources.h"
#include "maingui/piliang/time_left.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include <utility>

namespace {

const QString kDoneLine = QStringLiteral("    |  转换完成\n");
const QString kRefusedLine = QStringLiteral("    |  失败：状态码%1\n");
const QString kFailedLine = QStringLiteral("    |  失败：%1\n");
const QString kDoneBeforeLine = QStringLiteral("    |  已完成（上次）\n");
// A notice is no file's: it is said under the journal's name.
const QString kNoticeLine = QStringLiteral("    |  %1\n");
// The log of a start that waits for a stopped run to finish its file.
const QString kStoppingLine = QStringLiteral("正在停止…");
constexpr int kSeparatorLength = 80;
constexpr int kFullProgress = 100;

bool hasUrls(const QMimeData* mime)
{
    return mime && mime->hasUrls() && !mime->urls().isEmpty();
}

} // namespace

PiliangPage::PiliangPage(Ui_MainWindow& ui, QWidget* window, WorkerRegistry& workers, std::function<QString()> channel)
    : Page(ui, window, workers)
    , channel(std::move(channel))
{
    const QIcon folder(QStringLiteral("imgs/wenjianjia.png"));
    ui.pushButton_16->setIcon(folder);
    ui.pushButton_17->setIcon(folder);
    // "清空" under the log has no handler of its own: it empties the log.
    connect(ui.pushButton_27, &QPushButton::clicked, ui.textBrowser, &QTextBrowser::clear);
    connect(ui.pushButton_42, &QPushButton::clicked, this, &PiliangPage::chongshi);
    // A drop lands on the widget under the pointer, or the nearest one above it that takes drops: the page, and the
    // widgets of it that take text drops (which take dropped text as before).
    ui.page_2->setAcceptDrops(true);
    ui.page_2->installEventFilter(this);
    const QList<QWidget*> children = ui.page_2->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

void PiliangPage::y_directory()
{
    y_list_data.clear();
    ui.lineEdit_5->clear();
    const QStringList files
        = chooseFiles(window, QStringLiteral("多文件选择"), sourceFolder, QStringLiteral("文本文件 (*.txt)"));
    if (!files.isEmpty())
        sourceFolder = QFileInfo(files.first()).absolutePath();
    select(files);
}

void PiliangPage::select(const QStringList& files)
{
    y_list_data = files;
    ui.lineEdit_5->setText(y_list_data.join(QString()));
    // The run-on paths show only their end in the field; the tip names each chosen file, in the order of the run.
    ui.lineEdit_5->setToolTip(fileListTip(y_list_data));
}

void PiliangPage::n_directiry()
{
    ui.lineEdit_6->clear();
    const QString folder = chooseFolder(window, QStringLiteral("选择文件夹"), outputFolder);
    if (!folder.isEmpty())
        outputFolder = folder;
    ui.lineEdit_6->setText(folder);
}

void PiliangPage::plzh()
{
    if (ui.lineEdit_5->text().isEmpty() || ui.lineEdit_6->text().isEmpty() || y_list_data.isEmpty()) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("请先选择转换文件和输出文件夹"));
        return;
    }
    start(piliang::RunKind::Fresh);
}

void PiliangPage::chongshi()
{
    start(piliang::RunKind::RetryFailed);
}

void PiliangPage::start(piliang::RunKind kind)
{
    setStartable(false);
    const QString aitd = channel();
    const QString n_dir = ui.lineEdit_6->text();
    const QStringList files = y_list_data;

    // A stopped run still finishing its file may write where this one will: this one then starts once it has ended.
    // What the journal says is looked at then, once the stopped run has written its last.
    const bool waits = batchRuns.start([this, kind, aitd, files, n_dir] { return makeRun(kind, aitd, files, n_dir); });
    if (waits)
        ui.textBrowser->setPlainText(kStoppingLine);
}

piliang::BackendThread* PiliangPage::makeRun(
    piliang::RunKind kind, const QString& aitd, const QStringList& files, const QString& n_dir)
{
    const auto giveUp = [this]() -> piliang::BackendThread* {
        if (ui.textBrowser->toPlainText() == kStoppingLine)
            ui.textBrowser->clear();
        setStartable(true);
        return nullptr;
    };
    if (closed)
        return giveUp();
    // Before anything is asked: a folder another run writes into takes no run of this one.
    if (!n_dir.isEmpty() && piliang::outputFolderInUse(n_dir)) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), piliang::kFolderInUse);
        return giveUp();
    }
    // An empty field names no folder: it would be the working folder.
    const piliang::JournalRead journal = n_dir.isEmpty() ? piliang::JournalRead() : piliang::readJournal(n_dir);
    const QString mismatch = journal.usable() ? piliang::journalMismatch(journal.journal, files, n_dir) : QString();
    if (kind == piliang::RunKind::RetryFailed && !mismatch.isEmpty()) {
        showBox(QMessageBox::Information, QStringLiteral("提示"), piliang::kJournalNotThisRetry.arg(mismatch));
        return giveUp();
    }
    if (kind == piliang::RunKind::RetryFailed && journal.failedCount() == 0) {
        showBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("没有需要重试的失败文件"));
        return giveUp();
    }
    // A journal that is not this run's is not asked about. The run is sent to go on, which, finding the journal not
    // its own, runs afresh and says why in its log.
    if (kind == piliang::RunKind::Fresh && journal.unfinished() && !mismatch.isEmpty()) {
        kind = piliang::RunKind::Resume;
    } else if (kind == piliang::RunKind::Fresh && journal.unfinished()) {
        const std::optional<piliang::RunKind> answer
            = askResume(journal.count(piliang::FileState::Converted), int(journal.journal.files.size()));
        if (!answer || closed)
            return giveUp();
        kind = *answer;
    }

    ui.textBrowser->clear();
    ui.label_84->clear();
    fileTimes.clear();
    fileClock.start();
    estimating = true;
    convertedFiles = 0;
    failedFiles = 0;
    failuresKept = true;
    auto* worker = new piliang::BackendThread(session, aitd, files, n_dir, kind);
    connect(worker, &piliang::BackendThread::data, this, &PiliangPage::piliangzhuanhuan);
    const piliang::StopToken token = worker->stopToken();
    track(worker, [token] { *token = true; });
    backend = worker;
    return worker;
}

std::optional<piliang::RunKind> PiliangPage::askResume(int converted, int total) const
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
        QStringLiteral("检测到未完成的批量任务（已完成 %1/%2），是否继续？").arg(converted).arg(total),
        QMessageBox::NoButton, window);
    box.setTextFormat(Qt::PlainText);
    QPushButton* resume = box.addButton(QStringLiteral("继续"), QMessageBox::AcceptRole);
    QPushButton* afresh = box.addButton(QStringLiteral("重新开始"), QMessageBox::DestructiveRole);
    // Closing the box starts nothing; a box closes only through a button of its own, here one never shown.
    QPushButton* none = box.addButton(QMessageBox::Cancel);
    none->hide();
    box.setEscapeButton(none);
    box.setDefaultButton(resume);
    box.exec();
    if (box.clickedButton() == resume)
        return piliang::RunKind::Resume;
    if (box.clickedButton() == afresh)
        return piliang::RunKind::Fresh;
    return std::nullopt;
}

void PiliangPage::setStartable(bool startable)
{
    ui.pushButton_14->setEnabled(startable);
    ui.pushButton_42->setEnabled(startable);
}

void PiliangPage::tingzhi()
{
    piliang::flag = false;
    batchRuns.stop();
    setStartable(true);
    endTimeLeft();
}

void PiliangPage::piliangzhuanhuan(const QVariantMap& record)
{
    // Only the latest run reaches the page; a stopped one may still be finishing its file.
    if (closed || (sender() && sender() != batchRuns.current()))
        return;
    QTextBrowser* log = ui.textBrowser;
    // Plain text, whatever a file name holds; every append is a paragraph of its own.
    const auto append = [log](const QString& text) {
        QTextCursor cursor(log->document());
        cursor.movePosition(QTextCursor::End);
        if (!log->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(text);
    };
    const QString title = record.value(QStringLiteral("title")).toString();
    const int code = record.value(QStringLiteral("code")).toInt();
    switch (code) {
    case kAcceptedCode:
        append(title + kDoneLine);
        ++convertedFiles;
        break;
    case piliang::kCompletionCode:
        setStartable(true);
        endTimeLeft();
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("批量转换完成！"), tally());
        ui.progressBar->setValue(kFullProgress);
        break;
    case piliang::kStopCode:
        setStartable(true);
        endTimeLeft();
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("已停止！"));
        break;
    case piliang::kAbortCode:
        // The output folder cannot take files, or would replace the sources: the run ended, and says why.
        setStartable(true);
        endTimeLeft();
        showBox(QMessageBox::Critical, QStringLiteral("错误"), record.value(QStringLiteral("msg")).toString());
        break;
    case piliang::kNoticeCode:
        // Of the run, not of a file: the counter and the progress stay as they are.
        append(piliang::kJournalName + kNoticeLine.arg(record.value(QStringLiteral("msg")).toString()));
        append(QString(kSeparatorLength, QLatin1Char('-')));
        log->moveCursor(QTextCursor::End);
        return;
    case piliang::kDoneBeforeCode:
        append(title + kDoneBeforeLine);
        ++convertedFiles;
        break;
    case kClientFailureCode:
        // No service code to show: the line says what failed instead.
        append(title + kFailedLine.arg(record.value(QStringLiteral("msg")).toString()));
        countFailure(record);
        break;
    default:
        append(title + kRefusedLine.arg(code));
        countFailure(record);
        break;
    }
    append(QString(kSeparatorLength, QLatin1Char('-')));
    ui.label_43->setText(QString::number(record.value(QStringLiteral("file_num")).toInt()));
    log->moveCursor(QTextCursor::End);
    // Truncated toward zero: 99.99 reads 99.
    ui.progressBar->setValue(int(record.value(QStringLiteral("jindu")).toDouble()));
    if (code != piliang::kDoneBeforeCode)
        showTimeLeft(record);
}

void PiliangPage::countFailure(const QVariantMap& record)
{
    ++failedFiles;
    failuresKept = failuresKept && record.value(piliang::kKeptKey).toBool();
}

QString PiliangPage::tally() const
{
    QString line = QStringLiteral("成功 %1 个，失败 %2 个").arg(convertedFiles).arg(failedFiles);
    // Said only when it holds for every failed file; a line of the log tells of a source that could not be kept.
    if (failedFiles > 0 && failuresKept)
        line += QStringLiteral("，原文已保存到“%1”").arg(piliang::kFailureFolder);
    return line;
}

void PiliangPage::showTimeLeft(const QVariantMap& record)
{
    if (!estimating)
        return;
    // A file's time is the time since the one before it came: what the run takes a file, writing and all.
    fileTimes.append(fileClock.restart());
    const int done = record.value(QStringLiteral("file_num")).toInt();
    const double progress = record.value(QStringLiteral("jindu")).toDouble();
    // Every file moves the progress by the same step, files done before included.
    const int total = progress > 0 ? qRound(done * double(kFullProgress) / progress) : done;
    const std::optional<qint64> left = piliang::timeLeftMs(fileTimes, total - done);
    ui.label_84->setText(left ? piliang::timeLeftText(*left) : QString());
}

void PiliangPage::endTimeLeft()
{
    estimating = false;
    ui.label_84->clear();
}

bool PiliangPage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!hasUrls(drag->mimeData()))
            break;
        acceptAsCopy(drag);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!hasUrls(drop->mimeData()))
            break;
        acceptAsCopy(drop);
        takeDropped(drop->mimeData()->urls());
        return true;
    }
    default:
        break;
    }
    return Page::eventFilter(watched, event);
}

void PiliangPage::takeDropped(const QList<QUrl>& urls)
{
    QStringList paths;
    int skipped = 0;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            ++skipped;
    }
    const piliang::DroppedSources dropped = piliang::droppedSources(paths);
    skipped += dropped.skipped;
    if (!dropped.files.isEmpty()) {
        select(dropped.files);
    }
    QString message;
    if (dropped.files.isEmpty())
        message = skipped > 0 ? QStringLiteral("没有可以转换的 .txt 文件，已跳过 %1 个其他文件").arg(skipped)
                              : QStringLiteral("没有可以转换的 .txt 文件");
    else if (skipped > 0)
        message = QStringLiteral("已添加 %1 个 .txt 文件，跳过 %2 个其他文件").arg(dropped.files.size()).arg(skipped);
    if (message.isEmpty())
        return;
    // After the drop has been answered: the program the files came from waits for that answer.
    QTimer::singleShot(0, this, [this, message] {
        if (!closed)
            showBox(QMessageBox::Information, QStringLiteral("提示"), message);
    });
}

void PiliangPage::close()
{
    Page::close();
    batchRuns.stop();
}
