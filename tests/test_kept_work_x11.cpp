// Tests of kept_work on a real X server: a draft typed through the server's keyboard is back after the program was
// killed, and "复制结果" puts the result where another program of the session reads it.
#include "maingui/kept_work.h"

#include "maingui/history_dialog.h"
#include "maingui/main_gui.h"
#include "support/page_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <cstdio>

namespace {

const char kTypingArgument[] = "--typed-until-killed";
const QString kAccount = QStringLiteral("x11-writer");
// What the keyboard types: letters every keyboard map of the server has.
const QString kTyped = QStringLiteral("draft typed before the kill 123");

std::unique_ptr<Myui> signedIn()
{
    auto win = std::make_unique<Myui>();
    win->signIn(kAccount, std::make_shared<Data>(), {});
    return win;
}

// Runs a program of the session to its end while this one serves its events (the clipboard is served from them).
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return "<did not start>";
    process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs))
        process.kill();
    return process.readAllStandardOutput();
}

// The child: the single-article page on screen, its source box holding the focus; says so, then waits to be killed.
int runChild(int argc, char* argv[])
{
    QApplication app(argc, argv);
    auto win = signedIn();
    win->show();
    win->danpian();
    win->activateWindow();
    auto* source = widget<QTextEdit>(*win, "textEdit");
    source->setFocus();
    if (!QTest::qWaitForWindowActive(win.get()) || !QTest::qWaitFor([source] { return source->hasFocus(); }))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestKeptWorkX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dataHome;

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR))); }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
    }

    void typedDraftBackAfterTheKill()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kTypingArgument) });
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(kWaitMs));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        run(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), QStringLiteral("--"), kTyped });
        const QString path = drafts::draftPath(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/drafts"), kAccount,
            QStringLiteral("danpian"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains(kTyped.toUtf8()), kWaitMs);
        child.kill();
        QVERIFY(child.waitForFinished());

        auto win = signedIn();
        win->show();
        QCOMPARE(widget<QTextEdit>(*win, "textEdit")->toPlainText(), kTyped);
        QVERIFY(widget<QTextEdit>(*win, "textEdit")->textCursor().atEnd());
    }

    void copiedResultReadByAnotherProgram()
    {
        auto win = signedIn();
        win->show();
        win->keptWork().historyStore().add(
            history::creationEntry(QStringLiteral("旅游"), QStringLiteral("复制出去的文章")));
        widget<QPushButton>(*win, "historyButton_page_8")->click();
        HistoryDialog* dialog = win->keptWork().historyDialog();
        QVERIFY(dialog);
        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("historyCopy"));
        QTRY_VERIFY_WITH_TIMEOUT(copy->isEnabled(), kWaitMs);
        copy->click();
        QCOMPARE(QString::fromUtf8(run(QStringLiteral("xclip"),
                     { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-out") })),
            QStringLiteral("复制出去的文章"));
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], kTypingArgument) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestKeptWorkX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kept_work_x11.moc"
