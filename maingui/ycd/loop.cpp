// ycd/loop (改写低分段): on the originality page, the sentences that hold a segment below the target rewritten
// through the service and the text checked again, up to three rounds; and those rounds undone.
#include "maingui/ycd/loop.h"

#include "ui_main_interface.h"

#include "maingui/change_marks.h"
#include "maingui/ycd/page.h"

#include <QPushButton>
#include <QTableWidgetItem>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("提示");
const QString kCheckUnderWay = QStringLiteral("检测尚未完成，请在检测完成后改写低分段");
const QString kNoCheck = QStringLiteral("请先进行原创度检测，再改写低分段");
const QString kTextChanged = QStringLiteral("文本在检测后已修改，请重新检测后再改写低分段");
const QString kNothingLow = QStringLiteral("没有原创度低于%1%的句子，无需改写");
const QString kAsk = QStringLiteral("将改写 %1 句，最多 %2 轮（每轮每句一次改写请求，最多共 %3 次），是否继续？");
const QString kKept = QStringLiteral("已改写的句子已保留，改写已停止。");
const QString kRefused = QStringLiteral("服务器拒绝改写（状态码%1）：%2\n");
const QString kRequestFailed = QStringLiteral("改写请求失败：%1\n");
const QString kStopped = QStringLiteral("改写已停止，已改写的句子已保留。");
const QString kNotChecked = QStringLiteral("重新检测时%1段未能检测，");
const QString kEditedWhileChecking
    = QStringLiteral("重新检测期间文本已修改，改写已停止，已改写的句子已保留，请重新检测后再改写低分段。");
const QString kNoneReplaced = QStringLiteral("本轮没有句子被替换，改写已停止。");
const QString kNothingChanged = QStringLiteral("本轮改写后的句子与原句相同，改写已停止。");
const QString kReached = QStringLiteral("改写完成：已没有原创度低于%1%的句子。");
const QString kRoundsUsed = QStringLiteral("已改写%1轮，仍有%2句原创度低于%3%，可修改后再次改写。");
const QString kLeftAlone = QStringLiteral("\n以下句子在改写期间被修改，未替换：");
const QString kAskUndo = QStringLiteral("撤销改写将丢弃改写后对文本所做的修改，是否继续？");
const QString kUndoWhileChecking = QStringLiteral("检测尚未完成，请在检测完成后撤销改写");
const QString kTally = QStringLiteral("原创度 %1 → %2（改写请求 %3 次，搜索 %4 次）");
const QString kUnknown = QStringLiteral("未知");

QString percent(const std::optional<double>& originality)
{
    return originality ? QString::asprintf("%.1f%%", *originality) : kUnknown;
}

// Where a position of the text stands after `removed` characters at `position` gave way to `added`; one inside the
// removed stretch comes to its start.
int moved(int at, int position, int removed, int added)
{
    if (at <= position)
        return at;
    if (at >= position + removed)
        return at + added - removed;
    return position;
}

// `runs` without what lies in any of `cut`.
QVector<TextRun> without(QVector<TextRun> runs, const QVector<TextRun>& cut)
{
    for (const TextRun& hole : cut) {
        QVector<TextRun> left;
        for (const TextRun& run : qAsConst(runs)) {
            const int end = run.position + run.length;
            const int holeEnd = hole.position + hole.length;
            if (holeEnd <= run.position || hole.position >= end) {
                left.append(run);
                continue;
            }
            if (hole.position > run.position)
                left.append({ run.position, std::min(end, hole.position) - run.position });
            if (holeEnd < end)
                left.append({ std::max(run.position, holeEnd), end - std::max(run.position, holeEnd) });
        }
        runs.clear();
        for (const TextRun& run : qAsConst(left)) {
            if (run.length > 0)
                runs.append(run);
        }
    }
    return runs;
}

} // namespace

YcdLoop::YcdLoop(YcdPage& page, Ui_MainWindow& ui, std::function<QString()> channel)
    : page(page)
    , ui(ui)
    , channel(std::move(channel))
{
    connect(ui.pushButton_39, &QPushButton::clicked, this, &YcdLoop::start);
    connect(ui.pushButton_40, &QPushButton::clicked, this, &YcdLoop::undo);
    connect(&page, &YcdPage::checkEnded, this, &YcdLoop::checked);
    connect(ui.textEdit_5->document(), &QTextDocument::contentsChange, this, &YcdLoop::textChanged);
    setButtons();
}

