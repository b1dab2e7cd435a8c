// danpian/page (单篇): the single-article page: a text rewritten through the service, shown beside its source with
// what the rewrite changed marked, the share it changed and the protected words it lost.
#include "maingui/danpian/page.h"

#include "ui_main_interface.h"

#include "function/protected_terms.h"
#include "function/text_diff.h"
#include "function/text_util.h"
#include "maingui/change_marks.h"
#include "maingui/danpian/danpian.h"
#include "maingui/danpian/file.h"
#include "maingui/file_drop.h"
#include "maingui/history.h"
#include "maingui/danpian/protected_terms_dialog.h"

#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <climits>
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

// The count, and its colour: the grey of the page, red beyond what "/5000" beside it names (the text is still sent
// whole; the service says what it takes).
const QString kSourceCountTemplate = QStringLiteral("<html><head/><body><p align=\"right\"><span style=\" "
                                                    "font-weight:600; color:%2;\">%1</span></p></body></html>");
const QString kCountColour = QStringLiteral("#616161");
const QString kOverLimitColour = QStringLiteral("#ff0000");
const QString kResultCountTemplate = QStringLiteral("<html><head/><body><p align=\"left\"><span style=\" "
                                                    "font-weight:600; color:#616161;\">%1</span></p></body></html>");

const QString kMissingPrefix = QStringLiteral("改写后缺少：");
const QString kMissingSeparator = QStringLiteral("、");

bool isConvertKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Files of this machine only; anything else dragged in (text, a link) is the text edit's own business.
QStringList droppedPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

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

    connect(ui.checkBox_2, &QCheckBox::toggled, this, &DanpianPage::showChanges);
    // The count follows the source as it is typed, pasted, loaded or emptied.
    connect(ui.textEdit, &QTextEdit::textChanged, this, [this] { countSource(this->ui.textEdit->toPlainText()); });
    connect(ui.pushButton_41, &QPushButton::clicked, this, &DanpianPage::editProtectedTerms);
    // A text edit takes a dropped file as its path; the page takes it as the file's text.
    ui.page_3->setAcceptDrops(true);
    const QList<QObject*> watched { ui.textEdit, ui.textEdit->viewport(), ui.textEdit_6->viewport(), ui.page_3 };
    for (QObject* object : watched)
        object->installEventFilter(this);
}

void DanpianPage::dpzh()
{
    const QString content = ui.textEdit->toPlainText();
    const QString aitd = channel();

    auto* worker = new danpian::BackendThread(session, aitd, content);
    // Each request keeps its own busy label, so an overlapping one started from the keyboard removes only its own.
    busy.show(worker);
    sentTexts[worker] = content;
    sentChannels[worker] = aitd;
    connect(worker, &danpian::BackendThread::data, this, &DanpianPage::danpianzhuanhuan);
    track(worker, {});
    backend2 = worker;
    worker->start();
}

void DanpianPage::countSource(const QString& text)
{
    const int count = codePointLength(text);
    ui.label_25->setText(
        kSourceCountTemplate.arg(count).arg(count > danpian::kTextLimit ? kOverLimitColour : kCountColour));
}

void DanpianPage::danpianzhuanhuan(const QVariantMap& record)
{
    const QObject* worker = sender();
    if (closed || (worker && !busy.has(worker)))
        return;
    // A record handed in directly, without its worker, is taken as made from the source box as it stands.
    QString source = ui.textEdit->toPlainText();
    const auto sent = sentTexts.find(worker);
    if (sent != sentTexts.end()) {
        source = sent->second;
        sentTexts.erase(sent);
    }
    QString aitd = channel();
    const auto sentOn = sentChannels.find(worker);
    if (sentOn != sentChannels.end()) {
        aitd = sentOn->second;
        sentChannels.erase(sentOn);
    }
    const int code = record.value(QStringLiteral("code")).toInt();
    if (code == kAcceptedCode) {
        const QString content = record.value(QStringLiteral("content")).toString();
        const int ratio = showRewrite(source, content);
        emit toHistory(history::rewriteEntry(aitd, source, ui.textEdit_6->toPlainText(), ratio));
    } else {
        // The client's own failures have no service code to show.
        const QString title
            = code == kClientFailureCode ? QStringLiteral("失败") : QStringLiteral("失败") + QString::number(code);
        showBox(QMessageBox::Warning, title, record.value(QStringLiteral("msg")).toString());
    }
    if (worker)
        busy.remove(worker);
}

int DanpianPage::showRewrite(const QString& source, const QString& content)
{
    ui.textEdit_6->setPlainText(content);
    ui.label_38->setText(kResultCountTemplate.arg(codePointLength(content)));
    shownSource = source;
    // Compared as the pane holds it, so that the marks fall on its characters (it makes a CR LF one).
    const QString shown = ui.textEdit_6->toPlainText();
    const TextChanges changes = diffRewrite(source, shown);
    const int ratio = changeRatio(changes);
    ui.label_82->setText(QStringLiteral("改动率 %1%").arg(ratio));
    if (ui.checkBox_2->isChecked())
        markChanges(changes);
    checkMissing(source, shown);
    return ratio;
}

