// Tests of the originality page's low-segment rewrite (改写低分段, 撤销改写), against the test HTTPS server standing
// in for both the service's rewrite and the web search.
#include "maingui/main_gui.h"

#include "maingui/ycd/cache.h"

#include "maingui/ycd/loop.h"
#include "maingui/ycd/page.h"
#include "maingui/ycd/ycd_test.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Three sentences; the first and the third hold a segment with 旧, which the fake search finds.
const QString kText = QStringLiteral("甲旧句子。乙好句子。丙旧旧句子。");
const QString kLow = QStringLiteral("旧");
// The most the loop may send: each low sentence once a round, three rounds.
const QString kAsk = QStringLiteral("将改写 %1 句，最多 3 轮（每轮每句一次改写请求，最多共 %2 次），是否继续？");
const QString kAskUndo = QStringLiteral("撤销改写将丢弃改写后对文本所做的修改，是否继续？");

QString wordOf(const RecordedRequest& request)
{
    return QUrl::fromPercentEncoding(request.queryValue("wd"));
}

// The search: a segment holding 旧 finds itself highlighted and scores 0; any other finds a word that shares none
// of its characters and scores 1.
ScriptedReply searchReply(const RecordedRequest& request)
{
    const QString segment = wordOf(request);
    const QString term = segment.contains(kLow) ? segment : QStringLiteral("无关词");
    return ScriptedReply::html("<html><body><div id=\"content_left\"><div><h3><a>标题</a></h3><p><em>"
        + term.toHtmlEscaped().toUtf8() + "</em></p></div></div></body></html>");
}

// The service's rewrite: the first 旧 of a sentence becomes 新.
ScriptedReply betterRewrite(const RecordedRequest& request)
{
    QString content = request.formValue("content");
    const int at = content.indexOf(kLow);
    if (at >= 0)
        content.replace(at, 1, QStringLiteral("新"));
    return ScriptedReply::json(
        QJsonDocument(QJsonObject { { "code", 200 }, { "content", content } }).toJson(QJsonDocument::Compact));
}

// A rewrite that changes a sentence but keeps what the search finds.
ScriptedReply uselessRewrite(const RecordedRequest& request)
{
    return ScriptedReply::json(QJsonDocument(
        QJsonObject { { "code", 200 }, { "content", QStringLiteral("改") + request.formValue("content") } })
                                   .toJson(QJsonDocument::Compact));
}

ScriptedReply refusal()
{
    return ScriptedReply::json(QJsonDocument(QJsonObject { { "code", 400 }, { "msg", QStringLiteral("余额不足") } })
                                   .toJson(QJsonDocument::Compact));
}

// Answers the question box with "是" (or "否"), every other box with OK.
class Answers
{
public:
    explicit Answers(bool yes = true)
        : answerer([yes](const SeenBox& seen) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && (seen.buttons & QMessageBox::Yes))
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        })
    { }
    const QList<SeenBox>& seen() const { return answerer.seen(); }

private:
    ModalAnswerer answerer;
};

// The rewrite that refuses the third sentence and rewrites the others.
ScriptedReply refusingTheThird(const RecordedRequest& request)
{
    return request.formValue("content").startsWith(QStringLiteral("丙")) ? refusal() : betterRewrite(request);
}

ScriptedReply sameRewrite(const RecordedRequest& request)
{
    return ScriptedReply::json(
        QJsonDocument(QJsonObject { { "code", 200 }, { "content", request.formValue("content") } })
            .toJson(QJsonDocument::Compact));
}

ScriptedReply refusedSearch(const RecordedRequest& request)
{
    ScriptedReply reply = searchReply(request);
    reply.status = 403;
    return reply;
}

} // namespace

Q_DECLARE_METATYPE(Handler)