YcdLoop::~YcdLoop() = default;

QVector<TextRun> YcdLoop::lowSentences(const ycd_report::Report& checked) const
{
    QList<ycd_rewrite::ScoredSpan> scored;
    for (int i = 0; i < checked.segments.size() && i < checked.positions.size() && i < checked.rows.size(); ++i) {
        const ycd_report::Row& row = checked.rows.at(i);
        const TextRun span { checked.positions.at(i), int(checked.segments.at(i).size()) };
        scored.append({ span, row.reached ? row.result.score : std::nullopt });
    }
    return ycd_rewrite::lowSentences(ycd_rewrite::sentences(checked.text), scored, threshold);
}

void YcdLoop::start()
{
    if (active || closed)
        return;
    if (page.checkUnderWay()) {
        page.showBox(QMessageBox::Warning, kTitle, kCheckUnderWay);
        return;
    }
    if (!page.lastCheck()) {
        page.showBox(QMessageBox::Warning, kTitle, kNoCheck);
        return;
    }
    if (ui.textEdit_5->toPlainText() != page.lastCheck()->text) {
        page.showBox(QMessageBox::Warning, kTitle, kTextChanged);
        return;
    }
    threshold = ui.spinBox_2->value();
    const QVector<TextRun> low = lowSentences(*page.lastCheck());
    if (low.isEmpty()) {
        page.showBox(QMessageBox::Information, kTitle, kNothingLow.arg(threshold));
        return;
    }
    const int most = int(low.size()) * kMaxRounds;
    if (!page.ask(kTitle, kAsk.arg(low.size()).arg(kMaxRounds).arg(most)) || closed)
        return;
    // The box ran a loop of its own, in which the text or the check may have changed.
    if (page.checkUnderWay() || !page.lastCheck() || ui.textEdit_5->toPlainText() != page.lastCheck()->text)
        return;

    active = true;
    stopAsked = false;
    round = 0;
    before = page.lastCheck()->originality;
    requests = 0;
    maxRequests = most;
    searches = 0;
    leftAlone.clear();
    base = ui.textEdit_5->toPlainText();
    typed.clear();
    const ycd_report::Report& first = *page.lastCheck();
    const int reached = first.reachedRows();
    reachedEnd.reset();
    // A check's rows come in one run from the first, so what it reached ends with its last reached segment.
    if (reached < first.segments.size() && reached <= first.positions.size())
        reachedEnd = reached > 0 ? first.positions.at(reached - 1) + int(first.segments.at(reached - 1).size()) : 0;
    startRound(lowSentences(*page.lastCheck()));
}

void YcdLoop::startRound(const QVector<TextRun>& low)
{
    undoStack.push_back(snapshot());
    ++round;
    replaced = 0;
    unchanged = 0;
    failure.reset();
    trackedText = ui.textEdit_5->toPlainText();
    pending.clear();
    QStringList texts;
    for (const TextRun& run : low) {
        const QString original = trackedText.mid(run.position, run.length);
        pending.append({ run, original });
        texts << original;
    }
    setButtons();
    showTally();

    ycd_rewrite::BackendThread* worker = page.newRewrite(channel(), texts);
    connect(worker, &ycd_rewrite::BackendThread::data, this, &YcdLoop::rewritten);
    token = worker->stopToken();
    rewriting = worker;
    worker->start();
}

void YcdLoop::rewritten(const QVariantMap& record)
{
    if (closed || (sender() && sender() != rewriting))
        return;
    const QString msg = record.value(QStringLiteral("msg")).toString();
    const QVariantList data = record.value(QStringLiteral("data")).toList();
    if (msg == ycd_rewrite::kRewrittenMsg) {
        replace(data.value(0).toInt(), data.value(1).toString());
    } else if (msg == ycd_rewrite::kFailedMsg) {
        failure = qMakePair(data.value(1).toInt(), data.value(2).toString());
    } else if (msg == ycd_rewrite::kDoneMsg) {
        roundRewritten(record);
    }
}

