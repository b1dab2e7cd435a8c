// Tests of closing the main window `Myui` while a batch, a check, a creation run and a single-article request are
// all under way: the test runs that scenario in a child process (this binary with an argument) and reads its end.
#include "maingui/main_gui.h"
#include "maingui/piliang_page.h"

#include "support/page_support.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <cstdio>

namespace {

const char kScenarioArgument[] = "--close-while-busy";
const QString kFailureFolder = QStringLiteral("转换失败文件");
// Far above what a clean close takes, so that only a hang trips it.
constexpr int kExitBoundMs = 30000;
constexpr int kPollMs = 10;
// The file by which the parent tells the child to press the close button.
const QString kCloseSignal = QStringLiteral("close-now");

QString sourceText(int n)
{
    return QStringLiteral("第%1篇\n正文").arg(n);
}

// The child: every operation starts against the parent's server, which answers only the batch's first file, and
// the close button is pressed once the parent has seen all of them waiting. Returns the program's exit status.
int runScenario(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)))
        return 2;

    Myui win;
    win.signIn(QStringLiteral("shutdown-user"), std::make_shared<Data>(), {});
    win.show();

    win.findChild<QTextEdit*>(QStringLiteral("textEdit"))->setPlainText(QStringLiteral("单篇"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_15"))->click();
    win.piliangPage().y_list_data
        = QStringList { folder + QStringLiteral("/in/1.txt"), folder + QStringLiteral("/in/2.txt") };
    win.findChild<QLineEdit*>(QStringLiteral("lineEdit_5"))->setText(win.piliangPage().y_list_data.join(QString()));
    win.findChild<QLineEdit*>(QStringLiteral("lineEdit_6"))->setText(folder + QStringLiteral("/out"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_14"))->click();
    win.findChild<QTextEdit*>(QStringLiteral("textEdit_5"))->setPlainText(QStringLiteral("原创度，检测"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_19"))->click();
    win.findChild<QLineEdit*>(QStringLiteral("lineEdit_9"))->setText(QStringLiteral("关键词"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_25"))->click();

    QElapsedTimer closing;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &win, [&] {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + kCloseSignal))
            return;
        poll.stop();
        closing.start();
        win.findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    });
    poll.start();
    app.exec();
    std::printf("event loop ended %lld ms after the close\n", static_cast<long long>(closing.elapsed()));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestShutdown : public QObject
{
    Q_OBJECT

private slots:
    void closeWhileEverythingRuns_data()
    {
        QTest::addColumn<bool>("cookiesInEnvironment");
        QTest::newRow("search cookies from the environment") << true;
        // Workers then ask the credential store, which answers through the window thread, also during the close.
        QTest::newRow("search cookies from the credential store") << false;
    }

    void closeWhileEverythingRuns()
    {
        QFETCH(bool, cookiesInEnvironment);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir().mkpath(folder.filePath("in")) && QDir().mkpath(folder.filePath("out")));
        for (int n = 1; n <= 2; ++n) {
            QVERIFY(writeFile(folder.filePath(QStringLiteral("in/%1.txt").arg(n)), sourceText(n).toUtf8()));
        }

        // The server lives in this process, so that nothing but the child's own close ends its requests.
        TestServer server;
        server.applyToEnvironment();
        server.setHandler([](const RecordedRequest& r) {
            if (r.path == "/guiapi/danpian" && r.formValue("content") == sourceText(1))
                return rewrittenReply(r);
            ScriptedReply hanging;
            hanging.hang = true;
            return hanging;
        });

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Only the close may end the requests.
        environment.insert(QStringLiteral("LANBI_TIMEOUT_MS"), QStringLiteral("600000"));
        for (const QString& cookie :
            { QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("LANBI_CREATION_COOKIE") }) {
            if (cookiesInEnvironment)
                environment.insert(cookie, QStringLiteral("BDUSS=shutdown-test"));
            else
                environment.remove(cookie);
        }
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kScenarioArgument), folder.path() });
        QVERIFY(child.waitForStarted());

        // Waiting: the single-article request, the batch's second file, the check's and the creation run's searches.
        const auto allWaiting = [&server] {
            int danpian = 0;
            for (const RecordedRequest& r : server.requests("/guiapi/danpian"))
                danpian += r.formValue("content") != sourceText(1) ? 1 : 0;
            return danpian == 2 && server.requests("/s").size() == 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allWaiting(), kExitBoundMs);
        QFile signal(folder.filePath(kCloseSignal));
        QVERIFY(signal.open(QIODevice::WriteOnly));
        signal.close();
        const bool ended = child.waitForFinished(kExitBoundMs);
        if (!ended)
            child.kill();
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        qInfo("%s", out.constData());
        QVERIFY2(ended, err.constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!err.contains("QThread: Destroyed"), err.constData());

        // The first file was rewrittenReply; the second, whose request the close ended, is kept whole; beside them
        // only the run's journal, at rest.
        const QString output = folder.filePath("out");
        QCOMPARE(readFile(output + "/1.txt"), onDisk(kRewritePrefix + sourceText(1)));
        QCOMPARE(readFile(output + "/" + kFailureFolder + "/2.txt"), onDisk(sourceText(2)));
        QCOMPARE(filesUnder(output), QStringList({ piliang::kJournalName, "1.txt", kFailureFolder + "/2.txt" }));
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], kScenarioArgument) == 0)
        return runScenario(argc, argv);
    QApplication app(argc, argv);
    TestShutdown test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shutdown.moc"
