// Tests of the single-article page (单篇) of `Myui`: dpzh, danpianzhuanhuan, dpclear, against the test HTTPS server.
#include "maingui/main_gui.h"

#include "maingui/danpian_page.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

const QString kBusyName = QStringLiteral("label_23");

} // namespace

class TestDanpianPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;

    static QList<QLabel*> busyLabels(Myui& win) { return busyLabelsOn(win, "page_3", kBusyName); }

    // Presses convert and answers the boxes until the page is idle again.
    static QList<SeenBox> convert(Myui& win)
    {
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_15")->click();
        if (!QTest::qWaitFor([&] { return busyLabels(win).isEmpty(); }, kWaitMs))
            qWarning("busy label still shown");
        return answerer.seen();
    }

    void serveOnce(const ScriptedReply& reply)
    {
        server->route("/guiapi/danpian", [reply](const RecordedRequest&) { return reply; });
    }

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR))); }

    void init() { server = rewritingServer(); }

    void cleanup()
    {
        gates.openAll();
        server.reset();
    }

    void initialPage()
    {
        Myui win;
        QCOMPARE(widget<QTextEdit>(win, "textEdit")->placeholderText(), QStringLiteral("请输入内容："));
        for (const char* name : { "textEdit", "textEdit_6" }) {
            QTextDocument* document = widget<QTextEdit>(win, name)->document();
            QCOMPARE(document->blockCount(), 1);
            const QTextBlockFormat format = document->firstBlock().blockFormat();
            QCOMPARE(format.topMargin(), 10.0);
            QCOMPARE(format.bottomMargin(), 15.0);
            QCOMPARE(format.leftMargin(), 7.0);
            QCOMPARE(format.background().color(), QColor(Qt::white));
        }
        QVERIFY(busyLabels(win).isEmpty());
    }

    void sent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("6000 characters, sent whole") << QString(6000, QChar(0x6587)) << 6000;
        QTest::newRow("one character outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << 1;
        QTest::newRow("paragraphs, spaces and markup kept") << QStringLiteral("  第一段 <b>&amp;</b>\n第二段  ") << 24;
    }

    void sent()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(text);

        QVERIFY(convert(*win).isEmpty());
        const QList<RecordedRequest> requests = server->requests("/guiapi/danpian");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].form.size(), 2);
        QCOMPARE(requests[0].form[0].first, QByteArray("aitd"));
        QCOMPARE(requests[0].formValue("aitd"), QStringLiteral("Ai1"));
        QCOMPARE(requests[0].formValue("content"), text);

        const QString label25 = widget<QLabel>(*win, "label_25")->text();
        QCOMPARE(plainOfRich(label25), QString::number(count));
        QVERIFY(label25.contains(QStringLiteral("align=\"right\"")));
        QVERIFY(label25.contains(QStringLiteral("font-weight:600; color:#616161;")));

        const QString result = kRewritePrefix + text;
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), result);
        const QString label38 = widget<QLabel>(*win, "label_38")->text();
        QCOMPARE(plainOfRich(label38), QString::number(count + kRewritePrefix.size()));
        QVERIFY(label38.contains(QStringLiteral("align=\"left\"")));
        QVERIFY(label38.contains(QStringLiteral("font-weight:600; color:#616161;")));

        // The count is the converted text's until the next convert, whatever is typed meanwhile.
        QTest::keyClicks(widget<QTextEdit>(*win, "textEdit"), QStringLiteral("more words"));
        QCOMPARE(widget<QLabel>(*win, "label_25")->text(), label25);
    }

    void busyLabelWhilePending()
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QRadioButton>(*win, "radioButton_4")->setChecked(true);
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("原文"));
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);

        const QList<QLabel*> labels = busyLabels(*win);
        QCOMPARE(labels.size(), 1);
        QLabel* busy = labels[0];
        QCOMPARE(busy->geometry(), QRect(385, 290, 105, 42));
        QVERIFY(!busy->isHidden());
        QVERIFY(busy->movie());
        QCOMPARE(busy->movie()->fileName(), QStringLiteral("imgs/load.gif"));
        QCOMPARE(busy->movie()->state(), QMovie::Running);
        QCOMPARE(win->danpianPage().gif(), busy->movie());
        QVERIFY(win->danpianPage().backend2 && win->danpianPage().backend2->isRunning());
        // The label lies over the button, so a mouse click lands on the label.
        QPushButton* button = widget<QPushButton>(*win, "pushButton_15");
        QCOMPARE(widget<QWidget>(*win, "page_3")->childAt(button->geometry().center()), busy);
        // The channel was read at the press: changing it now changes nothing.
        widget<QRadioButton>(*win, "radioButton_2")->setChecked(true);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("2"));

        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(server->requests("/guiapi/danpian")[0].formValue("aitd"), QStringLiteral("Ai4"));
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("原文"));
    }

    void refusal()
    {
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("旧文"));
        QVERIFY(convert(*win).isEmpty());
        const QString oldResult = widget<QTextEdit>(*win, "textEdit_6")->toPlainText();
        const QString oldCount = widget<QLabel>(*win, "label_38")->text();

        serveOnce(ScriptedReply::json("{\"code\":400,\"msg\":\"字数超出<b>限制</b>\"}"));
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("新的文字"));
        int busyWhileOpen = -1;
        ModalAnswerer answerer([&](const SeenBox&) { busyWhileOpen = busyLabels(*win).size(); });
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        const SeenBox box = answerer.seen()[0];
        QCOMPARE(box.title, QStringLiteral("失败400"));
        // The service's reason is shown as it came, not read as markup.
        QCOMPARE(box.text, QStringLiteral("字数超出<b>限制</b>"));
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent, win.get());
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(busyWhileOpen, 1);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), oldResult);
        QCOMPARE(widget<QLabel>(*win, "label_38")->text(), oldCount);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("4"));
    }

    void failures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message"); // how the box text starts
        ScriptedReply dropped = ScriptedReply::json("{\"code\":200,\"content\":\"被截断的长长的回复内容\"}");
        dropped.dropMidBody = true;
        const ScriptedReply any = ScriptedReply::json("{\"code\":200,\"content\":\"x\"}");
        QTest::newRow("no connection") << any << true << "无法连接服务器或服务器响应超时";
        QTest::newRow("dropped mid-body") << dropped << false << "无法连接服务器或服务器响应超时";
        QTest::newRow("not JSON") << ScriptedReply::html("<html>维护中</html>") << false << "服务器返回的内容无法识别";
        QTest::newRow("no code") << ScriptedReply::json("{\"msg\":\"ok\",\"content\":\"x\"}") << false
                                 << "服务器的回复缺少状态码";
        QTest::newRow("refusal without msg")
            << ScriptedReply::json("{\"code\":500}") << false << "服务器拒绝了请求（状态码500），但未说明原因";
        QTest::newRow("success without content")
            << ScriptedReply::json("{\"code\":200,\"msg\":\"ok\"}") << false << "服务器的回复缺少转换后的内容";
    }

    void failures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        serveOnce(reply);
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit_6")->setPlainText(QStringLiteral("上次的结果"));
        if (serverDown)
            server.reset();

        const QList<SeenBox> boxes = convert(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("失败"));
        QVERIFY2(boxes[0].text.startsWith(message), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY(busyLabels(*win).isEmpty());
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), QStringLiteral("上次的结果"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QStringLiteral("0"));
    }

    void clearKeepsCounters()
    {
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("一二三"));
        QVERIFY(convert(*win).isEmpty());
        widget<QTextEdit>(*win, "textEdit_6")->append(QStringLiteral("edited"));
        widget<QPushButton>(*win, "pushButton_32")->click();
        QVERIFY(widget<QTextEdit>(*win, "textEdit")->toPlainText().isEmpty());
        QVERIFY(widget<QTextEdit>(*win, "textEdit_6")->toPlainText().isEmpty());
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("3"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QString::number(3 + kRewritePrefix.size()));
        QCOMPARE(server->requestCount(), 1);
    }

    void overlappingRequests()
    {
        const auto first = gates.add();
        const auto second = gates.add();
        server->route("/guiapi/danpian", [first, second](const RecordedRequest& r) {
            (r.formValue("content") == QStringLiteral("一") ? first : second)->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        QPushButton* button = widget<QPushButton>(*win, "pushButton_15");
        button->setFocus();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("一"));
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(first->waiting(), 1, kWaitMs);
        const QPointer<QThread> firstWorker = win->danpianPage().backend2;
        QCOMPARE(busyLabels(*win).size(), 1);
        QLabel* firstLabel = busyLabels(*win)[0];
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("二"));
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(second->waiting(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win).size(), 2);
        QVERIFY(win->danpianPage().backend2 != firstWorker);
        QVERIFY(firstWorker && firstWorker->isRunning());

        // The later request answers first and removes its own label, not the first one's.
        second->open();
        QTRY_COMPARE_WITH_TIMEOUT(busyLabels(*win).size(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win)[0], firstLabel);
        QCOMPARE(firstLabel->movie()->state(), QMovie::Running);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("二"));
        first->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("一"));
        QTRY_VERIFY_WITH_TIMEOUT(!firstWorker, kWaitMs);
    }

    void windowGoneDuringRequest()
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        const QPointer<QThread> worker = win->danpianPage().backend2;
        QVERIFY(worker);
        // Destroying the window ends the request under way and waits for its worker.
        QVERIFY(withBoxes([&] { win.reset(); }).isEmpty());
        QVERIFY(!worker || worker->isFinished());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);
    }
};

QTEST_MAIN(TestDanpianPage)
#include "test_danpian_page.moc"
