// Tests of the account page (个人中心) of `Myui`: the account refresh and feedback (liuyan), each a request on a
// worker of its own, against the test HTTPS server.
#include "maingui/main_gui.h"

#include "maingui/account/page.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"

#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

#include <atomic>
#include <memory>

class TestAccountPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;

    std::unique_ptr<Myui> signedIn()
    {
        auto win = std::make_unique<Myui>();
        win->signIn(QStringLiteral("signin-user"), std::make_shared<Data>(), {});
        return win;
    }

    // Presses the button and answers the boxes until the page's request has been handled.
    static QList<SeenBox> press(Myui& win, const char* button)
    {
        ModalAnswerer answerer;
        widget<QPushButton>(win, button)->click();
        AccountPage& page = win.accountPage();
        if (!QTest::qWaitFor([&] { return !page.refreshing && !page.sending; }, kWaitMs))
            qWarning("request still under way");
        return answerer.seen();
    }

    // The notice bar's text when it is one red paragraph.
    static QString noticeShown(Myui& win)
    {
        QTextDocument notice;
        notice.setHtml(widget<QLabel>(win, "label_4")->text());
        const bool oneRedParagraph = notice.blockCount() == 1
            && notice.begin().begin().fragment().charFormat().foreground().color() == QColor(Qt::red);
        return oneRedParagraph ? notice.toPlainText() : QStringLiteral("(not one red paragraph)");
    }

    // Routes `path` to answers held at a gate.
    std::shared_ptr<Gate> holdAnswers(const QByteArray& path, const QByteArray& body)
    {
        auto gate = gates.add();
        server->route(path, [gate, body](const RecordedRequest&) {
            gate->pass();
            return ScriptedReply::json(body);
        });
        return gate;
    }

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR))); }

    void init() { server = freshServer(); }

    void cleanup()
    {
        gates.openAll();
        server.reset();
    }

    void accountRefresh()
    {
        // Each refresh brings a new notice; the name differs from the one used at sign-in.
        auto served = std::make_shared<std::atomic<int>>(0);
        server->route("/guiapi/userinfo", [served](const RecordedRequest&) {
            const QByteArray notice = ++*served == 1 ? "系统维护 & 升级" : "维护结束";
            return ScriptedReply::json("{\"code\":200,\"msg\":\"ok\",\"list_data\":{\"username\":\"改过的名字\","
                                       "\"tongzhi\":\""
                + notice + "\"}}");
        });
        auto win = signedIn();
        widget<QPushButton>(*win, "pushButton_5")->click();
        StdoutCapture out;
        QVERIFY(press(*win, "pushButton").isEmpty());
        QCOMPARE(widget<QStackedWidget>(*win, "stackedWidget")->currentWidget(), widget<QWidget>(*win, "page"));
        QCOMPARE(widget<QLabel>(*win, "label_user")->text(), QStringLiteral("改过的名字"));
        QCOMPARE(noticeShown(*win), QStringLiteral("系统维护 & 升级"));
        QVERIFY(QString::fromUtf8(out.text()).contains(QStringLiteral("系统维护 & 升级")));

        // The next refresh still sends the name typed at sign-in, not the one shown.
        widget<QPushButton>(*win, "pushButton_4")->click();
        QVERIFY(press(*win, "pushButton").isEmpty());
        QCOMPARE(noticeShown(*win), QStringLiteral("维护结束"));
        QCOMPARE(widget<QStackedWidget>(*win, "stackedWidget")->currentWidget(), widget<QWidget>(*win, "page"));
        const QList<RecordedRequest> requests = server->requests("/guiapi/userinfo");
        QCOMPARE(requests.size(), 2);
        for (const RecordedRequest& request : requests) {
            QCOMPARE(request.form.size(), 1);
            QCOMPARE(request.formValue("username"), QStringLiteral("signin-user"));
        }
    }

    void refreshDoesNotWaitForTheReply()
    {
        auto gate = holdAnswers("/guiapi/userinfo", "{\"list_data\":{\"username\":\"新名字\",\"tongzhi\":\"新通知\"}}");
        auto win = signedIn();
        widget<QLabel>(*win, "label_user")->setText(QStringLiteral("旧名字"));
        widget<QPushButton>(*win, "pushButton_9")->click();

        // Title, highlight and page at once, while the answer is still held; the name and the notice only with it.
        widget<QPushButton>(*win, "pushButton")->click();
        QVERIFY(win->accountPage().refreshing);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        QCOMPARE(widget<QStackedWidget>(*win, "stackedWidget")->currentWidget(), widget<QWidget>(*win, "page"));
        QVERIFY(widget<QLabel>(*win, "label_biaoti")->text().contains(QStringLiteral("个人中心")));
        QCOMPARE(widget<QLabel>(*win, "label_user")->text(), QStringLiteral("旧名字"));

        // A second press while the first is under way sends nothing more.
        widget<QPushButton>(*win, "pushButton_10")->click();
        widget<QPushButton>(*win, "pushButton")->click();
        QCOMPARE(widget<QStackedWidget>(*win, "stackedWidget")->currentWidget(), widget<QWidget>(*win, "page"));
        gate->open();
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>(*win, "label_user")->text(), QStringLiteral("新名字"), kWaitMs);
        QCOMPARE(noticeShown(*win), QStringLiteral("新通知"));
        QTRY_VERIFY_WITH_TIMEOUT(!win->accountPage().refreshing, kWaitMs);
        QCOMPARE(server->requests("/guiapi/userinfo").size(), 1);

        // Once it is done, the next press asks again.
        QVERIFY(press(*win, "pushButton").isEmpty());
        QCOMPARE(server->requests("/guiapi/userinfo").size(), 2);
    }

    void refreshFailures_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("no session") << false << ScriptedReply() << "尚未登录，无法获取账户信息";
        ScriptedReply dropped
            = ScriptedReply::json("{\"code\":200,\"list_data\":{\"username\":\"x\",\"tongzhi\":\"y\"}}");
        dropped.dropMidBody = true;
        QTest::newRow("connection dropped") << true << dropped << "获取账户信息失败：无法连接服务器或服务器响应超时";
        QTest::newRow("not JSON") << true << ScriptedReply::html("<html>502 Bad Gateway</html>")
                                  << "获取账户信息失败：服务器返回的内容无法识别";
        const QString missing = QStringLiteral("获取账户信息失败：服务器的回复缺少用户名或通知");
        QTest::newRow("no list_data") << true << ScriptedReply::json("{\"code\":200,\"msg\":\"ok\"}") << missing;
        QTest::newRow("list_data not an object") << true << ScriptedReply::json("{\"list_data\":\"x\"}") << missing;
        QTest::newRow("no username") << true << ScriptedReply::json("{\"list_data\":{\"tongzhi\":\"y\"}}") << missing;
        QTest::newRow("no tongzhi") << true << ScriptedReply::json("{\"list_data\":{\"username\":\"x\"}}") << missing;
        QTest::newRow("username not text")
            << true << ScriptedReply::json("{\"list_data\":{\"username\":{},\"tongzhi\":\"y\"}}") << missing;
    }

    void refreshFailures()
    {
        QFETCH(bool, withSession);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, text);
        server->route("/guiapi/userinfo", [reply](const RecordedRequest&) { return reply; });
        Myui win;
        if (withSession)
            win.signIn(QStringLiteral("signin-user"), std::make_shared<Data>(), {});
        widget<QLabel>(win, "label_user")->setText(QStringLiteral("旧名字"));
        win.setNotice(QStringLiteral("旧通知"));
        const QString oldNotice = widget<QLabel>(win, "label_4")->text();
        widget<QPushButton>(win, "pushButton_9")->click();

        const QList<SeenBox> boxes = press(win, "pushButton");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QVERIFY2(boxes[0].text.startsWith(text), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].parent, &win);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(boxes[0].okIsDefault);
        QCOMPARE(widget<QLabel>(win, "label_user")->text(), QStringLiteral("旧名字"));
        QCOMPARE(widget<QLabel>(win, "label_4")->text(), oldNotice);
        QCOMPARE(widget<QStackedWidget>(win, "stackedWidget")->currentWidget(), widget<QWidget>(win, "page"));
        QCOMPARE(server->requests("/guiapi/userinfo").size(), withSession ? 1 : 0);
    }

    void feedback_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("sent");
        const ScriptedReply accepted = ScriptedReply::json("{\"code\":200,\"msg\":\"ok\"}");
        ScriptedReply dropped = accepted;
        dropped.dropMidBody = true;
        const int info = QMessageBox::Information;
        const int critical = QMessageBox::Critical;
        QTest::newRow("empty") << "" << true << accepted << "失败"
                               << "请在输入框中输入内容" << critical << false;
        QTest::newRow("accepted") << "希望增加导出 & 分享功能" << true << accepted << "操作成功"
                                  << "感谢您的反馈与建议" << info << true;
        QTest::newRow("spaces sent unchanged") << "   " << true << accepted << "操作成功"
                                               << "感谢您的反馈与建议" << info << true;
        QTest::newRow("refused") << "建议" << true << ScriptedReply::json("{\"code\":500,\"msg\":\"busy\"}")
                                 << "操作失败"
                                 << "您的留言失败，请重试" << critical << true;
        QTest::newRow("code as text") << "建议" << true << ScriptedReply::json("{\"code\":\"200\"}") << "操作失败"
                                      << "您的留言失败，请重试" << critical << true;
        QTest::newRow("not JSON") << "建议" << true << ScriptedReply::html("<html>oops</html>") << "操作失败"
                                  << "您的留言失败，请重试" << critical << true;
        QTest::newRow("connection dropped") << "建议" << true << dropped << "操作失败"
                                            << "您的留言失败，请重试" << critical << true;
        QTest::newRow("no session") << "建议" << false << accepted << "操作失败"
                                    << "您的留言失败，请重试" << critical << false;
    }

    void feedback()
    {
        QFETCH(QString, text);
        QFETCH(bool, withSession);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(bool, sent);
        server->route("/guiapi/liuyan", [reply](const RecordedRequest&) { return reply; });
        auto win = withSession ? signedIn() : std::make_unique<Myui>();
        widget<QLineEdit>(*win, "lineEdit")->setText(text);

        const QList<SeenBox> boxes = press(*win, "pushButton_12");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, title);
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(int(boxes[0].icon), icon);
        QCOMPARE(boxes[0].parent, win.get());
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(boxes[0].okIsDefault);
        // Only a message the service accepted leaves the line empty for the next one.
        const bool accepted = title == QStringLiteral("操作成功");
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit")->text(), accepted ? QString() : text);
        const QList<RecordedRequest> requests = server->requests("/guiapi/liuyan");
        QCOMPARE(requests.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(requests[0].form.size(), 1);
            QCOMPARE(requests[0].formValue("liuyan"), text);
        }
    }

    void feedbackDoesNotWaitForTheReply()
    {
        auto gate = holdAnswers("/guiapi/liuyan", "{\"code\":200}");
        auto win = signedIn();
        widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("慢慢来"));
        ModalAnswerer answerer;
        // The press returns while the answer is still held; its box comes with the answer.
        widget<QPushButton>(*win, "pushButton_12")->click();
        QVERIFY(win->accountPage().sending);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        QVERIFY(answerer.seen().isEmpty());
        // The box of the first message is still to come: a second press sends nothing.
        widget<QPushButton>(*win, "pushButton_12")->click();
        // A line begun meanwhile is the next message: it stays when the first one is accepted.
        widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("慢慢来，下一条"));
        gate->open();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), 1, kWaitMs);
        QCOMPARE(answerer.seen()[0].title, QStringLiteral("操作成功"));
        QCOMPARE(server->requests("/guiapi/liuyan").size(), 1);
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit")->text(), QStringLiteral("慢慢来，下一条"));
    }

    void feedbackOnlyByButton()
    {
        server->route("/guiapi/liuyan", [](const RecordedRequest&) { return ScriptedReply::json("{\"code\":200}"); });
        auto win = signedIn();
        widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("再来一次"));
        QVERIFY(withBoxes([&] { QTest::keyClick(widget<QLineEdit>(*win, "lineEdit"), Qt::Key_Return); }).isEmpty());
        QCOMPARE(server->requestCount(), 0);
        for (int i = 0; i < 2; ++i) {
            widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("再来一次"));
            QCOMPARE(press(*win, "pushButton_12").size(), 1);
        }
        const QList<RecordedRequest> requests = server->requests("/guiapi/liuyan");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].formValue("liuyan"), QStringLiteral("再来一次"));
    }

    void closeWhileRequestsAreUnderWay()
    {
        auto refresh = holdAnswers("/guiapi/userinfo", "{\"list_data\":{\"username\":\"x\",\"tongzhi\":\"y\"}}");
        auto send = holdAnswers("/guiapi/liuyan", "{\"code\":200}");
        auto win = signedIn();
        win->show();
        widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("关闭前的留言"));
        widget<QPushButton>(*win, "pushButton")->click();
        widget<QPushButton>(*win, "pushButton_12")->click();
        QTRY_VERIFY_WITH_TIMEOUT(refresh->waiting() == 1 && send->waiting() == 1, kWaitMs);
        const QPointer<QThread> refreshing = win->accountPage().refreshing;
        const QPointer<QThread> sending = win->accountPage().sending;

        // The close ends both requests and waits for their workers; no box comes after it.
        ModalAnswerer answerer;
        QVERIFY(win->close());
        QVERIFY(!refreshing);
        QVERIFY(!sending);
        QTest::qWait(50);
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(widget<QLabel>(*win, "label_user")->text(), QStringLiteral("signin-user"));
    }
};

QTEST_MAIN(TestAccountPage)
#include "test_page.moc"
