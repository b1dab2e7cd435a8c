// Tests of closing the main window `Myui` while a batch, a check, a creation run and a single-article request are
// all under way, and of a batch whose program is killed: the test runs each scenario in a child process (this binary
// with an argument) and reads its end.
#include "maingui/main_gui.h"
#include "maingui/piliang/page.h"

#include "support/box_answers.h"
#include "support/journal_edit.h"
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
const char kKilledArgument[] = "--batch-until-killed";
constexpr int kKilledFiles = 10;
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

// The files of the killed batch, in order.
QStringList killedSources(const QString& folder)
{
    QStringList files;
    for (int n = 1; n <= kKilledFiles; ++n)
        files << folder + QStringLiteral("/in/%1.txt").arg(n);
    return files;
}

void chooseBatch(Myui& win, const QStringList& files, const QString& output)
{
    win.piliangPage().y_list_data = files;
    win.findChild<QLineEdit*>(QStringLiteral("lineEdit_5"))->setText(files.join(QString()));
    win.findChild<QLineEdit*>(QStringLiteral("lineEdit_6"))->setText(output);
}

// The child's first scenario: every operation starts against the parent's server, which answers only the batch's
// first file, and the close button is pressed once the parent has seen all of them waiting.
int closeWhileBusy(QApplication& app, Myui& win, const QString& folder)
{
    win.findChild<QTextEdit*>(QStringLiteral("textEdit"))->setPlainText(QStringLiteral("单篇"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_15"))->click();
    chooseBatch(win, { folder + QStringLiteral("/in/1.txt"), folder + QStringLiteral("/in/2.txt") },
        folder + QStringLiteral("/out"));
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

// The child's second scenario: a batch of ten files against the parent's server, run until the parent kills it.
int batchUntilKilled(QApplication& app, Myui& win, const QString& folder)
{
    chooseBatch(win, killedSources(folder), folder + QStringLiteral("/out"));
    win.findChild<QPushButton*>(QStringLiteral("pushButton_14"))->click();
    return app.exec();
}

// A child: the window signed in and shown, then the scenario its first argument names, in the folder its second
// names. Returns the program's exit status.
int runChild(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool killed = qstrcmp(argv[1], kKilledArgument) == 0;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)))
        return 2;

    Myui win;
    win.signIn(killed ? QStringLiteral("killed-user") : QStringLiteral("shutdown-user"), std::make_shared<Data>(), {});
    win.show();
    return killed ? batchUntilKilled(app, win, folder) : closeWhileBusy(app, win, folder);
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
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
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
        // Whatever check fails below, the child's own account of its end (a sanitizer report among it) is shown.
        const auto showErrors = qScopeGuard([&err] {
            if (QTest::currentTestFailed())
                qInfo("standard error of the child:\n%s", err.constData());
        });
        QVERIFY(ended);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!err.contains("QThread: Destroyed"));

        // The first file was rewrittenReply; the second, whose request the close ended, is kept whole; beside them
        // only the run's journal, at rest.
        const QString output = folder.filePath("out");
        QCOMPARE(readFile(output + "/1.txt"), onDisk(kRewritePrefix + sourceText(1)));
        QCOMPARE(readFile(output + "/" + kFailureFolder + "/2.txt"), onDisk(sourceText(2)));
        QCOMPARE(filesUnder(output), QStringList({ piliang::kJournalName, "1.txt", kFailureFolder + "/2.txt" }));
    }

    // Killed while its fourth file is under way, the batch goes on where it was: files whose outputs are committed
    // are not sent again, also one whose mark the journal lost, and a temporary file is never taken for an output.
    void killedMidRunThenGoesOn()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir().mkpath(folder.filePath("in")) && QDir().mkpath(folder.filePath("out")));
        const QStringList files = killedSources(folder.path());
        for (int n = 1; n <= kKilledFiles; ++n)
            QVERIFY(writeFile(files.at(n - 1), sourceText(n).toUtf8()));
        const QString output = folder.filePath("out");

        TestServer server;
        server.applyToEnvironment();
        auto held = std::make_shared<Gate>();
        auto fourthSeen = std::make_shared<std::atomic<bool>>(false);
        server.setHandler([held, fourthSeen](const RecordedRequest& r) {
            if (r.formValue("content") == sourceText(4) && !fourthSeen->exchange(true))
                held->pass();
            return rewrittenReply(r);
        });
        const auto released = qScopeGuard([held] { held->open(); });

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kKilledArgument), folder.path() });
        QVERIFY(child.waitForStarted());
        // The fourth request waits; the journal has heard of the three files before it.
        const auto converted = [&output] { return piliang::readJournal(output).count(piliang::FileState::Converted); };
        QTRY_VERIFY_WITH_TIMEOUT(held->waiting() == 1 && converted() == 3, kExitBoundMs);
        child.kill();
        QVERIFY(child.waitForFinished(kExitBoundMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        piliang::JournalRead killed = piliang::readJournal(output);
        QVERIFY2(killed.unfinished(), qPrintable(killed.error));
        QCOMPARE(killed.journal.state, piliang::RunState::Running);
        QCOMPARE(killed.count(piliang::FileState::Pending), kKilledFiles - 3);
        // Killed between the third output's commit and its mark, and while the fourth output was written.
        QVERIFY(alterJournal(output, QStringLiteral("UPDATE files SET state = 'pending' WHERE position = 2")));
        const QString temporary = output + QStringLiteral("/4.txt.Xq3ZpW");
        QVERIFY(writeFile(temporary, (kRewritePrefix + QStringLiteral("第4")).toUtf8()));
        held->open();
        server.clear();

        auto win = signedInWindow();
        chooseBatch(*win, files, output);
        BoxAnswers boxes(QStringLiteral("继续"));
        win->findChild<QPushButton*>(QStringLiteral("pushButton_14"))->click();
        const QPointer<QThread> worker = win->piliangPage().backend;
        QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == 2 && !worker, kExitBoundMs);

        QCOMPARE(boxes.seen.first().text, QStringLiteral("检测到未完成的批量任务（已完成 2/10），是否继续？"));
        QCOMPARE(boxes.seen.at(1).text, QStringLiteral("批量转换完成！"));
        QStringList sent;
        for (const RecordedRequest& request : server.requests("/guiapi/danpian"))
            sent << request.formValue("content");
        QStringList expected;
        for (int n = 4; n <= kKilledFiles; ++n)
            expected << sourceText(n);
        QCOMPARE(sent, expected);
        const QStringList log = win->findChild<QTextBrowser*>(QStringLiteral("textBrowser"))->toPlainText().split('\n');
        QCOMPARE(log.size(), 3 * kKilledFiles + 1);
        for (int n = 1; n <= kKilledFiles; ++n) {
            const QString line = n <= 3 ? QStringLiteral("已完成（上次）") : QStringLiteral("转换完成");
            QCOMPARE(log.at(3 * (n - 1)), QStringLiteral("%1.txt    |  ").arg(n) + line);
            QCOMPARE(readFile(output + QStringLiteral("/%1.txt").arg(n)), onDisk(kRewritePrefix + sourceText(n)));
        }
        QCOMPARE(readFile(temporary), (kRewritePrefix + QStringLiteral("第4")).toUtf8());
        const piliang::JournalRead resumed = piliang::readJournal(output);
        QVERIFY2(resumed.usable(), qPrintable(resumed.error));
        QCOMPARE(resumed.journal.state, piliang::RunState::Finished);
        QCOMPARE(resumed.count(piliang::FileState::Converted), kKilledFiles);
        QStringList outputs { piliang::kJournalName, QStringLiteral("4.txt.Xq3ZpW") };
        for (int n = 1; n <= kKilledFiles; ++n)
            outputs << QStringLiteral("%1.txt").arg(n);
        outputs.sort();
        QCOMPARE(filesUnder(output), outputs);
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 3 && (qstrcmp(argv[1], kScenarioArgument) == 0 || qstrcmp(argv[1], kKilledArgument) == 0))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestShutdown test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shutdown.moc"
