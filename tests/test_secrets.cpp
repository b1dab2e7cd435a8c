// Secrets over a whole session: the password and the two search cookies never reach standard output, standard
// error, a message box or any file but the credential store. The session (sign-in, then every operation of the
// main window) runs in a child process of this binary, so that everything it writes is caught.
#include "logingui/login.h"

#include "function/credential_store.h"
#include "maingui/main_gui.h"
#include "maingui/account/page.h"
#include "maingui/piliang/page.h"
#include "maingui/ycd/page.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/private_keyring.h"
#include "support/scratch_files.h"
#include "support/sound_service.h"
#include "support/test_server.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <cstdio>

namespace {

const char kSessionArgument[] = "--whole-session";
// Far above what the session takes, so that only a hang trips it.
constexpr int kSessionBoundMs = 120000;
const QStringList kSources = { QStringLiteral("1.txt"), QStringLiteral("2.txt") };

// The child: signs in through the sign-in window, then runs a single article, a batch, a creation run, an
// originality check, the account refresh and a feedback message, and closes the main window. Every box it met
// goes to standard output, which the parent reads. Returns the program's exit status.
int runSession(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[2]);
    const QString user = QString::fromLocal8Bit(argv[3]);
    const QString password = QString::fromLocal8Bit(argv[4]);
    if (!QDir::setCurrent(root + QStringLiteral("/work")))
        return 2;

    int failures = 0;
    const auto step = [&failures](const char* name, const std::function<bool()>& done) {
        const bool ok = QTest::qWaitFor(done, kWaitMs);
        std::printf("step %s: %s\n", name, ok ? "done" : "did not end");
        std::fflush(stdout);
        failures += ok ? 0 : 1;
    };
    ModalAnswerer answerer([](const SeenBox& box) {
        std::printf("box [%s] [%s]\n", qUtf8Printable(box.title), qUtf8Printable(box.text));
        std::fflush(stdout);
    });

    Myui gui;
    Login login(&gui);
    login.show();
    widget<QLineEdit>(login, "lineEdit")->setText(user);
    widget<QLineEdit>(login, "lineEdit_2")->setText(password);
    widget<QPushButton>(login, "pushButton")->click();
    step("sign-in", [&] { return gui.isVisible() && gui.signedInSession(); });

    widget<QTextEdit>(gui, "textEdit")->setPlainText(QStringLiteral("单篇原文"));
    widget<QPushButton>(gui, "pushButton_15")->click();
    step("single article", [&] { return !widget<QWidget>(gui, "page_3")->findChild<QLabel*>("label_23"); });

    gui.piliangPage().y_list_data.clear();
    for (const QString& name : kSources)
        gui.piliangPage().y_list_data << root + QStringLiteral("/in/") + name;
    widget<QLineEdit>(gui, "lineEdit_5")->setText(gui.piliangPage().y_list_data.join(QString()));
    widget<QLineEdit>(gui, "lineEdit_6")->setText(root + QStringLiteral("/out"));
    const int boxesBefore = answerer.seen().size();
    widget<QPushButton>(gui, "pushButton_14")->click();
    step("batch", [&] { return answerer.seen().size() > boxesBefore; });

    widget<QLineEdit>(gui, "lineEdit_9")->setText(QStringLiteral("春天"));
    widget<QPushButton>(gui, "pushButton_25")->click();
    step("creation", [&] { return !widget<QWidget>(gui, "page_8")->findChild<QLabel*>("label_cz"); });

    widget<QTextEdit>(gui, "textEdit_5")->setPlainText(QStringLiteral("春天来了，花开了"));
    widget<QPushButton>(gui, "pushButton_19")->click();
    const QPointer<QThread> check = gui.ycdPage().checkWorkerForTest();
    step("originality", [&] { return !check; });

    widget<QPushButton>(gui, "pushButton")->click();
    const QPointer<QThread> refresh = gui.accountPage().refreshing;
    step("account refresh", [&] { return !refresh; });
    widget<QLineEdit>(gui, "lineEdit")->setText(QStringLiteral("希望增加导出功能"));
    widget<QPushButton>(gui, "pushButton_12")->click();
    const QPointer<QThread> feedback = gui.accountPage().sending;
    step("feedback", [&] { return !feedback; });

