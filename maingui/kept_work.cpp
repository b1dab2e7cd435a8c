// kept_work (草稿与历史记录): what the single-article, creation and originality pages keep of their work: the texts
// of their boxes as drafts of the signed-in account, and their results in its history, with a "历史记录" button on
// each page that opens the one history dialog.
#include "maingui/kept_work.h"

#include "ui_main_interface.h"

#include "maingui/czms/page.h"
#include "maingui/danpian/page.h"
#include "maingui/history_dialog.h"
#include "maingui/main_gui.h"
#include "maingui/ycd/page.h"

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <initializer_list>

namespace {

const QString kTitle = QStringLiteral("提示");
const QString kHistoryText = QStringLiteral("历史记录");
const QString kDraftNotRestored = QStringLiteral("上次的草稿未能恢复：%1");
const QString kDraftNotSaved = QStringLiteral("草稿未能保存：%1。输入的内容仍在页面中。");
const QString kHistoryUnavailable = QStringLiteral("%1。各功能照常使用，只是结果不记入历史。");

// In free space of each page, beside the buttons of the same kind: under 保护词, right of the busy label over
// 一键创作, under the text to check left of the split choice.
const QRect kDanpianButton(388, 415, 101, 23);
const QRect kCzmsButton(760, 50, 81, 31);
const QRect kYcdButton(80, 258, 75, 23);

void putText(QWidget* box, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setText(text);
        line->end(false);
        return;
    }
    auto* edit = qobject_cast<QTextEdit*>(box);
    if (!edit)
        return;
    // Through a cursor, as one edit: the text takes the format of the box's first paragraph (its font and margins),
    // as typed text does.
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
}

QString textOf(const QWidget* box)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    if (const auto* edit = qobject_cast<const QTextEdit*>(box))
        return edit->toPlainText();
    return {};
}

} // namespace

KeptWork::KeptWork(Ui_MainWindow& ui, Myui& window, DanpianPage& single, CzmsPage& creation, YcdPage& check)
    : ui(ui)
    , window(window)
    , single(single)
    , creation(creation)
    , check(check)
{
    pages = {
        { QStringLiteral("danpian"), ui.page_3, { ui.textEdit, ui.textEdit_6 }, {} },
        { QStringLiteral("czms"), ui.page_8, { ui.lineEdit_9, ui.textEdit_4 }, {} },
        { QStringLiteral("ycd"), ui.page_9, { ui.textEdit_5 }, {} },
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto changed = [this, i] {
            if (!restoring && !closed)
                drafts.change(pages[i].page, textsOf(pages[i]));
        };
        for (QWidget* box : pages[i].boxes) {
            if (auto* line = qobject_cast<QLineEdit*>(box))
                connect(line, &QLineEdit::textChanged, this, changed);
            else if (auto* edit = qobject_cast<QTextEdit*>(box))
                connect(edit, &QTextEdit::textChanged, this, changed);
        }
    }
    // "清空" and "清空文本" empty their boxes first (the window's handlers come first), then the draft goes.
    connect(ui.pushButton_32, &QPushButton::clicked, this, [this] { drafts.clear(pages[0].page); });
    connect(ui.pushButton_20, &QPushButton::clicked, this, [this] { drafts.clear(pages[2].page); });
    connect(ui.stackedWidget, &QStackedWidget::currentChanged, this, &KeptWork::tellProblems);
    window.installEventFilter(this);

    for (Page* page : std::initializer_list<Page*> { &single, &creation, &check })
        connect(page, &Page::toHistory, &history, &history::Store::add);
    connect(&history, &history::Store::problem, this,
        [this](const QString& reason) { tellOnce(historyProblemSaid, kHistoryUnavailable.arg(reason)); });
    connect(&drafts, &drafts::Store::writeFailed, this,
        [this](const QString& reason) { tellOnce(draftProblemSaid, kDraftNotSaved.arg(reason)); });

    for (QPushButton* button : { addHistoryButton(ui.page_3, kDanpianButton, ui.pushButton_41),
             addHistoryButton(ui.page_8, kCzmsButton, ui.pushButton_41),
             addHistoryButton(ui.page_9, kYcdButton, ui.pushButton_38) })
        connect(button, &QPushButton::clicked, this, &KeptWork::showHistory);
}

KeptWork::~KeptWork()
{
    close();
}

QPushButton* KeptWork::addHistoryButton(QWidget* page, const QRect& geometry, const QPushButton* lookOf)
{
    auto* button = new QPushButton(kHistoryText, page);
    button->setObjectName(QStringLiteral("historyButton_") + page->objectName());
    button->setGeometry(geometry);
    button->setStyleSheet(lookOf->styleSheet());
    button->setToolTip(QStringLiteral("查看、搜索和载入以前的转换、创作和检测结果"));
    button->show();
    return button;
}

drafts::Texts KeptWork::textsOf(const Boxes& page) const
{
    drafts::Texts texts;
    for (const QWidget* box : page.boxes)
        texts.insert(box->objectName(), textOf(box));
    return texts;
}

void KeptWork::signIn(const QString& account)
{
    drafts.signIn(account);
    history.signIn(account);
    for (Boxes& page : pages)
        restore(page);
    tellProblems();
}

void KeptWork::restore(Boxes& page)
{
    const drafts::Loaded loaded = drafts.load(page.page);
    page.problem = loaded.problem;
    if (loaded.texts.isEmpty())
        return;
    restoring = true;
    for (QWidget* box : page.boxes) {
        const auto kept = loaded.texts.constFind(box->objectName());
        if (kept != loaded.texts.cend())
            putText(box, *kept);
    }
    restoring = false;
}

bool KeptWork::eventFilter(QObject* watched, QEvent* event)
{
    // After the show, so that the box stands over the window.
    if (watched == &window && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, &KeptWork::tellProblems, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void KeptWork::tellProblems()
{
    // Said on the page whose draft it was, once it is shown, so that the box stands over what it concerns.
    if (!window.isVisible())
        return;
    for (Boxes& page : pages) {
        if (page.problem.isEmpty() || ui.stackedWidget->currentWidget() != page.shownOn)
            continue;
        warn(kDraftNotRestored.arg(std::exchange(page.problem, QString())));
    }
}

void KeptWork::tellOnce(bool& said, const QString& text)
{
    if (said || closed)
        return;
    said = true;
    warn(text);
}

void KeptWork::warn(const QString& text) const
{
    QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, &window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void KeptWork::close()
{
    if (closed)
        return;
    closed = true;
    if (dialog)
        dialog->close();
    drafts.flush();
}

HistoryDialog* KeptWork::historyDialog() const
{
    return dialog;
}

void KeptWork::showHistory()
{
    if (closed)
        return;
    if (dialog) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog = new HistoryDialog(history, &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &HistoryDialog::loadRequested, this, &KeptWork::load);
    // Window-modal without a loop of its own: the pages' workers go on showing their results behind it.
    dialog->open();
}

void KeptWork::load(const history::Entry& entry)
{
    switch (entry.tool) {
    case history::Tool::Danpian:
        window.danpian();
        single.loadRewrite(entry.source, entry.result);
        break;
    case history::Tool::Czms:
        window.czms();
        creation.loadCreation(entry.source, entry.result);
        break;
    case history::Tool::Ycd:
        window.ycdjc();
        check.loadCheck(entry.check ? *entry.check : ycd_report::Report::start(entry.source, std::nullopt, entry.time));
        break;
    }
}
