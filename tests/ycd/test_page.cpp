// Tests of the originality page (原创度检测) of `Myui`: jiance, handleJc, xianshi, clear2 and tingzhi2, against the
// test HTTPS server standing in for the web search.
#include "maingui/main_gui.h"

#include "maingui/ycd/page.h"

#include "maingui/ycd/cache.h"
#include "maingui/ycd/ycd_test.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"
#include "support/without_dac_override.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace {

// Shares no character with the texts below, so that every segment scores 1.
const QByteArray kResultsPage = "<html><body><div id=\"content_left\"><div><h3><a>标题</a></h3><p><em>无关词</em></p>"
                                "</div></div></body></html>";
const QString kRed = QStringLiteral("#aa0000");

QVariantMap progressRecord(int row, const QString& segment, double score)
{
    return { { QStringLiteral("msg"), ycd_test::kProgressMsg },
        { QStringLiteral("data"), QVariantList { row, segment, score } } };
}

QVariantMap doneRecord(double originality)
{
    return { { QStringLiteral("msg"), ycd_test::kDoneMsg }, { QStringLiteral("data"), originality } };
}

const QColor kGrey(128, 128, 128);
const QString kRefusedReason = QStringLiteral("连续3段未能检测，其余段落未检测");

// A results page for `word`: two hits, one with a title that is markup, and the term 无关词.
QByteArray hitsPage(const QString& word)
{
    return "<html><body><div id=\"content_left\"><div><h3><a href=\"https://example.invalid/1\">" + word.toUtf8()
        + "的来源</a></h3><p><em>无关词</em></p></div><div><h3><a href=\"http://example.invalid/2?a=1&amp;b=2\">"
          "&lt;img src=x&gt;第二条</a></h3></div></div></body></html>";
}

ScriptedReply refusedReply()
{
    ScriptedReply reply = ScriptedReply::html(kResultsPage);
    reply.status = 403;
    return reply;
}

QString wordOf(const RecordedRequest& request)
{
    return QUrl::fromPercentEncoding(request.queryValue("wd"));
}

// The one run of characters of a label's rich text, with its look.
struct Shown
{
    QString text;
    QTextCharFormat format;
};

Shown shown(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    Shown s;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            s.text += it.fragment().text();
            s.format = it.fragment().charFormat();
        }
    }
    return s;
}

} // namespace

class TestYcdPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;
    QByteArray timeout;
    // The program's data folder, new for each test: the cache a check keeps is that test's alone.
    std::unique_ptr<QTemporaryDir> dataHome;

    static QTableWidget* table(Myui& win) { return widget<QTableWidget>(win, "tableWidget_2"); }

    static QStringList column(Myui& win, int c)
    {
        QStringList texts;
        for (int r = 0; r < table(win)->rowCount(); ++r)
            texts << (table(win)->item(r, c) ? table(win)->item(r, c)->text() : QStringLiteral("<none>"));
        return texts;
    }

    // A window whose table is set up as every start sets it, for records handed to handleJc directly.
    static std::unique_ptr<Myui> prepared()
    {
        auto win = std::make_unique<Myui>();
        if (withBoxes([&] { widget<QPushButton>(*win, "pushButton_19")->click(); }).size() != 1)
            qWarning("no empty-text warning");
        return win;
    }

    // Starts a check and waits until its worker has ended.
    static QList<SeenBox> check(Myui& win)
    {
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        if (!QTest::qWaitFor([&] { return !worker; }, kWaitMs))
            qWarning("the check did not end");
        return answerer.seen();
    }

    // Presses "导出报告" and answers its save dialog with `name` in `folder` and the file type `filter`; waits for
    // the report's box, and gives the boxes after the dialog. The dialog's title, file types and suggested name go
    // to `seen`.
    struct SaveDialog
    {
        QString title;
        QStringList filters;
        QString suggested;
        QString folder; // where it opened
        QString question; // a question after it, answered with `replace`
    };
    static QList<SeenBox> saveAs(Myui& win, const QString& folder, const QString& filter, const QString& name,
        SaveDialog* seen = nullptr, bool replace = true, const std::function<void()>& beforeAnswer = {})
    {
        constexpr int kMaxTicks = 1000;
        int ticks = 0;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (seen)
                    seen->question = box->text();
                if (beforeAnswer)
                    beforeAnswer();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (++ticks > kMaxTicks) {
                dialog->reject();
                return;
            }
            if (ticks == 1 && seen) {
                *seen = { dialog->windowTitle(), dialog->nameFilters(),
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                    dialog->directory().absolutePath(), {} };
            }
            if (dialog->directory().absolutePath() != folder) {
                dialog->setDirectory(folder);
                return;
            }
            dialog->selectNameFilter(filter);
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog*>(dialog)->accept();
        });
        answer.start();
        // The dialog runs its own loop, answered above; the report's box comes once the writer has ended.
        widget<QPushButton>(win, "pushButton_38")->click();
        answer.stop();
        ModalAnswerer answerer;
        const QPointer<QThread> writer = win.ycdPage().reportWriterForTest();
        // Nothing was written: no box comes.
        if (!writer)
            return {};
        if (!QTest::qWaitFor([&] { return !writer && !answerer.seen().isEmpty(); }, kWaitMs))
            qWarning("the report was not written");
        return answerer.seen();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        // From the environment, so that no check needs the credential store.
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=page-test");
        timeout = qgetenv("LANBI_TIMEOUT_MS");
    }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        QVERIFY(dataHome->isValid());
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
        server = std::make_unique<TestServer>();
        server->applyToEnvironment();
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::html(kResultsPage); });
    }

    void cleanup()
    {
        gates.openAll();
        server.reset();
        dataHome.reset();
        ycd_test::flag = true;
        if (timeout.isNull())
            qunsetenv("LANBI_TIMEOUT_MS");
        else
            qputenv("LANBI_TIMEOUT_MS", timeout);
    }

    void emptyText()
    {
        Myui win;
        QCOMPARE(table(win)->columnCount(), 0);
        ycd_test::flag = false;
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(win, "pushButton_19")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].text, QStringLiteral("请输入内容后检测"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].parent, &win);
        QVERIFY(!win.ycdPage().checkWorkerForTest());
        QVERIFY(ycd_test::flag);
        QCOMPARE(server->requestCount(), 0);

        // The table is set up before the text is looked at.
        QTableWidget* t = table(win);
        QCOMPARE(t->columnCount(), 2);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("文本内容"));
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("段落原创度"));
        QCOMPARE(t->columnWidth(0), 550);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        t->setColumnWidth(0, 200);
        withBoxes([&] { widget<QPushButton>(win, "pushButton_19")->click(); });
        QCOMPARE(t->columnWidth(0), 550);
    }

    void pieceLengthZero()
    {
        Myui win;
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春夏秋冬"));
        widget<QSpinBox>(win, "spinBox")->setValue(0);
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(win, "pushButton_19")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY(boxes[0].text.contains(QStringLiteral("0")));
        QVERIFY(!win.ycdPage().checkWorkerForTest());
        QCOMPARE(server->requestCount(), 0);

        // With the punctuation split the piece length plays no part.
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春，夏。"));
        QVERIFY(check(win).isEmpty());
        QCOMPARE(column(win, 0), QStringList({ "春", "夏" }));
    }

    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("segments");
        const QString forty = QString(QStringLiteral("春夏秋冬")).repeated(10);
        QTest::newRow("40 characters by 18")
            << forty << QStringList { forty.left(18), forty.mid(18, 18), forty.mid(36) };
        const QString thirtySix = forty.left(36);
        // The empty rest is no segment: it is not searched and has no row.
        QTest::newRow("36 characters by 18") << thirtySix << QStringList { thirtySix.left(18), thirtySix.mid(18) };
    }

    void rows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, segments);
        Myui win;
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(text);
        QVERIFY(check(win).isEmpty());
        QCOMPARE(column(win, 0), segments);
        QCOMPARE(server->requests("/s").size(), segments.size());
        // No segment shares a character with the page's only term, so every one is wholly original.
        QCOMPARE(column(win, 1), QStringList(QVector<QString>(segments.size(), QStringLiteral("100.00%")).toList()));
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        QCOMPARE(shown(widget<QLabel>(win, "label_44")).text, QStringLiteral("文章原创度:"));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("结果仅供参考!"));
    }

    void scoreText_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.875") << 0.875 << "87.50%";
        QTest::newRow("0") << 0.0 << "0.00%";
        QTest::newRow("1") << 1.0 << "100.00%";
        QTest::newRow("rounded") << 0.123456 << "12.35%";
    }

    void scoreText()
    {
        QFETCH(double, score);
        QFETCH(QString, text);
        auto owner = prepared();
        Myui& win = *owner;
        win.handleJc(progressRecord(1, QStringLiteral("段"), score));
        QCOMPARE(table(win)->rowCount(), 1);
        QCOMPARE(table(win)->item(0, 1)->text(), text);
    }

    void fewerRowsOnASecondCheck()
    {
        auto owner = prepared();
        Myui& win = *owner;
        for (int r = 1; r <= 3; ++r)
            win.handleJc(progressRecord(r, QStringLiteral("旧%1").arg(r), 0.5));
        win.handleJc(doneRecord(55.0));
        QCOMPARE(table(win)->rowCount(), 3);
        win.handleJc(progressRecord(1, QStringLiteral("新"), 1.0));
        QCOMPARE(column(win, 0), QStringList { "新" });
        QCOMPARE(column(win, 1), QStringList { "100.00%" });
        // The overall result stays until the new final record.
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("55.0%"));
        win.handleJc(doneRecord(100.0));
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        // Records of no known kind change nothing.
        win.handleJc({ { QStringLiteral("msg"), QStringLiteral("其他") }, { QStringLiteral("data"), 3 } });
        QCOMPARE(table(win)->rowCount(), 1);
    }

    void newestRowInView()
    {
        auto owner = prepared();
        Myui& win = *owner;
        win.show();
        widget<QPushButton>(win, "pushButton_11")->click();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        constexpr int kRows = 40;
        QTableWidget* t = table(win);
        // Rows arrive one by one, with the event loop running between them.
        for (int r = 1; r <= kRows; ++r) {
            win.handleJc(progressRecord(r, QStringLiteral("段%1").arg(r), 0.5));
            QCoreApplication::processEvents();
            QVERIFY2(
                t->viewport()->rect().contains(t->visualItemRect(t->item(r - 1, 0))), qPrintable(QString::number(r)));
        }
        QVERIFY(t->verticalScrollBar()->maximum() > 0);
    }

    void overall_data()
    {
        QTest::addColumn<double>("originality");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("40 exactly") << 40.0 << "40.0%" << true;
        QTest::newRow("40.04") << 40.04 << "40.0%" << false;
        QTest::newRow("39.96") << 39.96 << "40.0%" << true;
        QTest::newRow("0") << 0.0 << "0.0%" << true;
        QTest::newRow("87.26") << 87.26 << "87.3%" << false;
    }

    void overall()
    {
        QFETCH(double, originality);
        QFETCH(QString, text);
        QFETCH(bool, red);
        auto owner = prepared();
        Myui& win = *owner;
        win.handleJc(doneRecord(originality));

        const Shown value = shown(widget<QLabel>(win, "label_46"));
        QCOMPARE(value.text, text);
        QCOMPARE(value.format.fontPointSize(), 11.0);
        QCOMPARE(value.format.fontWeight(), int(QFont::Bold));
        QCOMPARE(value.format.hasProperty(QTextFormat::ForegroundBrush), red);
        if (red)
            QCOMPARE(value.format.foreground().color(), QColor(kRed));

        const Shown caption = shown(widget<QLabel>(win, "label_44"));
        QCOMPARE(caption.text, QStringLiteral("文章原创度:"));
        QCOMPARE(caption.format.fontPointSize(), 11.0);
        QCOMPARE(caption.format.fontWeight(), int(QFont::Bold));
        const Shown note = shown(widget<QLabel>(win, "label_45"));
        QCOMPARE(note.text, QStringLiteral("结果仅供参考!"));
        QCOMPARE(note.format.fontPointSize(), 8.0);
        QCOMPARE(note.format.foreground().color(), QColor(kRed));
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("at"); // -1: not in the text, nothing changes
        QTest::newRow("markup characters") << "x<y & z>w，x<y"
                                           << "x<y" << 0 << 0;
        QTest::newRow("entity-like text") << "前文&amp;，<b>粗</b>"
                                          << "<b>粗</b>" << 0 << 8;
        QTest::newRow("score column") << "甲乙，丙丁"
                                      << "丙丁" << 1 << 3;
        QTest::newRow("first of two occurrences") << "重复，重复"
                                                  << "重复" << 0 << 0;
        QTest::newRow("line breaks and spaces kept") << "第一行  两个空格\n第二行\t制表\n\n"
                                                     << "第二行" << 0 << 10;
        QTest::newRow("segment across a line break") << "\n甲\n乙"
                                                     << "甲\n乙" << 0 << 1;
        QTest::newRow("no longer in the text") << "改过的文字"
                                               << "原来的" << 0 << -1;
    }

    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, segment);
        QFETCH(int, column);
        QFETCH(int, at);
        auto owner = prepared();
        Myui& win = *owner;
        win.show();
        widget<QPushButton>(win, "pushButton_11")->click();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        win.handleJc(progressRecord(1, QStringLiteral("别的段"), 0.5));
        win.handleJc(progressRecord(2, segment, 0.5));
        QTextEdit* edit = widget<QTextEdit>(win, "textEdit_5");
        edit->setPlainText(text);
        const QString before = edit->toHtml();

        QTableWidgetItem* item = table(win)->item(1, column);
        QTest::mouseClick(table(win)->viewport(), Qt::LeftButton, {}, table(win)->visualItemRect(item).center());
        QCOMPARE(table(win)->currentRow(), 1);
        QCOMPARE(edit->toPlainText(), text);
        // Drawn over the text: the document, its fonts and its line spacing stay as they were.
        QCOMPARE(edit->toHtml(), before);
        const QList<QTextEdit::ExtraSelection> drawn = edit->extraSelections();
        if (at < 0) {
            QVERIFY(drawn.isEmpty());
            return;
        }
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn[0].cursor.selectionStart(), at);
        QCOMPARE(drawn[0].cursor.selectionEnd(), at + int(segment.size()));
        QCOMPARE(drawn[0].format.foreground().color(), QColor(kRed));
        QCOMPARE(drawn[0].cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), segment);

        // Another row's segment replaces it.
        QTableWidgetItem* other = table(win)->item(0, 0);
        other->setText(text.left(1));
        QTest::mouseClick(table(win)->viewport(), Qt::LeftButton, {}, table(win)->visualItemRect(other).center());
        QCOMPARE(edit->extraSelections().size(), 1);
        QCOMPARE(edit->extraSelections()[0].cursor.selectionStart(), 0);
        QCOMPARE(edit->toHtml(), before);
    }

    // The text box keeps the font and line spacing it has, whatever row is clicked.
    void highlightKeepsTheLook()
    {
        auto owner = prepared();
        Myui& win = *owner;
        win.handleJc(progressRecord(1, QStringLiteral("乙丙"), 0.5));
        QTextEdit* edit = widget<QTextEdit>(win, "textEdit_5");
        edit->setPlainText(QStringLiteral("甲乙丙丁\n戊己"));
        edit->textCursor().insertText(QStringLiteral("添"));
        const QFont font = edit->document()->firstBlock().begin().fragment().charFormat().font();
        const qreal lineHeight = edit->document()->firstBlock().blockFormat().lineHeight();
        const QSizeF size = edit->document()->size();
        table(win)->setCurrentCell(0, 0);
        win.xianshi();
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            QCOMPARE(block.blockFormat().lineHeight(), lineHeight);
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().font(), font);
        }
        QCOMPARE(edit->document()->size(), size);
        QCOMPARE(edit->document()->blockCount(), 2);
        // And the user's own edit can still be undone.
        QVERIFY(edit->document()->isUndoAvailable());
        edit->undo();
        QCOMPARE(edit->toPlainText(), QStringLiteral("甲乙丙丁\n戊己"));
    }

    // A stop leaves segments unread: the figure is the mean of those checked, and the note says how far it got.
    void stopMeansOverTheChecked()
    {
        const auto gate = gates.add();
        server->setHandler([gate](const RecordedRequest& r) {
            if (QUrl::fromPercentEncoding(r.queryValue("wd")) == QStringLiteral("夏"))
                gate->pass();
            return ScriptedReply::html(kResultsPage);
        });
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春，夏，秋，冬，年"));
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        widget<QPushButton>(win, "pushButton_21")->click();
        QVERIFY(!ycd_test::flag);
        // Clearing the text does not touch the check.
        widget<QPushButton>(win, "pushButton_20")->click();
        QVERIFY(widget<QTextEdit>(win, "textEdit_5")->toPlainText().isEmpty());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(column(win, 0), QStringList({ "春", "夏" }));
        QCOMPARE(column(win, 1), QStringList({ "100.00%", "100.00%" }));
        QCOMPARE(server->requests("/s").size(), 2);
        const Shown value = shown(widget<QLabel>(win, "label_46"));
        QCOMPARE(value.text, QStringLiteral("100.0%"));
        QVERIFY(!value.format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("已检测 2/5 段，结果仅供参考!"));
        // The report keeps the same figure.
        QCOMPARE(win.ycdPage().lastCheck()->originality, std::optional<double>(100.0));
    }

    // A start clears the last figure and its notes; until the check ends the note counts its rows.
    void progressWhileChecking()
    {
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        QTextEdit* edit = widget<QTextEdit>(win, "textEdit_5");
        edit->setPlainText(QStringLiteral("旧，文"));
        QVERIFY(check(win).isEmpty());
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));

        const auto gate = gates.add();
        server->setHandler([gate](const RecordedRequest& r) {
            if (wordOf(r) == QStringLiteral("秋"))
                gate->pass();
            return ScriptedReply::html(kResultsPage);
        });
        // The empty segment after 。 is not counted.
        edit->setPlainText(QStringLiteral("春，夏，秋。"));
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QString());
        QCOMPARE(shown(widget<QLabel>(win, "label_44")).text, QStringLiteral("文章原创度:"));
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("检测中 2/3"), kWaitMs);
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QString());
        QVERIFY(widget<QLabel>(win, "label_45")->toolTip().isEmpty());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("结果仅供参考!"));
    }

    void secondCheckSupersedes()
    {
        // Only the cancelled request can end the first check this soon.
        qputenv("LANBI_TIMEOUT_MS", "600000");
        const auto gate = gates.add();
        server->setHandler([gate](const RecordedRequest& r) {
            if (QUrl::fromPercentEncoding(r.queryValue("wd")).startsWith(QStringLiteral("旧")))
                gate->pass();
            return ScriptedReply::html(kResultsPage);
        });
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        QTextEdit* edit = widget<QTextEdit>(win, "textEdit_5");
        edit->setPlainText(QStringLiteral("旧一，旧二，旧三"));
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> first = win.ycdPage().checkWorkerForTest();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);

        edit->setPlainText(QStringLiteral("新一，新二"));
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> second = win.ycdPage().checkWorkerForTest();
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(!second, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!first, kWaitMs);

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(column(win, 0), QStringList({ "新一", "新二" }));
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        QCOMPARE(gate->waiting(), 1);
    }

    // A segment whose search gave no results page has no score: a grey "未能检测" with the reason, and the mean
    // is over the others.
    void notCheckedRow()
    {
        server->setHandler([](const RecordedRequest& r) {
            return wordOf(r) == QStringLiteral("乙") ? refusedReply() : ScriptedReply::html(kResultsPage);
        });
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("甲，乙，丙"));
        QVERIFY(check(win).isEmpty());

        QCOMPARE(column(win, 0), QStringList({ "甲", "乙", "丙" }));
        QCOMPARE(column(win, 1), QStringList({ "100.00%", "未能检测", "100.00%" }));
        QTableWidgetItem* refused = table(win)->item(1, 1);
        QCOMPARE(refused->foreground().color(), kGrey);
        QCOMPARE(refused->toolTip(), QStringLiteral("搜索引擎返回状态码403"));
        QCOMPARE(table(win)->item(1, 0)->toolTip(), QStringLiteral("搜索引擎返回状态码403"));
        QVERIFY(table(win)->item(0, 1)->foreground().style() == Qt::NoBrush);
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        const Shown note = shown(widget<QLabel>(win, "label_45"));
        QCOMPARE(note.text, QStringLiteral("1段未能检测，结果仅供参考!"));
        QCOMPARE(note.format.fontPointSize(), 8.0);
        QCOMPARE(note.format.foreground().color(), QColor(kRed));
    }

    // No segment could be checked: the figure is unknown, not 0.
    void noSegmentChecked()
    {
        server->setHandler([](const RecordedRequest&) {
            return ScriptedReply::html("<html><head><title>百度安全验证</title></head><body>安全验证</body></html>");
        });
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("甲，乙"));
        QVERIFY(check(win).isEmpty());

        QCOMPARE(column(win, 1), QStringList({ "未能检测", "未能检测" }));
        QCOMPARE(table(win)->item(0, 1)->toolTip(), QStringLiteral("搜索引擎要求安全验证"));
        const Shown value = shown(widget<QLabel>(win, "label_46"));
        QCOMPARE(value.text, QStringLiteral("未知"));
        QVERIFY(!value.format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(value.format.fontPointSize(), 11.0);
        QCOMPARE(shown(widget<QLabel>(win, "label_44")).text, QStringLiteral("文章原创度:"));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("2段未能检测，结果仅供参考!"));
    }

    // Three refusals in a row end the check: every segment still has its row, and a box says what to do.
    void refusedCheckSaysSo()
    {
        server->setHandler([](const RecordedRequest&) { return refusedReply(); });
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("一，二，三，四，五"));
        const QList<SeenBox> boxes = check(win);

        QCOMPARE(server->requests("/s").size(), 3);
        QCOMPARE(column(win, 0), QStringList({ "一", "二", "三", "四", "五" }));
        QCOMPARE(column(win, 1), QStringList(QVector<QString>(5, QStringLiteral("未能检测")).toList()));
        QCOMPARE(table(win)->item(2, 1)->toolTip(), QStringLiteral("搜索引擎返回状态码403"));
        QCOMPARE(table(win)->item(3, 1)->toolTip(), kRefusedReason);
        QCOMPARE(table(win)->item(4, 0)->toolTip(), kRefusedReason);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].parent, &win);
        QCOMPARE(boxes[0].text,
            QStringLiteral(
                "搜索引擎连续拒绝了3段的检测请求（要求安全验证或没有返回结果），检测已停止，其余段落未检测。\n"
                "请稍等一段时间后再检测，或在“个人中心”页的“设置”中填写已登录搜索引擎的Cookie后重新检测。"));
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("未知"));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("5段未能检测，结果仅供参考!"));
    }

    // The same text again: no search, the note says so; with "使用缓存" off every segment is searched again.
    void cachedSecondCheck()
    {
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春，夏，秋"));
        QCOMPARE(widget<QCheckBox>(win, "checkBox")->isChecked(), true);
        QVERIFY(check(win).isEmpty());
        QCOMPARE(server->requests("/s").size(), 3);
        QCOMPARE(table(win)->item(0, 1)->toolTip(), QStringLiteral("双击段落原创度或右键查看搜索来源"));
        // The cache is the program's data folder's.
        QVERIFY(QFileInfo::exists(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ycd_cache.sqlite")));

        server->clear();
        QVERIFY(check(win).isEmpty());
        QCOMPARE(server->requests("/s").size(), 0);
        QCOMPARE(column(win, 1), QStringList({ "100.00%", "100.00%", "100.00%" }));
        QCOMPARE(table(win)->item(0, 1)->toolTip(), QStringLiteral("结果来自缓存，双击段落原创度或右键查看搜索来源"));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("3段来自缓存，结果仅供参考!"));

        widget<QCheckBox>(win, "checkBox")->setChecked(false);
        QVERIFY(check(win).isEmpty());
        QCOMPARE(server->requests("/s").size(), 3);
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("结果仅供参考!"));
    }

    // A cache file that cannot be read: the check runs without it and the note says so once.
    void cacheProblemSaid()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ycd_cache.sqlite"));
        QVERIFY(writeFile(path, QByteArray("not a database at all").repeated(500)));
        Myui win;
        win.ycdPage().setCacheForTest(std::make_shared<ycd_cache::SegmentCache>(path));
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春，夏"));
        QVERIFY(check(win).isEmpty());

        QCOMPARE(column(win, 1), QStringList({ "100.00%", "100.00%" }));
        QCOMPARE(shown(widget<QLabel>(win, "label_45")).text, QStringLiteral("缓存不可用，结果仅供参考!"));
        const QString tip = widget<QLabel>(win, "label_45")->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("缓存不可用，结果仅供参考!\n检测缓存不可用，本次检测未使用缓存："))
                && tip.size() > 40,
            qPrintable(tip));
    }

    // A row's hits in a dialog, from a double click on its score or its context menu; links open in the
    // browser, web addresses only.
    void sourcesDialog()
    {
        server->setHandler([](const RecordedRequest& r) { return ScriptedReply::html(hitsPage(wordOf(r))); });
        Myui win;
        win.show();
        widget<QPushButton>(win, "pushButton_11")->click();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春天，夏天"));
        QVERIFY(check(win).isEmpty());
        QTableWidget* t = table(win);

        LinkCatcher links;
        for (const char* scheme : { "http", "https", "file", "javascript" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
        const auto cleanupHandlers = qScopeGuard([] {
            for (const char* scheme : { "http", "https", "file", "javascript" })
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        });

        // A segment stays editable by a double click, as before; a score is not, and a double click on it shows the
        // row's hits.
        QVERIFY(t->editTriggers() & QAbstractItemView::DoubleClicked);
        QVERIFY(t->item(1, 0)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(t->item(1, 1)->flags() & Qt::ItemIsEditable));
        emit t->doubleClicked(t->model()->index(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QDialog*>(QApplication::activeModalWidget()), kWaitMs);
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QCOMPARE(dialog->objectName(), QStringLiteral("ycdSourcesDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("搜索来源"));
        QCOMPARE(dialog->parentWidget(), &win);
        QCOMPARE(widget<QLabel>(*dialog, "segmentLabel")->text(), QStringLiteral("第2段：夏天"));
        QCOMPARE(widget<QLabel>(*dialog, "resultLabel")->text(), QStringLiteral("段落原创度：100.00%"));
        QCOMPARE(widget<QLabel>(*dialog, "termsLabel")->text(), QStringLiteral("标红词：无关词"));
        QLabel* sources = widget<QLabel>(*dialog, "sourcesLabel");
        QCOMPARE(sources->textFormat(), Qt::RichText);
        QCOMPARE(plainOfRich(sources->text()),
            QStringLiteral(
                "夏天的来源\nhttps://example.invalid/1\n<img src=x>第二条\nhttp://example.invalid/2?a=1&b=2"));
        QVERIFY(!sources->text().contains(QStringLiteral("<img")));
        QVERIFY(!sources->openExternalLinks());
        emit sources->linkActivated(QStringLiteral("https://example.invalid/1"));
        emit sources->linkActivated(QStringLiteral("http://example.invalid/2?a=1&b=2"));
        emit sources->linkActivated(QStringLiteral("file:///etc/passwd"));
        emit sources->linkActivated(QStringLiteral("javascript:alert(1)"));
        QCOMPARE(links.opened,
            (QList<QUrl> { QUrl(QStringLiteral("https://example.invalid/1")),
                QUrl(QStringLiteral("http://example.invalid/2?a=1&b=2")) }));
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        emit t->doubleClicked(t->model()->index(1, 0));
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());

        // The context menu of a row shows the same for that row.
        emit t->customContextMenuRequested(t->visualItemRect(t->item(0, 0)).center());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), kWaitMs);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("查看搜索来源"));
        menu->actions().first()->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QDialog*>(QApplication::activeModalWidget()), kWaitMs);
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QCOMPARE(widget<QLabel>(*dialog, "segmentLabel")->text(), QStringLiteral("第1段：春天"));
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        // Nowhere near a row, no menu.
        emit t->customContextMenuRequested(QPoint(t->viewport()->width() - 2, t->viewport()->height() - 2));
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A row that could not be checked shows why in its dialog.
    void sourcesDialogOfANotCheckedRow()
    {
        server->setHandler([](const RecordedRequest&) { return refusedReply(); });
        auto owner = prepared();
        Myui& win = *owner;
        win.handleJc({ { QStringLiteral("msg"), ycd_test::kNotCheckedMsg },
            { QStringLiteral("data"),
                QVariantList { 1, QStringLiteral("段"), QStringLiteral("搜索引擎要求安全验证") } } });
        win.ycdPage().showSources(0);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QDialog*>(QApplication::activeModalWidget()), kWaitMs);
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QCOMPARE(widget<QLabel>(*dialog, "resultLabel")->text(), QStringLiteral("未能检测：搜索引擎要求安全验证"));
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("sourcesLabel")));
        dialog->reject();
    }

    // The report is saved where the save dialog says, in the format of the file type chosen there.
    void exportReport_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("web page") << "网页报告 (*.html)"
                                  << "报告.html"
                                  << "报告.html";
        QTest::newRow("table, suffix added") << "表格文件 (*.csv)"
                                             << "报告"
                                             << "报告.csv";
    }

    void exportReport()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir out;
        Myui win;
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("<b>春</b>，夏,秋"));
        QVERIFY(check(win).isEmpty());

        SaveDialog dialog;
        const QList<SeenBox> boxes = saveAs(win, out.path(), filter, typed, &dialog);
        QCOMPARE(dialog.title, QStringLiteral("导出报告"));
        QCOMPARE(dialog.filters, QStringList({ "网页报告 (*.html)", "表格文件 (*.csv)" }));
        QVERIFY2(dialog.suggested.startsWith(QStringLiteral("原创度检测报告_"))
                && dialog.suggested.endsWith(QStringLiteral(".html")),
            qPrintable(dialog.suggested));
        const QString path = out.filePath(saved);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("消息"));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].parent, &win);
        QCOMPARE(boxes[0].text, QStringLiteral("报告已保存：%1").arg(QDir::toNativeSeparators(path)));
        const QByteArray bytes = readFile(path);
        if (saved.endsWith(QStringLiteral(".csv"))) {
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF序号,文本内容,段落原创度,首个来源\r\n"));
            QVERIFY2(bytes.contains("\r\n3,秋,100.00%,\r\n"), bytes.constData());
        } else {
            QVERIFY(bytes.startsWith("<!DOCTYPE html>"));
            QVERIFY(bytes.contains("&lt;b&gt;春&lt;/b&gt;"));
            QVERIFY(!bytes.contains("<b>春"));
            QVERIFY(bytes.contains(QStringLiteral("<th>文本检测方式</th><td>符号拆分检测</td>").toUtf8()));
        }
    }

    // A name typed without its suffix is asked about when the suffixed file exists, as the dialog asks about the
    // name typed (a window closed while it asks writes nothing); the next dialog opens in the folder of the last
    // report.
    void exportAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("closeFirst"); // the window is closed while the question is open
        QTest::newRow("replaced") << true << false;
        QTest::newRow("kept") << false << false;
        QTest::newRow("the window closed meanwhile") << true << true;
    }

    void exportAsksBeforeReplacing()
    {
        QFETCH(bool, replace);
        QFETCH(bool, closeFirst);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("报告.html"));
        QVERIFY(writeFile(path, "mine"));
        Myui win;
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春天"));
        QVERIFY(check(win).isEmpty());

        SaveDialog dialog;
        QList<SeenBox> boxes;
        if (replace && !closeFirst) {
            boxes = saveAs(win, out.path(), QStringLiteral("网页报告 (*.html)"), QStringLiteral("报告"), &dialog);
            QCOMPARE(boxes.value(0).text, QStringLiteral("报告已保存：%1").arg(QDir::toNativeSeparators(path)));
            QVERIFY(readFile(path).startsWith("<!DOCTYPE html>"));
        } else {
            boxes = saveAs(
                win, out.path(), QStringLiteral("网页报告 (*.html)"), QStringLiteral("报告"), &dialog, replace, [&] {
                    if (closeFirst)
                        win.ycdPage().close();
                });
            QVERIFY(boxes.isEmpty());
            QVERIFY(!win.ycdPage().reportWriterForTest());
            QCOMPARE(readFile(path), QByteArray("mine"));
        }
        QCOMPARE(dialog.question, QStringLiteral("“%1”已存在，是否替换？").arg(QDir::toNativeSeparators(path)));
        if (!replace || closeFirst)
            return;

        // Saved there once, the dialog opens there next time.
        saveAs(win, out.path(), QStringLiteral("网页报告 (*.html)"), QStringLiteral("另一份.html"), &dialog);
        QCOMPARE(dialog.folder, QFileInfo(out.path()).absoluteFilePath());
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("另一份.html"))));
    }

    // A report that cannot be written says so; the page keeps what it showed, and the next try can succeed.
    void exportFailure()
    {
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("只读"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        Myui win;
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春天"));
        QVERIFY(check(win).isEmpty());
        QList<SeenBox> boxes;
        {
            WithoutDacOverride readOnly;
            boxes = saveAs(win, folder, QStringLiteral("网页报告 (*.html)"), QStringLiteral("报告.html"));
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("导出失败"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("报告未能保存到“%1”：")
                                              .arg(QDir::toNativeSeparators(folder + QStringLiteral("/报告.html")))),
            qPrintable(boxes[0].text));
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QCOMPARE(column(win, 1), QStringList { "100.00%" });

        boxes = saveAs(win, out.path(), QStringLiteral("网页报告 (*.html)"), QStringLiteral("报告.html"));
        QCOMPARE(boxes.value(0).title, QStringLiteral("消息"));
        QVERIFY(readFile(out.filePath(QStringLiteral("报告.html"))).startsWith("<!DOCTYPE html>"));
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // Nothing to save before a check has ended.
    void exportWithoutAResult()
    {
        Myui win;
        QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(win, "pushButton_38")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].text, QStringLiteral("请先进行原创度检测，再导出报告"));

        const auto gate = gates.add();
        server->setHandler([gate](const RecordedRequest&) {
            gate->pass();
            return ScriptedReply::html(kResultsPage);
        });
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春天"));
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        boxes = withBoxes([&] { widget<QPushButton>(win, "pushButton_38")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("检测尚未完成，请在检测完成后导出报告"));
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);
    }
};

QTEST_MAIN(TestYcdPage)
#include "test_page.moc"
