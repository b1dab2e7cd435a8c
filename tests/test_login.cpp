// Tests of the sign-in window `Login`: its form, attempts, boxes, links and remembered sign-in.
#include "logingui/login.h"

#include "function/credential_store.h"
#include "function/settings.h"
#include "maingui/main_gui.h"
#include "support/gate.h"
#include "support/modal_boxes.h"
#include "support/private_keyring.h"
#include "support/scratch_files.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"
#include "support/window_drag.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextCodec>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

const QByteArray kSignedInReply
    = "{\"code\":200,\"msg\":\"ok\",\"list_data\":{\"username\":\"账号甲\",\"tongzhi\":\"今日维护通知\"}}";
const QByteArray kRefusedReply = "{\"code\":400,\"msg\":\"密码错误\"}";
// A generous bound for what the window waits on, so that a failing test ends.
constexpr int kWaitMs = 20000;
// The clear buttons of the edit fields fade with animations that have no parent; one deletes
// itself on the first animation tick after its field is gone.
constexpr int kAnimationSettleMs = 100;

QString uniqueUser()
{
    return uniqueName(QStringLiteral("lg-"));
}

QString plainText(const QString& richText)
{
    return QTextDocumentFragment::fromHtml(richText).toPlainText().trimmed();
}

} // namespace

// Catches the addresses that the window opens, and whether a box was still up at that moment.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    bool boxUpWhenOpened = false;
public slots:
    void open(const QUrl& url)
    {
        opened.append(url);
        boxUpWhenOpened = boxUpWhenOpened || QApplication::activeModalWidget();
    }
};

class TestLogin : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<Myui> gui;
    std::unique_ptr<Login> login;
    std::unique_ptr<ModalAnswerer> answerer;
    QList<bool> yesIsDefault; // one per box, read while the box was open
    UrlCatcher catcher;
    QString startDir;
    // The version reply waits on it when a test must act while the attempt is under way.
    std::shared_ptr<Gate> gate;

    void serve(const QByteArray& version, const QByteArray& loginReply)
    {
        std::shared_ptr<Gate> held = gate;
        server->route("/guibanben", [version, held](const RecordedRequest&) {
            if (held)
                held->pass();
            return ScriptedReply::text(version);
        });
        server->route("/guiapi/login", [loginReply](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::json(loginReply);
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=s-1; Path=/")));
            return reply;
        });
    }

    // The start-up makes the main window unbuilt and builds it once the sign-in window is on screen; `built`
    // false stands for a sign-in that comes before that.
    void openWindows(bool built = true)
    {
        gui = built ? std::make_unique<Myui>() : std::make_unique<Myui>(Myui::Build::Later);
        login = std::make_unique<Login>(gui.get());
        login->show();
    }

    // The form's object names are the interface of these tests.
    template <typename T> T* child(const char* name) { return login->findChild<T*>(QString::fromLatin1(name)); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }

    int busyLabels() { return login->findChildren<QLabel*>(QStringLiteral("label_dh")).size(); }

    void waitForBoxes(int count) { QTRY_COMPARE_WITH_TIMEOUT(answerer->seen().size(), count, kWaitMs); }

    void checkBox(int index, QMessageBox::Icon icon, const QString& title, const QString& text)
    {
        QVERIFY(answerer->seen().size() > index);
        const SeenBox& box = answerer->seen().at(index);
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.parent, nullptr);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        QVERIFY(yesIsDefault.value(index));
    }

