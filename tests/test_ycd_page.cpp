// Tests of the originality page (原创度检测) of `Myui`: jiance, handleJc, xianshi, clear2 and tingzhi2, against the
// test HTTPS server standing in for the web search.
#include "maingui/main_gui.h"

#include "maingui/ycd_page.h"

#include "maingui/ycd_test.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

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
        const QPointer<QThread> worker = win.ycdPage().backend2;
        if (!QTest::qWaitFor([&] { return !worker; }, kWaitMs))
            qWarning("the check did not end");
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
        server = std::make_unique<TestServer>();
        server->applyToEnvironment();
        server->setHandler([](const RecordedRequest&) { return ScriptedReply::html(kResultsPage); });
    }

    void cleanup()
    {
        gates.openAll();
        server.reset();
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
        QVERIFY(!win.ycdPage().backend2);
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
        QVERIFY(!win.ycdPage().backend2);
        QCOMPARE(server->requestCount(), 0);

        // With the punctuation split the piece length plays no part.
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(QStringLiteral("春，夏。"));
        QVERIFY(check(win).isEmpty());
        QCOMPARE(column(win, 0), QStringList({ "春", "夏", "" }));
    }

    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("segments");
        const QString forty = QString(QStringLiteral("春夏秋冬")).repeated(10);
        QTest::newRow("40 characters by 18")
            << forty << QStringList { forty.left(18), forty.mid(18, 18), forty.mid(36) };
        const QString thirtySix = forty.left(36);
        QTest::newRow("36 characters by 18")
            << thirtySix << QStringList { thirtySix.left(18), thirtySix.mid(18), QString() };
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
        if (at < 0) {
            QCOMPARE(edit->toHtml(), before);
            return;
        }
        QTextDocument* document = edit->document();
        QCOMPARE(document->blockCount(), 1);
        const QTextBlockFormat paragraph = document->firstBlock().blockFormat();
        for (const qreal margin : { paragraph.topMargin(), paragraph.bottomMargin(), paragraph.leftMargin(),
                 paragraph.rightMargin(), paragraph.textIndent() })
            QCOMPARE(margin, 0.0);
        int position = -1;
        QString highlighted;
        for (auto it = document->firstBlock().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QCOMPARE(format.fontFamily(), QStringLiteral("SimSun"));
            if (format.foreground().color() == QColor(kRed)) {
                QCOMPARE(position, -1);
                position = fragment.position();
                highlighted = fragment.text();
                QCOMPARE(format.fontPointSize(), 11.0);
            } else {
                QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
                QCOMPARE(format.property(QTextFormat::FontPixelSize).toInt(), 14);
            }
        }
        QCOMPARE(position, at);
        // A line break inside the paragraph is a line separator that reads back as a line feed.
        QCOMPARE(highlighted.replace(QChar::LineSeparator, QLatin1Char('\n')), segment);
    }

    void stopDividesByAll()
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
        const QPointer<QThread> worker = win.ycdPage().backend2;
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
        QCOMPARE(value.text, QStringLiteral("40.0%"));
        QCOMPARE(value.format.foreground().color(), QColor(kRed));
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
        const QPointer<QThread> first = win.ycdPage().backend2;
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);

        edit->setPlainText(QStringLiteral("新一，新二"));
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> second = win.ycdPage().backend2;
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(!second, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!first, kWaitMs);

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(column(win, 0), QStringList({ "新一", "新二" }));
        QCOMPARE(shown(widget<QLabel>(win, "label_46")).text, QStringLiteral("100.0%"));
        QCOMPARE(gate->waiting(), 1);
    }
};

QTEST_MAIN(TestYcdPage)
#include "test_ycd_page.moc"