class TestYcdLoop : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;
    std::unique_ptr<QTemporaryDir> dataHome;
    // Rewrite requests and searches go through these.
    std::function<ScriptedReply(const RecordedRequest&)> rewrite;
    std::function<ScriptedReply(const RecordedRequest&)> search;

    static QTextEdit* text(Myui& win) { return widget<QTextEdit>(win, "textEdit_5"); }
    static QPushButton* button(Myui& win, const char* name) { return widget<QPushButton>(win, name); }
    static YcdLoop& loop(Myui& win) { return win.ycdPage().rewriteLoop(); }

    static QStringList column(Myui& win, int c)
    {
        auto* table = widget<QTableWidget>(win, "tableWidget_2");
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
        return texts;
    }

    static QString originality(Myui& win) { return plainOfRich(widget<QLabel>(win, "label_46")->text()); }

    QStringList searched(int from = 0) const
    {
        QStringList words;
        const QList<RecordedRequest> requests = server->requests("/s");
        for (int i = from; i < requests.size(); ++i)
            words << wordOf(requests[i]);
        return words;
    }

    QStringList rewritesSent() const
    {
        QStringList sent;
        for (const RecordedRequest& request : server->requests("/guiapi/danpian"))
            sent << request.formValue("content");
        return sent;
    }

    // A signed-in window whose text has been checked with the punctuation split; with `cache`, when given, in place
    // of the page's own.
    std::unique_ptr<Myui> checkedWindow(
        const QString& content = kText, bool useCache = true, std::shared_ptr<ycd_cache::SegmentCache> cache = {})
    {
        auto win = signedInWindow();
        if (cache)
            win->ycdPage().setCacheForTest(std::move(cache));
        widget<QRadioButton>(*win, "radioButton_10")->setChecked(true);
        widget<QCheckBox>(*win, "checkBox")->setChecked(useCache);
        text(*win)->setPlainText(content);
        ModalAnswerer answerer;
        button(*win, "pushButton_19")->click();
        const QPointer<QThread> worker = win->ycdPage().checkWorkerForTest();
        if (!QTest::qWaitFor([&] { return !worker; }, kWaitMs))
            qWarning("the check did not end");
        return win;
    }

    // Rewrites wait at the gate until the test opens it.
    std::shared_ptr<Gate> holdRewrites()
    {
        auto gate = gates.add();
        rewrite = [gate](const RecordedRequest& request) {
            gate->pass();
            return betterRewrite(request);
        };
        return gate;
    }

    // Searches wait at the gate until the test opens it.
    std::shared_ptr<Gate> holdSearches()
    {
        auto gate = gates.add();
        search = [gate](const RecordedRequest& request) {
            gate->pass();
            return searchReply(request);
        };
        return gate;
    }

    // Presses "改写低分段" and waits until the loop has ended; the boxes it showed.
    static QList<SeenBox> runLoop(Myui& win, bool yes = true)
    {
        Answers answers(yes);
        button(win, "pushButton_39")->click();
        if (!QTest::qWaitFor([&] { return !loop(win).running(); }, kWaitMs))
            qWarning("the loop did not end");
        return answers.seen();
    }

    // Runs the loop, typing `typed` at the end of the text while the first rewrite held at `gate` waits; whether
    // the rewrite came and the loop ended.
    static bool runLoopTypingAtTheEnd(Myui& win, Gate& gate, const QString& typed)
    {
        Answers yes;
        button(win, "pushButton_39")->click();
        if (!QTest::qWaitFor([&] { return gate.waiting() == 1; }, kWaitMs))
            return false;
        QTextCursor cursor(text(win)->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(typed);
        gate.open();
        return QTest::qWaitFor([&] { return !loop(win).running(); }, kWaitMs);
    }

    // Presses "撤销改写" answering a question with "否"; the boxes it showed.
    static QList<SeenBox> undoAnsweringNo(Myui& win)
    {
        Answers no(false);
        button(win, "pushButton_40")->click();
        return no.seen();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=loop-test");
    }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        QVERIFY(dataHome->isValid());
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
        server = freshServer();
        rewrite = betterRewrite;
        search = searchReply;
        server->route("/s", [this](const RecordedRequest& request) { return search(request); });
        server->route("/guiapi/danpian", [this](const RecordedRequest& request) { return rewrite(request); });
    }

    void cleanup()
    {
        gates.openAll();
        server.reset();
        dataHome.reset();
        ycd_test::flag = true;
    }

    // Only the low sentences are sent, once each per round, and only the segments they changed are searched again;
    // the rounds end once no sentence is low. A first check without the cache costs no more.
    void roundsUntilNothingIsLow_data()
    {
        QTest::addColumn<bool>("useCache");
        QTest::newRow("the check used the cache") << true;
        QTest::newRow("the check did not") << false;
    }

    void roundsUntilNothingIsLow()
    {
        QFETCH(bool, useCache);
        auto win = checkedWindow(kText, useCache);
        QCOMPARE(originality(*win), QStringLiteral("33.3%"));
        // The empty segment after the last 。 is not searched.
        const int firstSearches = searched().size();
        QCOMPARE(firstSearches, 3);

        const QList<SeenBox> boxes = runLoop(*win);
        QCOMPARE(rewritesSent(),
            QStringList(
                { QStringLiteral("甲旧句子。"), QStringLiteral("丙旧旧句子。"), QStringLiteral("丙新旧句子。") }));
        QCOMPARE(searched(firstSearches),
            QStringList({ QStringLiteral("甲新句子"), QStringLiteral("丙新旧句子"), QStringLiteral("丙新新句子") }));
        for (const RecordedRequest& request : server->requests("/guiapi/danpian"))
            QCOMPARE(request.formValue("aitd"), QStringLiteral("Ai1"));

        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("甲新句子。乙好句子。丙新新句子。"));
        QCOMPARE(markedText(text(*win)), QStringLiteral("甲[新]句子。乙好句子。丙[新新]句子。"));
        QCOMPARE(column(*win, 0),
            QStringList({ QStringLiteral("甲新句子"), QStringLiteral("乙好句子"), QStringLiteral("丙新新句子") }));
        QCOMPARE(column(*win, 1), QStringList(QVector<QString>(3, QStringLiteral("100.00%")).toList()));
        QCOMPARE(originality(*win), QStringLiteral("100.0%"));
        QCOMPARE(widget<QLabel>(*win, "label_81")->text(),
            QStringLiteral("原创度 33.3% → 100.0%（改写请求 3 次，搜索 3 次）"));

        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].text, kAsk.arg(2).arg(6));
        QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes[1].title, QStringLiteral("提示"));
        QCOMPARE(boxes[1].text, QStringLiteral("改写完成：已没有原创度低于60%的句子。"));
        QVERIFY(button(*win, "pushButton_19")->isEnabled());
        QVERIFY(button(*win, "pushButton_39")->isEnabled());
        QVERIFY(button(*win, "pushButton_40")->isEnabled());
    }

    // A round may find more low sentences than the first: the loop still sends no more than its question said.
    void noMoreRequestsThanAsked()
    {
        // Every rewrite of a low sentence gives one good and two low ones.
        rewrite = [](const RecordedRequest&) {
            return ScriptedReply::json(
                QJsonDocument(QJsonObject { { "code", 200 }, { "content", QStringLiteral("好句子。旧一。旧二。") } })
                    .toJson(QJsonDocument::Compact));
        };
        auto win = checkedWindow(QStringLiteral("甲旧句子。乙好句子。"));
        const QList<SeenBox> boxes = runLoop(*win);
        QCOMPARE(boxes.value(0).text, kAsk.arg(1).arg(3));
        QCOMPARE(rewritesSent(),
            QStringList({ QStringLiteral("甲旧句子。"), QStringLiteral("旧一。"), QStringLiteral("旧二。") }));
        QCOMPARE(boxes.value(1).text, QStringLiteral("已改写2轮，仍有4句原创度低于60%，可修改后再次改写。"));
        QVERIFY(widget<QLabel>(*win, "label_81")->text().contains(QStringLiteral("改写请求 3 次")));
    }

    // Nothing is asked or sent without a finished check of the text as it stands and a sentence below the target;
    // nothing is sent when the question is answered no.
    void nothingToDo_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("said");
        QTest::newRow("no check") << "no check" << QStringLiteral("请先进行原创度检测，再改写低分段");
        QTest::newRow("text changed") << "edited" << QStringLiteral("文本在检测后已修改，请重新检测后再改写低分段");
        QTest::newRow("none below the target") << "target 0" << QStringLiteral("没有原创度低于0%的句子，无需改写");
        QTest::newRow("answered no") << "no" << kAsk.arg(2).arg(6);
    }

    void nothingToDo()
    {
        QFETCH(QString, situation);
        QFETCH(QString, said);
        std::unique_ptr<Myui> win;
        if (situation == QLatin1String("no check")) {
            win = signedInWindow();
            text(*win)->setPlainText(kText);
        } else {
            win = checkedWindow();
        }
        if (situation == QLatin1String("edited"))
            text(*win)->textCursor().insertText(QStringLiteral("添"));
        if (situation == QLatin1String("target 0"))
            widget<QSpinBox>(*win, "spinBox_2")->setValue(0);
        const QString before = text(*win)->toPlainText();
        const int searches = searched().size();

        const QList<SeenBox> boxes = runLoop(*win, false);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].text, said);
        QVERIFY(rewritesSent().isEmpty());
        QCOMPARE(searched().size(), searches);
        QCOMPARE(text(*win)->toPlainText(), before);
        QVERIFY(!button(*win, "pushButton_40")->isEnabled());
    }

    // Each undo goes one round back: the text, the table, the overall result and the check the next loop reads.
    void undo()
    {
        auto win = checkedWindow();
        const QStringList firstRows = column(*win, 0);
        const QString firstNote = widget<QLabel>(*win, "label_45")->text();
        runLoop(*win);
        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("甲新句子。乙好句子。丙新新句子。"));

        QVERIFY(withBoxes([&] { button(*win, "pushButton_40")->click(); }).isEmpty());
        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("甲新句子。乙好句子。丙新旧句子。"));
        QCOMPARE(column(*win, 0),
            QStringList({ QStringLiteral("甲新句子"), QStringLiteral("乙好句子"), QStringLiteral("丙新旧句子") }));
        QCOMPARE(column(*win, 1),
            QStringList({ QStringLiteral("100.00%"), QStringLiteral("100.00%"), QStringLiteral("0.00%") }));
        QCOMPARE(originality(*win), QStringLiteral("66.7%"));
        // The line as it stood before that round.
        QCOMPARE(widget<QLabel>(*win, "label_81")->text(),
            QStringLiteral("原创度 33.3% → 66.7%（改写请求 2 次，搜索 2 次）"));
        QVERIFY(button(*win, "pushButton_40")->isEnabled());

        QVERIFY(withBoxes([&] { button(*win, "pushButton_40")->click(); }).isEmpty());
        QCOMPARE(text(*win)->toPlainText(), kText);
        QCOMPARE(markedText(text(*win)), kText);
        QCOMPARE(column(*win, 0), firstRows);
        QCOMPARE(originality(*win), QStringLiteral("33.3%"));
        QCOMPARE(widget<QLabel>(*win, "label_45")->text(), firstNote);
        // Back to before the loop: its line goes.
        QVERIFY(widget<QLabel>(*win, "label_81")->text().isEmpty());
        QVERIFY(!button(*win, "pushButton_40")->isEnabled());

        // The check restored is the one the next loop starts from.
        const int sent = rewritesSent().size();
        runLoop(*win);
        QCOMPARE(rewritesSent().mid(sent).value(0), QStringLiteral("甲旧句子。"));
        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("甲新句子。乙好句子。丙新新句子。"));

        // A check of the user's own: the loop's line is not this check's.
        QVERIFY(!widget<QLabel>(*win, "label_81")->text().isEmpty());
        ModalAnswerer answerer;
        button(*win, "pushButton_19")->click();
        QVERIFY(widget<QLabel>(*win, "label_81")->text().isEmpty());
        const QPointer<QThread> worker = win->ycdPage().checkWorkerForTest();
        QVERIFY(QTest::qWaitFor([&] { return !worker; }, kWaitMs));
        QVERIFY(widget<QLabel>(*win, "label_81")->text().isEmpty());
    }

    // Text typed while a round ran goes with that round's undo: the undo asks first, and "否" keeps it.
    void undoAsksAfterAnEditDuringTheRound()
    {
        const std::shared_ptr<Gate> gate = holdRewrites();
        auto win = checkedWindow();
        QVERIFY(runLoopTypingAtTheEnd(*win, *gate, QStringLiteral("补充")));
        const QString twoRounds = QStringLiteral("甲新句子。乙好句子。丙新新句子。补充");
        QCOMPARE(text(*win)->toPlainText(), twoRounds);

        // The second round saw no edit: undone without a question, the text typed stays.
        QVERIFY(withBoxes([&] { button(*win, "pushButton_40")->click(); }).isEmpty());
        const QString oneRound = QStringLiteral("甲新句子。乙好句子。丙新旧句子。补充");
        QCOMPARE(text(*win)->toPlainText(), oneRound);

        const QList<SeenBox> asked = undoAnsweringNo(*win);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, kAskUndo);
        QCOMPARE(text(*win)->toPlainText(), oneRound);
        {
            Answers undoIt;
            button(*win, "pushButton_40")->click();
            QCOMPARE(undoIt.seen().size(), 1);
        }
        QCOMPARE(text(*win)->toPlainText(), kText);
    }

    // Text typed while a round runs stays: a sentence typed into is left alone and named, the others are replaced
    // where they stand now, also after a row's segment was highlighted.
    void userEditsDuringARound()
    {
        const std::shared_ptr<Gate> gate = holdRewrites();
        auto win = checkedWindow();
        Answers answers;
        button(*win, "pushButton_39")->click();
        QVERIFY(QTest::qWaitFor([&] { return gate->waiting() == 1; }, kWaitMs));
        QVERIFY(!button(*win, "pushButton_19")->isEnabled());
        QVERIFY(!button(*win, "pushButton_39")->isEnabled());
        QVERIFY(!button(*win, "pushButton_40")->isEnabled());

        QTextCursor cursor(text(*win)->document());
        cursor.insertText(QStringLiteral("前言"));
        const int third = text(*win)->toPlainText().indexOf(QStringLiteral("旧旧"));
        cursor.setPosition(third);
        cursor.setPosition(third + 2, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("好好"));
        widget<QTableWidget>(*win, "tableWidget_2")->setCurrentCell(1, 0);
        win->xianshi();
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !loop(*win).running(); }, kWaitMs));

        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("前言甲新句子。乙好句子。丙好好句子。"));
        // Only what the rewrite put there is marked, not what the user typed.
        QCOMPARE(markedText(text(*win)), QStringLiteral("前言甲[新]句子。乙好句子。丙好好句子。"));
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen()[1].text,
            QStringLiteral(
                "改写完成：已没有原创度低于60%的句子。\n以下句子在改写期间被修改，未替换：\n「丙旧旧句子。」"));
    }

    // How a loop ends when its rounds cannot finish: after three rounds, after a round that changed nothing, at a
    // refusal (what was rewritten before it stays, nothing more is sent or searched), or when the check again
    // could not check a segment.
    void endsEarly_data()
    {
        QTest::addColumn<Handler>("rewriteWith");
        QTest::addColumn<Handler>("searchWith"); // in the check again
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("searches"); // by the check again
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QString>("tally");
        QTest::addColumn<bool>("undoable");
        const QString kept = QStringLiteral("甲新句子。乙好句子。丙新旧句子。");
        QTest::newRow("three rounds") << Handler(uselessRewrite) << Handler(searchReply) << 6 << 6
                                      << QStringLiteral("改改改甲旧句子。乙好句子。改改改丙旧旧句子。")
                                      << QStringLiteral("已改写3轮，仍有2句原创度低于60%，可修改后再次改写。")
                                      << QMessageBox::Information
                                      << QStringLiteral("原创度 33.3% → 33.3%（改写请求 6 次，搜索 6 次）") << true;
        QTest::newRow("nothing changed") << Handler(sameRewrite) << Handler(searchReply) << 2 << 0 << kText
                                         << QStringLiteral("本轮改写后的句子与原句相同，改写已停止。")
                                         << QMessageBox::Warning
                                         << QStringLiteral("原创度 33.3% → 33.3%（改写请求 2 次，搜索 0 次）") << false;
        QTest::newRow("a refusal") << Handler(refusingTheThird) << Handler(searchReply) << 2 << 0
                                   << QStringLiteral("甲新句子。乙好句子。丙旧旧句子。")
                                   << QStringLiteral(
                                          "服务器拒绝改写（状态码400）：余额不足\n已改写的句子已保留，改写已停止。")
                                   << QMessageBox::Warning
                                   << QStringLiteral("原创度 33.3% → 33.3%（改写请求 2 次，搜索 0 次）") << true;
        QTest::newRow("not checked again")
            << Handler(betterRewrite) << Handler(refusedSearch) << 2 << 2 << kept
            << QStringLiteral("重新检测时2段未能检测，已改写的句子已保留，改写已停止。")
            << QMessageBox::Warning
            // Of the segments it could check.
            << QStringLiteral("原创度 33.3% → 100.0%（改写请求 2 次，搜索 2 次）") << true;
        QTest::newRow("one not checked again")
            << Handler(betterRewrite) << Handler([](const RecordedRequest& request) {
                   return wordOf(request) == QStringLiteral("甲新句子") ? refusedSearch(request) : searchReply(request);
               })
            << 2 << 2 << kept << QStringLiteral("重新检测时1段未能检测，已改写的句子已保留，改写已停止。")
            << QMessageBox::Warning << QStringLiteral("原创度 33.3% → 50.0%（改写请求 2 次，搜索 2 次）") << true;
    }
    void endsEarly()
    {
        QFETCH(Handler, rewriteWith);
        QFETCH(Handler, searchWith);
        QFETCH(int, requests);
        QFETCH(int, searches);
        QFETCH(QString, after);
        QFETCH(QString, box);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QString, tally);
        QFETCH(bool, undoable);
        rewrite = rewriteWith;
        auto win = checkedWindow();
        const int firstSearches = searched().size();
        search = searchWith;

        const QList<SeenBox> boxes = runLoop(*win);

        QCOMPARE(rewritesSent().size(), requests);
        QCOMPARE(searched().size() - firstSearches, searches);
        QCOMPARE(text(*win)->toPlainText(), after);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].title, QStringLiteral("提示"));
        QCOMPARE(boxes[1].icon, icon);
        QCOMPARE(boxes[1].text, box);
        QCOMPARE(widget<QLabel>(*win, "label_81")->text(), tally);
        QVERIFY(button(*win, "pushButton_19")->isEnabled());
        QVERIFY(button(*win, "pushButton_39")->isEnabled());
        QCOMPARE(button(*win, "pushButton_40")->isEnabled(), undoable);
    }

    // "停止检测" ends the loop after the request under way, a rewrite or a search of the check again: what was
    // rewritten stays, nothing more is sent or searched.
    void stop_data()
    {
        QTest::addColumn<bool>("whileChecking"); // the search held, else the first rewrite
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("searches"); // by the check again
        QTest::addColumn<QString>("after");
        QTest::newRow("while rewriting") << false << QStringList { QStringLiteral("甲旧句子。") } << 0
                                         << QStringLiteral("甲新句子。乙好句子。丙旧旧句子。");
        QTest::newRow("while checking again")
            << true << QStringList { QStringLiteral("甲旧句子。"), QStringLiteral("丙旧旧句子。") } << 1
            << QStringLiteral("甲新句子。乙好句子。丙新旧句子。");
    }
    void stop()
    {
        QFETCH(bool, whileChecking);
        QFETCH(QStringList, sent);
        QFETCH(int, searches);
        QFETCH(QString, after);
        std::shared_ptr<Gate> gate = whileChecking ? nullptr : holdRewrites();
        auto win = checkedWindow();
        const int firstSearches = searched().size();
        if (whileChecking)
            gate = holdSearches();
        Answers answers;
        button(*win, "pushButton_39")->click();
        QVERIFY(QTest::qWaitFor([&] { return gate->waiting() == 1; }, kWaitMs));
        button(*win, "pushButton_21")->click();
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !loop(*win).running(); }, kWaitMs));

        QCOMPARE(rewritesSent(), sent);
        QCOMPARE(searched().size() - firstSearches, searches);
        QCOMPARE(gate->waiting(), 1);
        QCOMPARE(text(*win)->toPlainText(), after);
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen()[1].text, QStringLiteral("改写已停止，已改写的句子已保留。"));
        QVERIFY(button(*win, "pushButton_40")->isEnabled());
    }

    // The first check's results go into the cache dated as that check was, the segments searched anew as the
    // cache's clock says, and what the first check found in the cache keeps its own date: none is kept longer than
    // it would have been.
    void cacheDates_data()
    {
        QTest::addColumn<bool>("useCache"); // in the first check, the cache holding 乙好句子 from a day before
        QTest::newRow("the first check without the cache") << false;
        QTest::newRow("the first check with the cache") << true;
    }
    void cacheDates()
    {
        QFETCH(bool, useCache);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // An hour ahead of the checks.
        const QDateTime clock = before.addSecs(3600);
        auto cache = std::make_shared<ycd_cache::SegmentCache>(
            dataHome->filePath(QStringLiteral("cache.sqlite")), [clock] { return clock; });
        const ycd_test::SearchContext context = ycd_test::SearchContext::current();
        const ycd_cache::Keys keys(context.settings.searchPageUrl(), context.cookie);
        const QDateTime dayBefore = clock.addDays(-1);
        if (useCache) {
            ycd_cache::Connection seeding(*cache);
            ycd_test::SegmentResult good;
            good.score = 1.0;
            seeding.add(keys.of(QStringLiteral("乙好句子")), good, dayBefore);
            seeding.flush();
            QVERIFY2(seeding.isOpen(), qPrintable(seeding.error()));
        }
        auto win = checkedWindow(QStringLiteral("甲旧句子。乙好句子。"), useCache, cache);
        const QDateTime checked = QDateTime::currentDateTimeUtc();

        runLoop(*win);

        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("甲新句子。乙好句子。"));
        ycd_cache::Connection connection(*cache);
        QVERIFY2(connection.isOpen(), qPrintable(connection.error()));
        const auto dateOf = [&](const QString& segment) {
            const std::optional<ycd_cache::Entry> kept = connection.find(keys.of(segment));
            return kept ? kept->checkedAt : QDateTime();
        };
        const QDateTime first = dateOf(QStringLiteral("甲旧句子"));
        QVERIFY2(first >= before && first <= checked, qPrintable(first.toString(Qt::ISODateWithMs)));
        const QDateTime second = dateOf(QStringLiteral("乙好句子"));
        if (useCache)
            QCOMPARE(second, dayBefore);
        else
            QVERIFY2(second >= before && second <= checked, qPrintable(second.toString(Qt::ISODateWithMs)));
        QCOMPARE(dateOf(QStringLiteral("甲新句子")), clock);
    }
    // Text typed while the text is checked again ends the loop: the check is of a text no longer there.
    void editedWhileCheckingAgain()
    {
        auto win = checkedWindow();
        const std::shared_ptr<Gate> gate = holdSearches();
        Answers answers;
        button(*win, "pushButton_39")->click();
        QVERIFY(QTest::qWaitFor([&] { return gate->waiting() == 1; }, kWaitMs));
        QTextCursor(text(*win)->document()).insertText(QStringLiteral("前言"));
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !loop(*win).running(); }, kWaitMs));

        QCOMPARE(rewritesSent().size(), 2);
        QCOMPARE(text(*win)->toPlainText(), QStringLiteral("前言甲新句子。乙好句子。丙新旧句子。"));
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen()[1].icon, QMessageBox::Warning);
        QCOMPARE(answers.seen()[1].text,
            QStringLiteral("重新检测期间文本已修改，改写已停止，已改写的句子已保留，请重新检测后再改写低分段。"));
        QVERIFY(button(*win, "pushButton_40")->isEnabled());
    }

    // A round that finds more low sentences than requests are left sends only as many as are left, the first ones.
    void roundCutToTheRequestsLeft()
    {
        // Every rewrite of a low sentence gives one good and three low ones.
        rewrite = [](const RecordedRequest&) {
            return ScriptedReply::json(QJsonDocument(
                QJsonObject { { "code", 200 }, { "content", QStringLiteral("好句子。旧一。旧二。旧三。") } })
                                           .toJson(QJsonDocument::Compact));
        };
        auto win = checkedWindow(QStringLiteral("甲旧句子。乙好句子。"));
        const QList<SeenBox> boxes = runLoop(*win);
        QCOMPARE(boxes.value(0).text, kAsk.arg(1).arg(3));
        QCOMPARE(rewritesSent(),
            QStringList({ QStringLiteral("甲旧句子。"), QStringLiteral("旧一。"), QStringLiteral("旧二。") }));
        QCOMPARE(text(*win)->toPlainText(),
            QStringLiteral("好句子。好句子。旧一。旧二。旧三。好句子。旧一。旧二。旧三。旧三。乙好句子。"));
        QVERIFY(widget<QLabel>(*win, "label_81")->text().contains(QStringLiteral("改写请求 3 次")));
    }

    // After a check stopped part way, the loop rewrites and checks again only what that check reached: the
    // sentences its question counted, and a figure over the same part of the text; also when the user's typing
    // has moved where that part ends.
    void afterAStoppedCheck_data()
    {
        QTest::addColumn<QString>("typed"); // at the start, while the first rewrite waits
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("typed before the sentences") << QStringLiteral("前言前言前言前言前言");
    }

    void afterAStoppedCheck()
    {
        QFETCH(QString, typed);
        // The second segment's search waits; the check is stopped meanwhile, so the third is not reached.
        const std::shared_ptr<Gate> gate = gates.add();
        search = [gate](const RecordedRequest& request) {
            if (wordOf(request) == QStringLiteral("乙好句子"))
                gate->pass();
            return searchReply(request);
        };
        auto win = signedInWindow();
        widget<QRadioButton>(*win, "radioButton_10")->setChecked(true);
        text(*win)->setPlainText(kText);
        {
            ModalAnswerer answerer;
            button(*win, "pushButton_19")->click();
            QVERIFY(QTest::qWaitFor([&] { return gate->waiting() == 1; }, kWaitMs));
            button(*win, "pushButton_21")->click();
            gate->open();
            const QPointer<QThread> worker = win->ycdPage().checkWorkerForTest();
            QVERIFY(QTest::qWaitFor([&] { return !worker; }, kWaitMs));
        }
        QCOMPARE(win->ycdPage().lastCheck()->reachedRows(), 2);
        QCOMPARE(originality(*win), QStringLiteral("50.0%"));
        const int firstSearches = searched().size();
        search = searchReply;
        const std::shared_ptr<Gate> rewriting = holdRewrites();

        Answers answers;
        button(*win, "pushButton_39")->click();
        QVERIFY(QTest::qWaitFor([&] { return rewriting->waiting() == 1; }, kWaitMs));
        QTextCursor(text(*win)->document()).insertText(typed);
        rewriting->open();
        QVERIFY(QTest::qWaitFor([&] { return !loop(*win).running(); }, kWaitMs));
        const QList<SeenBox> boxes = answers.seen();
        QCOMPARE(boxes.value(0).text, kAsk.arg(1).arg(3));
        QCOMPARE(rewritesSent(), QStringList { QStringLiteral("甲旧句子。") });
        QCOMPARE(searched(firstSearches), QStringList { typed + QStringLiteral("甲新句子") });
        QCOMPARE(text(*win)->toPlainText(), typed + QStringLiteral("甲新句子。乙好句子。丙旧旧句子。"));
        QCOMPARE(win->ycdPage().lastCheck()->reachedRows(), 2);
        QCOMPARE(widget<QLabel>(*win, "label_81")->text(),
            QStringLiteral("原创度 50.0% → 100.0%（改写请求 1 次，搜索 1 次）"));
        QCOMPARE(boxes.value(1).text, QStringLiteral("改写完成：已没有原创度低于60%的句子。"));
    }

    // An edit made during a round that then replaced nothing goes with the round before: its undo asks.
    void undoAsksAfterAnEditDuringARoundThatChangedNothing()
    {
        auto gate = gates.add();
        int calls = 0;
        // The first round's two rewrites are better; the second round's gives the sentence back, once let through.
        rewrite = [&calls, gate](const RecordedRequest& request) {
            if (++calls <= 2)
                return betterRewrite(request);
            gate->pass();
            return ScriptedReply::json(
                QJsonDocument(QJsonObject { { "code", 200 }, { "content", request.formValue("content") } })
                    .toJson(QJsonDocument::Compact));
        };
        auto win = checkedWindow();
        QVERIFY(runLoopTypingAtTheEnd(*win, *gate, QStringLiteral("补充")));
        const QString oneRound = QStringLiteral("甲新句子。乙好句子。丙新旧句子。补充");
        QCOMPARE(text(*win)->toPlainText(), oneRound);

        const QList<SeenBox> asked = undoAnsweringNo(*win);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, kAskUndo);
        QCOMPARE(text(*win)->toPlainText(), oneRound);
    }

    // Text typed after the loop ended goes with its undo too: the undo asks, and "否" keeps it.
    void undoAsksAfterAnEditSinceTheLoop()
    {
        auto win = checkedWindow();
        runLoop(*win);
        QTextCursor cursor(text(*win)->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("补充"));
        const QString edited = QStringLiteral("甲新句子。乙好句子。丙新新句子。补充");
        QCOMPARE(text(*win)->toPlainText(), edited);

        const QList<SeenBox> asked = undoAnsweringNo(*win);

        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, kAskUndo);
        QCOMPARE(text(*win)->toPlainText(), edited);
    }
};

QTEST_MAIN(TestYcdLoop)
#include "test_loop.moc"