private slots:
    void initTestCase()
    {
        requirePrivateKeyring();
        qRegisterMetaType<DataPtr>("DataPtr");
        // Closing the sign-in window must not end the test's own event loops.
        QApplication::setQuitOnLastWindowClosed(false);
        startDir = QDir::currentPath();
        for (const char* scheme : { "https", "http" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }

    void cleanupTestCase()
    {
        for (const char* scheme : { "https", "http" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        server = freshServer();
        workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(workDir->isValid());
        QVERIFY(QFile::link(QStringLiteral(LANBI_SOURCE_DIR "/imgs"), workDir->filePath("imgs")));
        QVERIFY(QDir::setCurrent(workDir->path()));
        yesIsDefault.clear();
        answerer = std::make_unique<ModalAnswerer>([this](const SeenBox&) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            yesIsDefault.append(box && box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Yes));
        });
        catcher.opened.clear();
        catcher.boxUpWhenOpened = false;
        gate.reset();
    }

    void cleanup()
    {
        if (gate)
            gate->open();
        login.reset();
        gui.reset();
        answerer.reset();
        QTest::qWait(kAnimationSettleMs);
        QDir::setCurrent(startDir);
        workDir.reset();
        server.reset();
    }

    void formGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inPage");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("label_2") << "label_2" << true << QRect(160, 20, 201, 21);
        QTest::newRow("lineEdit") << "lineEdit" << true << QRect(160, 70, 201, 20);
        QTest::newRow("lineEdit_2") << "lineEdit_2" << true << QRect(160, 120, 201, 20);
        QTest::newRow("pushButton") << "pushButton" << true << QRect(210, 170, 101, 23);
        QTest::newRow("pushButton_2") << "pushButton_2" << true << QRect(100, 210, 75, 23);
        QTest::newRow("label_9") << "label_9" << true << QRect(200, 211, 16, 21);
        QTest::newRow("pushButton_3") << "pushButton_3" << true << QRect(225, 210, 75, 23);
        QTest::newRow("label_16") << "label_16" << true << QRect(320, 211, 16, 21);
        QTest::newRow("pushButton_4") << "pushButton_4" << true << QRect(350, 210, 75, 23);
        QTest::newRow("pushButton_12") << "pushButton_12" << false << QRect(470, 8, 12, 12);
        QTest::newRow("pushButton_11") << "pushButton_11" << false << QRect(493, 8, 12, 12);
        QTest::newRow("label") << "label" << false << QRect(350, 290, 191, 20);
        QTest::newRow("stackedWidget") << "stackedWidget" << false << QRect(0, 30, 511, 261);
    }
    void formGeometry()
    {
        QFETCH(QString, name);
        QFETCH(bool, inPage);
        QFETCH(QRect, geometry);
        openWindows();
        auto* widget = login->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), inPage ? child<QWidget>("page_3") : static_cast<QWidget*>(login.get()));
        QCOMPARE(widget->geometry(), geometry);
    }

    void formTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "label_2" << QStringLiteral("用户登录");
        QTest::newRow("sign-in") << "pushButton" << QStringLiteral("登录");
        QTest::newRow("reset") << "pushButton_2" << QStringLiteral("忘记密码");
        QTest::newRow("website") << "pushButton_3" << QStringLiteral("进入官网");
        QTest::newRow("register") << "pushButton_4" << QStringLiteral("立即注册");
        QTest::newRow("separator 1") << "label_9" << QStringLiteral("|");
        QTest::newRow("separator 2") << "label_16" << QStringLiteral("|");
        QTest::newRow("version") << "label" << QStringLiteral("澜笔AI伪原创V3.21");
    }
    void formTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        openWindows();
        auto* widget = login->findChild<QWidget*>(name);
        QVERIFY(widget);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(plainText(label->text()), text);
        else
            QCOMPARE(qobject_cast<QAbstractButton*>(widget)->text(), text);
    }

    void formLooks()
    {
        openWindows();
        QCOMPARE(login->objectName(), QStringLiteral("Form"));
        QCOMPARE(login->size(), QSize(525, 314));
        QCOMPARE(login->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
        // The platform keeps the opacity in eight bits.
        QVERIFY(qAbs(login->windowOpacity() - 0.93) <= 1.0 / 255);
        QCOMPARE(login->bb, 3.21);
        QCOMPARE(login->gui, gui.get());
        QVERIFY(login->styleSheet().contains("background-color: rgb(37, 37, 37)"));
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget(), child<QWidget>("page_3"));
        for (QLineEdit* field : { edit("lineEdit"), edit("lineEdit_2") }) {
            QVERIFY(field->isClearButtonEnabled());
            QVERIFY(field->placeholderText().isEmpty());
            QVERIFY(field->styleSheet().contains("QLineEdit:hover{border:1px solid rgb(63, 205, 139);}"));
        }
        QCOMPARE(edit("lineEdit")->echoMode(), QLineEdit::Normal);
        QCOMPARE(edit("lineEdit_2")->echoMode(), QLineEdit::Password);
        QCOMPARE(button("pushButton_12")->toolTip(), QStringLiteral("最小化"));
        QCOMPARE(button("pushButton_11")->toolTip(), QStringLiteral("关闭"));
        QVERIFY(button("pushButton_11")->text().isEmpty());
        QCOMPARE(child<QLabel>("label")->font().family(), QStringLiteral("黑体"));
        QCOMPARE(child<QLabel>("label")->font().pointSize(), 8);
        QVERIFY(button("pushButton")->styleSheet().contains("rgba(63, 205, 139, 85%)"));
        QVERIFY(button("pushButton_3")->styleSheet().contains("rgba(63, 205, 139, 85%)"));
        QVERIFY(button("pushButton_2")->styleSheet().contains("rgba(60, 223, 255, 85%)"));
        QVERIFY(button("pushButton_4")->styleSheet().contains("rgba(60, 223, 255, 85%)"));
    }

    void focusOrder()
    {
        openWindows();
        QVERIFY(QTest::qWaitForWindowActive(login.get()));
        QCOMPARE(QApplication::focusWidget(), edit("lineEdit"));
        QStringList order;
        QWidget* widget = edit("lineEdit");
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != edit("lineEdit"));
        QCOMPARE(order,
            QStringList({ "lineEdit", "lineEdit_2", "pushButton_2", "pushButton_3", "pushButton", "pushButton_4",
                "pushButton_11", "pushButton_12" }));
    }

    void titleButtons()
    {
        openWindows();
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
        QTest::mouseClick(button("pushButton_12"), Qt::LeftButton);
        QTRY_VERIFY(login->isMinimized());
        login->showNormal();
        QTest::mouseClick(button("pushButton_11"), Qt::LeftButton);
        QTRY_VERIFY(!login->isVisible());
        QVERIFY(!gui->isVisible());
    }

    void drag_data()
    {
        QTest::addColumn<QString>("target"); // empty: the window's own background
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("moves");
        const int left = Qt::LeftButton;
        QTest::newRow("left") << "" << left << left << true;
        QTest::newRow("right") << "" << int(Qt::RightButton) << int(Qt::RightButton) << false;
        QTest::newRow("left and right") << "" << left << int(Qt::LeftButton | Qt::RightButton) << false;
        QTest::newRow("on the sign-in button") << "pushButton" << left << left << false;
        QTest::newRow("in the name field") << "lineEdit" << left << left << false;
        QTest::newRow("on the heading") << "label_2" << left << left << true;
        QTest::newRow("on the version label") << "label" << left << left << true;
    }
    void drag()
    {
        QFETCH(QString, target);
        QFETCH(int, pressed);
        QFETCH(int, held);
        QFETCH(bool, moves);
        openWindows();
        login->move(100, 100);
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
        const QPoint start = login->pos();
        const QPoint offset(30, 40);
        if (target.isEmpty())
            dragFrom(login.get(), pressed, held, offset, QPoint(20, 250));
        else
            dragFrom(login->findChild<QWidget*>(target), pressed, held, offset);
        QCOMPARE(login->pos(), moves ? start + offset : start);
    }

    void signInFillsMainWindow_data()
    {
        QTest::addColumn<bool>("built");
        QTest::newRow("main window built") << true;
        QTest::newRow("main window not built yet") << false;
    }
    void signInFillsMainWindow()
    {
        QFETCH(bool, built);
        serve("3.21", kSignedInReply);
        openWindows(built);
        const QString user = uniqueUser();
        const QString password = QStringLiteral("Pw-") + user;
        QTest::keyClicks(edit("lineEdit"), user);
        QTest::keyClicks(edit("lineEdit_2"), password);
        QByteArray output;
        {
            StdoutCapture capture;
            QTest::mouseClick(button("pushButton"), Qt::LeftButton);
            QVERIFY(!button("pushButton")->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(gui->isVisible(), kWaitMs);
            output = capture.text();
        }
        QVERIFY(!login->isVisible());
        QVERIFY(gui->isBuilt());
        QCOMPARE(gui->findChildren<QWidget*>().size(), Myui().findChildren<QWidget*>().size());
        QVERIFY(gui->findChild<QLabel*>("label_user"));
        QCOMPARE(gui->findChild<QLabel*>("label_user")->text(), QStringLiteral("账号甲"));
        QCOMPARE(gui->signedInUser(), user);
        QVERIFY(gui->signedInSession());
        QVERIFY(gui->signedInSession()->session.cookieLines().join().contains("s-1"));
        QVERIFY(gui->findChild<QLabel*>("label_4")->text().contains(
            QStringLiteral("color:#ff0000;\">今日维护通知</span>")));
        QVERIFY(answerer->seen().isEmpty());
        const RecordedRequest sent = server->requests("/guiapi/login").first();
        QCOMPARE(sent.formValue("username"), user);
        QCOMPARE(sent.formValue("password"), password);
        QVERIFY(output.contains(QStringLiteral("登录成功").toUtf8()));
        QVERIFY(!output.contains(password.toUtf8()));
    }

    // The window is closed and the main window opens even when the reply lacks what it expects.
    void signInWithoutAccountDetails()
    {
        serve("3.21", "{\"code\":200}");
        openWindows();
        const QString user = uniqueUser();
        edit("lineEdit")->setText(user);
        button("pushButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(gui->isVisible(), kWaitMs);
        QVERIFY(!login->isVisible());
        QCOMPARE(gui->findChild<QLabel*>("label_user")->text(), user);
        QCOMPARE(gui->signedInUser(), user);
        QVERIFY(gui->signedInSession());
    }

    void versionNotice_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("3.22") << QByteArray("3.22");
        QTest::newRow("3.3") << QByteArray("3.3");
    }
    void versionNotice()
    {
        QFETCH(QByteArray, version);
        serve(version, kSignedInReply);
        openWindows();
        QTest::keyClick(edit("lineEdit_2"), Qt::Key_Return);
        waitForBoxes(1);
        checkBox(0, QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("发现新版本！跳转到官网下载"));
        QTRY_COMPARE(catcher.opened, QList<QUrl>({ QUrl(server->baseUrl()) }));
        QVERIFY(!catcher.boxUpWhenOpened);
        // The busy look stays; Return starts the next attempt, which meets the same notice.
        QVERIFY(!button("pushButton")->isVisible());
        QCOMPARE(busyLabels(), 1);
        QVERIFY(login->label_dh && login->label_dh->isVisible());
        QCOMPARE(login->label_dh->parentWidget(), child<QStackedWidget>("stackedWidget"));
        QCOMPARE(login->label_dh->geometry(), QRect(245, 170, 36, 36));
        QVERIFY(login->label_dh->movie());
        QCOMPARE(login->label_dh->movie(), login->gif.data());
        // A movie that has looped once names its file by its absolute path.
        QCOMPARE(QFileInfo(login->gif->fileName()).absoluteFilePath(),
            QFileInfo(QStringLiteral("imgs/loading.gif")).absoluteFilePath());
        QCOMPARE(login->gif->state(), QMovie::Running);
        QTest::keyClick(login.get(), Qt::Key_Enter);
        waitForBoxes(2);
        checkBox(1, QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("发现新版本！跳转到官网下载"));
        QTRY_COMPARE(catcher.opened.size(), 2);
        QCOMPARE(busyLabels(), 1);
        QVERIFY(!button("pushButton")->isVisible());
        QCOMPARE(server->requests("/guibanben").size(), 2);
        QVERIFY(server->requests("/guiapi/login").isEmpty());
        QVERIFY(!gui->isVisible());
    }

    void failedAttempt_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("loginReply");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << QByteArray("3.21") << kRefusedReply << true << QStringLiteral("用户名或密码错误");
        QTest::newRow("empty version") << QByteArray() << kSignedInReply << true << QStringLiteral("服务器未响应");
        QTest::newRow("html version") << QByteArray("<html>Bad Gateway</html>") << kSignedInReply << true
                                      << QStringLiteral("服务器未响应");
        QTest::newRow("unreachable") << QByteArray("3.21") << kSignedInReply << false << QStringLiteral("服务器未响应");
    }
    void failedAttempt()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, loginReply);
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        serve(version, loginReply);
        if (!reachable) {
            TestServer gone;
            qputenv("LANBI_BASE_URL", gone.baseUrl().toUtf8());
        }
        const QByteArray remembered = "keep-user\r\nkeep-pw";
        QVERIFY(writeFile("user.ini", remembered));
        openWindows();
        const QString user = uniqueUser();
        edit("lineEdit")->setText(user);
        edit("lineEdit_2")->setText(QStringLiteral("wrong"));
        // A second try works the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 0)
                QTest::mouseClick(button("pushButton"), Qt::LeftButton);
            else
                QTest::keyClick(edit("lineEdit_2"), Qt::Key_Return);
            waitForBoxes(attempt + 1);
            checkBox(attempt, QMessageBox::Critical, QStringLiteral("错误"), text);
            QVERIFY(button("pushButton")->isVisible());
            QVERIFY(button("pushButton")->isEnabled());
            QCOMPARE(button("pushButton")->text(), QStringLiteral("登陆"));
            QTRY_COMPARE(busyLabels(), 0);
        }
        QCOMPARE(edit("lineEdit")->text(), user);
        QCOMPARE(edit("lineEdit_2")->text(), QStringLiteral("wrong"));
        QVERIFY(login->isVisible());
        QVERIFY(!gui->isVisible());
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(readFile("user.ini"), remembered);
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::nullopt);
    }

    void keyWhileBusyStartsNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in password field") << "lineEdit_2" << int(Qt::Key_Return);
        QTest::newRow("Enter in user field") << "lineEdit" << int(Qt::Key_Enter);
        QTest::newRow("Return on a link button") << "pushButton_3" << int(Qt::Key_Return);
    }
    void keyWhileBusyStartsNothing()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        gate = std::make_shared<Gate>();
        serve("3.21", kRefusedReply);
        openWindows();
        auto* widget = login->findChild<QWidget*>(field);
        QTest::keyClick(widget, Qt::Key(key));
        QVERIFY(!button("pushButton")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(server->requests("/guibanben").size(), 1, kWaitMs);
        QTest::keyClick(widget, Qt::Key(key));
        QTest::keyClick(edit("lineEdit_2"), Qt::Key_Return);
        QTest::keyClick(login.get(), Qt::Key_Enter);
        QCOMPARE(busyLabels(), 1);
        gate->open();
        waitForBoxes(1);
        QCOMPARE(server->requests("/guibanben").size(), 1);
        QCOMPARE(server->requests("/guiapi/login").size(), 1);
        QTRY_COMPARE(busyLabels(), 0);
    }

    void otherKeysDoNothing()
    {
        serve("3.21", kRefusedReply);
        openWindows();
        QTest::keyClick(edit("lineEdit_2"), Qt::Key_Escape);
        QTest::keyClick(login.get(), Qt::Key_Space);
        QTest::qWait(0);
        QVERIFY(button("pushButton")->isVisible());
        QVERIFY(!login->backend);
        QCOMPARE(server->requestCount(), 0);
    }

    void links_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("boxText"); // "%1" is the base address; empty: no box
        QTest::addColumn<QString>("path");
        QTest::newRow("website") << "pushButton_3" << QStringLiteral("进入澜笔AI官网(%1)") << QString();
        QTest::newRow("register") << "pushButton_4" << QStringLiteral("跳转到澜笔AI官网注册")
                                  << QStringLiteral("login");
        QTest::newRow("password reset") << "pushButton_2" << QString() << QStringLiteral("forgetpwd");
    }
    void links()
    {
        QFETCH(QString, button);
        QFETCH(QString, boxText);
        QFETCH(QString, path);
        openWindows();
        login->findChild<QPushButton*>(button)->click();
        QTRY_COMPARE(catcher.opened, QList<QUrl>({ QUrl(server->baseUrl() + path) }));
        QVERIFY(!catcher.boxUpWhenOpened);
        if (boxText.isEmpty()) {
            QVERIFY(answerer->seen().isEmpty());
        } else {
            QCOMPARE(answerer->seen().size(), 1);
            checkBox(0, QMessageBox::Information, QStringLiteral("提示"),
                boxText.contains("%1") ? boxText.arg(server->baseUrl()) : boxText);
        }
        QCOMPARE(server->requestCount(), 0);
    }

    void rememberedSignIn()
    {
        serve("3.21", kSignedInReply);
        const QString user = uniqueUser();
        const QString password = QStringLiteral("Pw-") + user;
        QVERIFY(writeFile("user.ini", (user + "\r\n" + password).toUtf8()));
        openWindows();
        QCOMPARE(edit("lineEdit")->text(), user);
        QCOMPARE(edit("lineEdit_2")->text(), password);
        QCOMPARE(edit("lineEdit_2")->echoMode(), QLineEdit::Password);
        QTest::keyClick(edit("lineEdit_2"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(gui->isVisible(), kWaitMs);
        // The password is filed in the store after the record: wait until the worker is done.
        QTRY_VERIFY_WITH_TIMEOUT(!login->backend, kWaitMs);
        QCOMPARE(readFile("user.ini"), QTextCodec::codecForLocale()->fromUnicode(user));

        // The next start prefills both fields again, the password from the credential store.
        login.reset();
        gui.reset();
        openWindows();
        QCOMPARE(edit("lineEdit")->text(), user);
        QCOMPARE(edit("lineEdit_2")->text(), password);
    }

    // Closing during an attempt drops it: nothing opens, nothing is remembered, no login is sent.
    void closeDuringAttempt()
    {
        gate = std::make_shared<Gate>();
        serve("3.21", kSignedInReply);
        openWindows();
        const QString user = uniqueUser();
        edit("lineEdit")->setText(user);
        edit("lineEdit_2")->setText(QStringLiteral("pw"));
        button("pushButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(server->requests("/guibanben").size(), 1, kWaitMs);
        const QPointer<LoginThread> worker = login->backend;
        QVERIFY(worker && worker->isRunning());
        login->close();
        gate->open();
        // The window waits for its worker before it goes; a running thread destroyed would abort.
        login.reset();
        QVERIFY(!worker);
        QCoreApplication::processEvents();
        QVERIFY(!gui->isVisible());
        QVERIFY(answerer->seen().isEmpty());
        QVERIFY(server->requests("/guiapi/login").isEmpty());
        QVERIFY(!QFile::exists("user.ini"));
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::nullopt);
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