    gui.close();
    return failures == 0 ? 0 : 1;
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requirePrivateKeyring(); }
    void wholeSession()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char* folder : { "work", "in", "out" })
            QVERIFY(QDir().mkpath(root.filePath(QString::fromLatin1(folder))));
        for (const QString& name : kSources) {
            QVERIFY(
                writeFile(root.filePath(QStringLiteral("in/") + name), QStringLiteral("第%1篇").arg(name).toUtf8()));
        }
        const QString user = uniqueName(QStringLiteral("secrets-user-"));
        const QString password = uniqueName(QStringLiteral("pw-"));
        const QString searchCookie = uniqueName(QStringLiteral("search-"));
        const QString creationCookie = uniqueName(QStringLiteral("creation-"));
        const QStringList secrets = { password, searchCookie, creationCookie };

        TestServer server;
        server.applyToEnvironment();
        const QString origin = server.origin();
        server.setHandler([origin](const RecordedRequest& r) { return soundReply(r, origin); });

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("BDUSS=") + searchCookie);
        environment.insert(QStringLiteral("LANBI_CREATION_COOKIE"), QStringLiteral("BDUSS=") + creationCookie);
        // The program's data folder (the originality cache) is among the files looked through below.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            { QString::fromLatin1(kSessionArgument), root.path(), user, password });
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(kSessionBoundMs);
        if (!ended)
            child.kill();
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        const auto cleanup = qScopeGuard([&] { credential_store::remove(credential_store::kPasswordService, user); });
        QVERIFY2(ended, err.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, (out + err).constData());

        // The session did what it was meant to, so that the checks below are not vacuous.
        for (const char* shown : { "box [消息] [批量转换完成！]", "box [操作成功] [感谢您的反馈与建议]" })
            QVERIFY2(out.contains(shown), out.constData());
        QVERIFY2(!out.contains("did not end"), out.constData());
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::optional<QString>(password));
        const QList<RecordedRequest> logins = server.requests("/guiapi/login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].formValue("password"), password);
        bool searchCookieSent = false;
        bool creationCookieSent = false;
        for (const RecordedRequest& search : server.requests("/s")) {
            searchCookieSent = searchCookieSent || search.cookie("BDUSS") == searchCookie.toUtf8();
            creationCookieSent = creationCookieSent || search.cookie("BDUSS") == creationCookie.toUtf8();
        }
        QVERIFY(searchCookieSent);
        QVERIFY(creationCookieSent);
        QCOMPARE(server.requests("/guiapi/danpian").size(), 1 + kSources.size() + 1);
        QCOMPARE(server.requests("/guiapi/userinfo").size(), 1);
        QCOMPARE(server.requests("/guiapi/liuyan").size(), 1);

        // Nothing it showed or wrote holds a secret.
        QStringList files;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        QVERIFY(files.contains(root.filePath(QStringLiteral("work/user.ini"))));
        QVERIFY(files.contains(root.filePath(QStringLiteral("out/1.txt"))));
        QVERIFY2(std::any_of(files.cbegin(), files.cend(),
                     [](const QString& file) { return file.endsWith(QStringLiteral("/ycd_cache.sqlite")); }),
            qPrintable(files.join(QLatin1Char('\n'))));
        QVERIFY(files.contains(root.filePath(QStringLiteral("out/.lanbi-batch.sqlite"))));
        // The history of the session's rewrites and check, and the drafts of the boxes it typed into.
        for (const QString& kept : { QStringLiteral("/history.sqlite"), QStringLiteral("/danpian.json") }) {
            QVERIFY2(
                std::any_of(files.cbegin(), files.cend(), [&kept](const QString& file) { return file.endsWith(kept); }),
                qPrintable(files.join(QLatin1Char('\n'))));
        }
        const QList<QByteArray> boxes = [&out] {
            QList<QByteArray> lines = out.split('\n');
            lines.erase(
                std::remove_if(lines.begin(), lines.end(), [](const QByteArray& l) { return !l.startsWith("box ["); }),
                lines.end());
            return lines;
        }();
        for (const QString& secret : secrets) {
            for (const QByteArray& box : boxes)
                QVERIFY2(!holdsSecret(box, secret), box.constData());
            QVERIFY2(!holdsSecret(out, secret), qPrintable(QStringLiteral("standard output holds %1").arg(secret)));
            QVERIFY2(!holdsSecret(err, secret), qPrintable(QStringLiteral("standard error holds %1").arg(secret)));
            for (const QString& file : qAsConst(files))
                QVERIFY2(
                    !holdsSecret(readFile(file), secret), qPrintable(QStringLiteral("%1 holds %2").arg(file, secret)));
        }
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 5 && qstrcmp(argv[1], kSessionArgument) == 0)
        return runSession(argc, argv);
    QApplication app(argc, argv);
    TestSecrets test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_secrets.moc"