void YcdLoop::replace(int index, const QString& text)
{
    if (index < 0 || index >= pending.size())
        return;
    Pending& sentence = pending[index];
    QTextDocument* document = ui.textEdit_5->document();
    const TextRun at = sentence.run;
    // Only over the sentence as it was sent: what the user typed there meanwhile stays.
    if (sentence.touched || trackedText.mid(at.position, at.length) != sentence.original) {
        sentence.touched = true;
        leftAlone << sentence.original;
        return;
    }
    sentence.touched = true;
    if (text == sentence.original) {
        ++unchanged;
        return;
    }
    QTextCursor cursor(document);
    cursor.setPosition(at.position);
    cursor.setPosition(at.position + at.length, QTextCursor::KeepAnchor);
    replacing = true;
    cursor.insertText(text);
    replacing = false;
    sentence.run = { at.position, int(text.size()) };
    // What the loop has changed so far, against the text it started from: a sentence rewritten again keeps the
    // marks of its earlier rounds.
    change_marks::clear(ui.textEdit_5);
    change_marks::mark(ui.textEdit_5, without(diffRewrite(base, ui.textEdit_5->toPlainText()).changed, typed));
    ++replaced;
}

void YcdLoop::textChanged(int position, int removed, int added)
{
    if (!active)
        return;
    const QString text = ui.textEdit_5->toPlainText();
    // A change of format alone (a font, a pasted colour) moves nothing.
    if (text == trackedText)
        return;
    trackedText = text;
    if (!replacing && !undoStack.empty())
        undoStack.back().editedDuring = true;
    if (reachedEnd && position < *reachedEnd)
        reachedEnd = std::max(position + added, *reachedEnd + added - removed);
    for (TextRun& run : typed) {
        const int end = moved(run.position + run.length, position, removed, added);
        run.position = moved(run.position, position, removed, added);
        run.length = end - run.position;
    }
    if (!replacing && added > 0)
        typed.append({ position, added });
    for (Pending& sentence : pending) {
        if (sentence.touched)
            continue;
        const int end = sentence.run.position + sentence.run.length;
        if (position >= end)
            continue;
        if (position + removed <= sentence.run.position)
            sentence.run.position += added - removed;
        else
            sentence.touched = true;
    }
}

void YcdLoop::roundRewritten(const QVariantMap& record)
{
    requests += record.value(ycd_rewrite::kSentKey).toInt();
    pending.clear();
    // A round that changed nothing is no round to undo; what the user edited meanwhile the round before would take
    // back.
    if (replaced == 0 && !undoStack.empty()) {
        const bool edited = undoStack.back().editedDuring;
        undoStack.pop_back();
        if (edited && !undoStack.empty())
            undoStack.back().editedDuring = true;
    }
    rewriting.clear();
    showTally();
    if (failure) {
        const QString reason = failure->first == kClientFailureCode ? kRequestFailed.arg(failure->second)
                                                                    : kRefused.arg(failure->first).arg(failure->second);
        finish(QMessageBox::Warning, reason + kKept);
        return;
    }
    if (stopAsked || record.value(ycd_rewrite::kStoppedKey).toBool()) {
        finish(QMessageBox::Warning, kStopped);
        return;
    }
    if (replaced == 0) {
        finish(QMessageBox::Warning, unchanged > 0 && leftAlone.isEmpty() ? kNothingChanged : kNoneReplaced);
        return;
    }
    // Checked as the first check was cut, as far as it reached, with the cache, which is given that check's results
    // first: only the segments that changed are searched.
    const ycd_report::Report& last = *page.lastCheck();
    QList<QPair<QString, ycd_test::SegmentResult>> known;
    for (int i = 0; i < last.rows.size() && i < last.segments.size(); ++i) {
        const ycd_report::Row& row = last.rows.at(i);
        if (row.reached && row.result.checked() && !row.result.cached)
            known.append({ last.segments.at(i), row.result });
    }
    checking = true;
    ycd_test::flag = true;
    // Dated as that check was: its results keep no longer than they would have in the cache.
    page.checkAgain(ui.textEdit_5->toPlainText(), last.pieceLength, known, last.checkedAt, reachedEnd);
}

void YcdLoop::checked(const QVariantMap& record)
{
    if (!checking || closed)
        return;
    checking = false;
    searches += record.value(ycd_test::kSearchedKey).toInt();
    showTally();
    const ycd_report::Report& last = *page.lastCheck();
    if (stopAsked) {
        finish(QMessageBox::Warning, kStopped);
        return;
    }
    if (last.notChecked > 0) {
        finish(QMessageBox::Warning, kNotChecked.arg(last.notChecked) + kKept);
        return;
    }
    if (ui.textEdit_5->toPlainText() != last.text) {
        finish(QMessageBox::Warning, kEditedWhileChecking);
        return;
    }
    QVector<TextRun> low = lowSentences(last);
    if (low.isEmpty()) {
        finish(QMessageBox::Information, kReached.arg(threshold));
        return;
    }
    // A round may find more low sentences than the first did; the loop sends no more than its question said.
    const int left = maxRequests - requests;
    if (round >= kMaxRounds || left <= 0) {
        finish(QMessageBox::Information, kRoundsUsed.arg(round).arg(low.size()).arg(threshold));
        return;
    }
    startRound(low.mid(0, left));
}