void DanpianPage::loadRewrite(const QString& source, const QString& result)
{
    ui.textEdit->setPlainText(source);
    showRewrite(source, result);
}

void DanpianPage::dpclear()
{
    ui.textEdit->clear();
    ui.textEdit_6->clear();
    shownSource.reset();
    ui.label_82->clear();
    showMissing({});
}

void DanpianPage::showChanges()
{
    clearMarks();
    // Compared anew: the pane may have been edited since the rewrite came.
    if (shownSource && ui.checkBox_2->isChecked())
        markChanges(diffRewrite(*shownSource, ui.textEdit_6->toPlainText()));
}

void DanpianPage::markChanges(const TextChanges& changes)
{
    change_marks::mark(ui.textEdit_6, changes.changed);
}

void DanpianPage::clearMarks()
{
    change_marks::clear(ui.textEdit_6);
}

void DanpianPage::checkMissing(const QString& source, const QString& rewrite)
{
    showMissing(missingAfterRewrite(source, rewrite, protectedTerms(false).value_or(QStringList())));
}

void DanpianPage::showMissing(const QStringList& missing)
{
    QLabel* strip = ui.label_83;
    if (missing.isEmpty()) {
        strip->clear();
        strip->setToolTip(QString());
        strip->hide();
        return;
    }
    const QString full = kMissingPrefix + missing.join(kMissingSeparator);
    const QFontMetrics metrics(strip->font());
    const QRect room = strip->contentsRect();
    const auto fits = [&](const QString& text) {
        return metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX), Qt::TextWordWrap, text).height()
            <= room.height();
    };
    QString shown = full;
    if (!fits(full)) {
        // As many as fit, then how many there are; the tooltip has them all.
        shown = metrics.elidedText(full, Qt::ElideRight, room.width());
        for (int count = missing.size() - 1; count > 0; --count) {
            const QString text = kMissingPrefix + missing.mid(0, count).join(kMissingSeparator)
                + QStringLiteral("…等%1项").arg(missing.size());
            if (fits(text)) {
                shown = text;
                break;
            }
        }
    }
    strip->setText(shown);
    strip->setToolTip(Qt::convertFromPlainText(full, Qt::WhiteSpaceNormal));
    strip->show();
}

std::optional<QStringList> DanpianPage::protectedTerms(bool asked)
{
    if (terms)
        return terms;
    const TermsLoad load = loadProtectedTerms(protectedTermsPath());
    if (load.terms) {
        terms = load.terms;
        return terms;
    }
    if (asked || !termsProblemSaid) {
        termsProblemSaid = true;
        showBox(QMessageBox::Warning, QStringLiteral("提示"), load.problem + QStringLiteral("，保护词暂不可用"));
    }
    return std::nullopt;
}

void DanpianPage::editProtectedTerms()
{
    const std::optional<QStringList> current = protectedTerms(true);
    if (!current)
        return;
    ProtectedTermsDialog dialog(*current, window);
    if (dialog.exec() != QDialog::Accepted || closed)
        return;
    terms = dialog.terms();
    const QString problem = saveProtectedTerms(protectedTermsPath(), *terms);
    if (!problem.isEmpty())
        showBox(
            QMessageBox::Warning, QStringLiteral("提示"), problem + QStringLiteral("，新的保护词只在本次运行中有效"));
    if (shownSource)
        checkMissing(*shownSource, ui.textEdit_6->toPlainText());
}

void DanpianPage::loadDropped(const QStringList& paths)
{
    if (closed)
        return;
    const danpian::DroppedText dropped = danpian::loadDroppedFiles(paths);
    if (!dropped.text) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), dropped.problem);
        return;
    }
    ui.textEdit->setPlainText(*dropped.text);
}

bool DanpianPage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == ui.textEdit && isConvertKey(static_cast<QKeyEvent*>(event))) {
            // As the button does, through the window's own handler.
            ui.pushButton_15->click();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedPaths(drag->mimeData()).isEmpty())
            break;
        acceptAsCopy(drag);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedPaths(drop->mimeData());
        if (paths.isEmpty())
            break;
        acceptAsCopy(drop);
        // After the drop has returned: a box inside it would hold the program the file came from.
        QMetaObject::invokeMethod(
            this, [this, paths] { loadDropped(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        break;
    }
    return Page::eventFilter(watched, event);
}

void DanpianPage::close()
{
    Page::close();
    busy.clear();
    sentTexts.clear();
    sentChannels.clear();
}
