// piliang_page (批量): the batch page: a set of .txt files rewritten into an output folder, with a log and progress.
#include "maingui/piliang_page.h"

#include "ui_main_interface.h"

#include "function/file_choice.h"
#include "maingui/file_dialog.h"

#include <QFileDialog>
#include <QIcon>
#include <QTextCursor>

#include <utility>

namespace {

const QString kDoneLine = QStringLiteral("    |  转换完成\n");
const QString kRefusedLine = QStringLiteral("    |  失败：状态码%1\n");
const QString kFailedLine = QStringLiteral("    |  失败：%1\n");
// The log of a start that waits for a stopped run to finish its file.
const QString kStoppingLine = QStringLiteral("正在停止…");
constexpr int kSeparatorLength = 80;
constexpr int kFullProgress = 100;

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
}

void PiliangPage::y_directory()
{
    y_list_data.clear();
    ui.lineEdit_5->clear();
    y_list_data
        = chooseFiles(window, QStringLiteral("多文件选择"), QStringLiteral("/"), QStringLiteral("文本文件 (*.txt)"));
    ui.lineEdit_5->setText(y_list_data.join(QString()));
    // The run-on paths show only their end in the field; the tip names each chosen file, in the order of the run.
    ui.lineEdit_5->setToolTip(fileListTip(y_list_data));
}

void PiliangPage::n_directiry()
{
    ui.lineEdit_6->clear();
    ui.lineEdit_6->setText(
        QFileDialog::getExistingDirectory(window, QStringLiteral("选择文件夹"), QStringLiteral("/")));
}

void PiliangPage::plzh()
{
    if (ui.lineEdit_5->text().isEmpty() || ui.lineEdit_6->text().isEmpty() || y_list_data.isEmpty()) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("请先选择转换文件和输出文件夹"));
        return;
    }
    ui.pushButton_14->setEnabled(false);
    const QString aitd = channel();
    const QString n_dir = ui.lineEdit_6->text();
    const QStringList files = y_list_data;

    // A stopped run still finishing its file may write where this one will: this one then starts once it has ended.
    const bool waits = batchRuns.start([this, aitd, files, n_dir] {
        ui.textBrowser->clear();
        auto* worker = new piliang::BackendThread(session, aitd, files, n_dir);
        connect(worker, &piliang::BackendThread::data, this, &PiliangPage::piliangzhuanhuan);
        const piliang::StopToken token = worker->stopToken();
        track(worker, [token] { *token = true; });
        backend = worker;
        return worker;
    });
    if (waits)
        ui.textBrowser->setPlainText(kStoppingLine);
}

void PiliangPage::tingzhi()
{
    piliang::flag = false;
    batchRuns.stop();
    ui.pushButton_14->setEnabled(true);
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
        break;
    case piliang::kCompletionCode:
        ui.pushButton_14->setEnabled(true);
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("批量转换完成！"));
        ui.progressBar->setValue(kFullProgress);
        break;
    case piliang::kStopCode:
        ui.pushButton_14->setEnabled(true);
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("已停止！"));
        break;
    case piliang::kAbortCode:
        // The output folder cannot take files, or would replace the sources: the run ended, and says why.
        ui.pushButton_14->setEnabled(true);
        showBox(QMessageBox::Critical, QStringLiteral("错误"), record.value(QStringLiteral("msg")).toString());
        break;
    case kClientFailureCode:
        // No service code to show: the line says what failed instead.
        append(title + kFailedLine.arg(record.value(QStringLiteral("msg")).toString()));
        break;
    default:
        append(title + kRefusedLine.arg(code));
        break;
    }
    append(QString(kSeparatorLength, QLatin1Char('-')));
    ui.label_43->setText(QString::number(record.value(QStringLiteral("file_num")).toInt()));
    log->moveCursor(QTextCursor::End);
    // Truncated toward zero: 99.99 reads 99.
    ui.progressBar->setValue(int(record.value(QStringLiteral("jindu")).toDouble()));
}

void PiliangPage::close()
{
    Page::close();
    batchRuns.stop();
}