void YcdLoop::finish(QMessageBox::Icon icon, const QString& text)
{
    active = false;
    checking = false;
    pending.clear();
    leftText = ui.textEdit_5->toPlainText();
    setButtons();
    page.showBox(icon, kTitle, text + leftAloneNote());
}

QString YcdLoop::leftAloneNote() const
{
    QString note;
    if (leftAlone.isEmpty())
        return note;
    note = kLeftAlone;
    for (const QString& sentence : leftAlone)
        note += QStringLiteral("\n「%1」").arg(sentence);
    return note;
}

void YcdLoop::showTally()
{
    const std::optional<double> now = page.lastCheck() ? page.lastCheck()->originality : std::nullopt;
    setTally(kTally.arg(percent(before), percent(now)).arg(requests).arg(searches));
}

void YcdLoop::setTally(const QString& tally)
{
    ui.label_81->setText(tally);
    ui.label_81->setToolTip(tally);
}

void YcdLoop::newCheck()
{
    setTally(QString());
}

void YcdLoop::setButtons()
{
    ui.pushButton_19->setEnabled(!active);
    ui.pushButton_39->setEnabled(!active);
    ui.pushButton_40->setEnabled(!active && !undoStack.empty());
}

void YcdLoop::stop()
{
    if (!active)
        return;
    stopAsked = true;
    if (token)
        *token = true;
}

void YcdLoop::close()
{
    closed = true;
    if (token)
        *token = true;
    rewriting.clear();
}

YcdLoop::Snapshot YcdLoop::snapshot() const
{
    Snapshot s;
    s.text = ui.textEdit_5->toPlainText();
    s.marks = change_marks::marked(ui.textEdit_5);
    const QTableWidget* table = ui.tableWidget_2;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::unique_ptr<QTableWidgetItem>> row;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row.emplace_back(item ? item->clone() : nullptr);
        }
        s.rows.push_back(std::move(row));
    }
    s.caption = ui.label_44->text();
    s.originality = ui.label_46->text();
    s.note = ui.label_45->text();
    s.noteTip = ui.label_45->toolTip();
    s.tally = ui.label_81->text();
    s.lastReport = page.lastCheck();
    return s;
}

void YcdLoop::restore(const Snapshot& before)
{
    QTextDocument* document = ui.textEdit_5->document();
    // Through a cursor, as one edit: the text keeps its font, and the user can take the undo back in the text.
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.insertText(before.text);
    change_marks::clear(ui.textEdit_5);
    change_marks::mark(ui.textEdit_5, before.marks);
    QTableWidget* table = ui.tableWidget_2;
    table->setRowCount(0);
    table->setRowCount(int(before.rows.size()));
    for (size_t r = 0; r < before.rows.size(); ++r) {
        for (size_t c = 0; c < before.rows[r].size(); ++c) {
            if (before.rows[r][c])
                table->setItem(int(r), int(c), before.rows[r][c]->clone());
        }
    }
    ui.label_44->setText(before.caption);
    ui.label_46->setText(before.originality);
    ui.label_45->setText(before.note);
    ui.label_45->setToolTip(before.noteTip);
    // The line as it stood before the round: empty once the text is back to before the loop.
    setTally(before.tally);
    page.restoreCheck(before.lastReport);
}

void YcdLoop::undo()
{
    if (active || closed || undoStack.empty())
        return;
    if (page.checkUnderWay()) {
        page.showBox(QMessageBox::Warning, kTitle, kUndoWhileChecking);
        return;
    }
    // Edits made while the round ran, or since, go with the undo: the user is asked first.
    const bool edited = undoStack.back().editedDuring || ui.textEdit_5->toPlainText() != leftText;
    if (edited && !page.ask(kTitle, kAskUndo))
        return;
    if (closed || active || undoStack.empty())
        return;
    restore(undoStack.back());
    undoStack.pop_back();
    leftText = ui.textEdit_5->toPlainText();
    setButtons();
}
