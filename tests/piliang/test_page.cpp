// Tests of the batch page (批量) of `Myui`: y_directory, n_directiry, plzh, tingzhi and piliangzhuanhuan, against
// the test HTTPS server and real folders.
#include "maingui/main_gui.h"

#include "maingui/piliang/page.h"

#include "maingui/piliang/piliang.h"
#include "support/box_answers.h"
#include "support/journal_edit.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <atomic>
#include <memory>

namespace {

const QString kSeparator(80, QLatin1Char('-'));
const QString kStopping = QStringLiteral("正在停止…");
const QString kFailureFolder = QStringLiteral("转换失败文件");

QByteArray fixture(const QString& name)
{
    return testData(QStringLiteral("piliang/") + name);
}

// The source text of file `n` of a batch: the handlers below tell the files apart by it.
QString sourceText(int n)
{
    return QStringLiteral("第%1篇").arg(n);
}

// The log entry of file `n`: its line, an empty line and a separator.
QStringList entry(int n, const QString& line)
{
    return { QStringLiteral("%1.txt    |  ").arg(n) + line, QString(), kSeparator };
}

// Drags `paths` over `target` and drops them there, with Shift held so that the file manager proposes a move;
// false when the drag or the drop was not taken, or not as a copy (after a move the file manager deletes the files).
bool dropOn(QWidget* target, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // As a file manager drags them: the paths as text too, which a line edit would take.
    QMimeData mime;
    mime.setUrls(urls);
    mime.setText(paths.join(QLatin1Char('\n')));
    const QPoint at = target->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

} // namespace

class TestPiliangPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;
    std::unique_ptr<QTemporaryDir> root;
    QString in;
    QString out;

    // Files 1..count named n.txt holding sourceText(n), in order.
    QStringList sources(int count, int first = 1)
    {
        QStringList paths;
        for (int n = first; n < first + count; ++n) {
            const QString path = in + QStringLiteral("/%1.txt").arg(n);
            if (!writeFile(path, sourceText(n).toUtf8()))
                qWarning("cannot write %s", qPrintable(path));
            paths << path;
        }
        return paths;
    }

    static void choose(Myui& win, const QStringList& paths, const QString& folder)
    {
        win.piliangPage().y_list_data = paths;
        widget<QLineEdit>(win, "lineEdit_5")->setText(paths.join(QString()));
        widget<QLineEdit>(win, "lineEdit_6")->setText(folder);
    }

    static QStringList logLines(Myui& win)
    {
        return widget<QTextBrowser>(win, "textBrowser")->toPlainText().split(QLatin1Char('\n'));
    }

    // A gate that holds the rewrite of file `n`; every rewrite is rewrittenReply.
    std::shared_ptr<Gate> holdFile(int n)
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate, n](const RecordedRequest& r) {
            if (r.formValue("content") == sourceText(n))
                gate->pass();
            return rewrittenReply(r);
        });
        return gate;
    }

    // Starts a run, waits until its request is held at `gate`, and stops it: the run's worker, still under way.
    static QPointer<QThread> startAndStopWhileHeld(Myui& win, const Gate& gate)
    {
        widget<QPushButton>(win, "pushButton_14")->click();
        const QPointer<QThread> stopped = win.piliangPage().backend;
        if (!QTest::qWaitFor([&gate] { return gate.waiting() == 1; }, kWaitMs))
            qWarning("the request was not held");
        widget<QPushButton>(win, "pushButton_26")->click();
        return stopped;
    }

    // Starts a run and waits for its terminal box; the boxes seen, the progress shown while each was open.
    QList<SeenBox> runToEnd(Myui& win, QList<int>* progressWhileOpen = nullptr)
    {
        ModalAnswerer answerer([&](const SeenBox&) {
            if (progressWhileOpen)
                progressWhileOpen->append(widget<QProgressBar>(win, "progressBar")->value());
        });
        widget<QPushButton>(win, "pushButton_14")->click();
        const QPointer<QThread> worker = win.piliangPage().backend;
        if (!QTest::qWaitFor([&] { return !answerer.seen().isEmpty() && !worker; }, kWaitMs))
            qWarning("the run did not end");
        return answerer.seen();
    }

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR))); }

    void init()
    {
        server = rewritingServer();
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        in = root->filePath(QStringLiteral("in"));
        out = root->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    }

    void cleanup()
    {
        gates.openAll();
        server.reset();
        root.reset();
    }

    void progress_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("beforeBox");
        QTest::newRow("12 files") << 12 << QList<int> { 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 99, 100 } << 99;
        QTest::newRow("3 files") << 3 << QList<int> { 33, 66, 100 } << 100;
        QTest::newRow("1 file") << 1 << QList<int> { 100 } << 100;
    }

    void progress()
    {
        QFETCH(int, files);
        QFETCH(QList<int>, shown);
        QFETCH(int, beforeBox);
        auto win = signedInWindow();
        choose(*win, sources(files), out);
        QList<int> values;
        connect(widget<QProgressBar>(*win, "progressBar"), &QProgressBar::valueChanged, this,
            [&values](int value) { values << value; });

        QList<int> whileOpen;
        const QList<SeenBox> boxes = runToEnd(*win, &whileOpen);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("消息"));
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].parent, win.get());
        QCOMPARE(whileOpen, QList<int> { beforeBox });
        QCOMPARE(values, shown);
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QString::number(files));
        QVERIFY(widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        QCOMPARE(server->requests("/guiapi/danpian").size(), files);
        for (int n = 1; n <= files; ++n)
            QCOMPARE(readFile(out + QStringLiteral("/%1.txt").arg(n)), (kRewritePrefix + sourceText(n)).toUtf8());
        QVERIFY(!QFileInfo::exists(out + QLatin1Char('/') + kFailureFolder));
    }

    // The completion box says how many files were converted and how many failed, and where the failed ones are
    // when every one of them is there; an empty source fails as such, unsent.
    void tallyOfTheRun_data()
    {
        QTest::addColumn<QStringList>("extra"); // files after 1.txt and 2.txt: "empty", "refused" or "missing"
        QTest::addColumn<QString>("tally");
        QTest::addColumn<QStringList>("lines"); // the extra files' log lines
        QTest::newRow("every file converted")
            << QStringList() << QStringLiteral("成功 2 个，失败 0 个") << QStringList();
        QTest::newRow("an empty file and a refusal")
            << QStringList { "empty", "refused" } << QStringLiteral("成功 2 个，失败 2 个，原文已保存到“转换失败文件”")
            << QStringList { "empty.txt    |  失败：文件为空", "refused.txt    |  失败：状态码500" };
        QTest::newRow("a file that cannot be read, kept nowhere")
            << QStringList { "empty", "missing" } << QStringLiteral("成功 2 个，失败 2 个")
            << QStringList { "empty.txt    |  失败：文件为空", "missing.txt    |  失败：无法读取文件" };
    }

    void tallyOfTheRun()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, tally);
        QFETCH(QStringList, lines);
        server->route("/guiapi/danpian", [](const RecordedRequest& r) {
            return r.formValue("content") == QStringLiteral("被拒") ? ScriptedReply::json("{\"code\":500}")
                                                                    : rewrittenReply(r);
        });
        QStringList paths = sources(2);
        for (const QString& kind : extra) {
            paths << in + QLatin1Char('/') + kind + QStringLiteral(".txt");
            if (kind != "missing")
                QVERIFY(writeFile(paths.last(), kind == "refused" ? QStringLiteral("被拒").toUtf8() : QByteArray()));
        }
        auto win = signedInWindow();
        choose(*win, paths, out);
        const QList<SeenBox> boxes = runToEnd(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        QCOMPARE(boxes[0].informative, tally);
        // The empty file was not sent.
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2 + extra.count("refused"));
        const QStringList log = logLines(*win);
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = log.value(3 * (2 + i));
            QVERIFY2(line.startsWith(lines[i]), qPrintable(line));
        }
        if (extra.contains("empty")) {
            const QFileInfo copy(out + "/" + kFailureFolder + "/empty.txt");
            QVERIFY(copy.isFile());
            QCOMPARE(copy.size(), 0);
        }
    }

    void sevenLines()
    {
        server->route("/guiapi/danpian", [](const RecordedRequest& r) {
            return r.formValue("content") == sourceText(2) ? ScriptedReply::json("{\"code\":500,\"msg\":\"服务繁忙\"}")
                                                           : rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QRadioButton>(*win, "radioButton_5")->setChecked(true);
        choose(*win, sources(2), out);
        const QList<SeenBox> boxes = runToEnd(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        QCOMPARE(logLines(*win),
            QStringList(
                { "1.txt    |  转换完成", "", kSeparator, "2.txt    |  失败：状态码500", "", kSeparator, kSeparator }));

        // The refused file: counted, its source in the failure folder, nothing in the output folder.
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("2"));
        QCOMPARE(readFile(out + "/" + kFailureFolder + "/2.txt"), sourceText(2).toUtf8());
        QVERIFY(!QFileInfo::exists(out + "/2.txt"));
        QCOMPARE(readFile(out + "/1.txt"), (kRewritePrefix + sourceText(1)).toUtf8());
        for (const RecordedRequest& request : server->requests("/guiapi/danpian"))
            QCOMPARE(request.formValue("aitd"), QStringLiteral("Ai5"));
    }

    // Once the log is longer than its pane, the pane shows its last lines.
    void logShowsItsEnd()
    {
        auto win = signedInWindow();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        widget<QPushButton>(*win, "pushButton_4")->click();
        choose(*win, sources(20), out);
        QCOMPARE(runToEnd(*win).size(), 1);
        QTextBrowser* log = widget<QTextBrowser>(*win, "textBrowser");
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);
        QVERIFY2(log->viewport()->rect().contains(log->cursorRect()),
            qPrintable(QStringLiteral("scrolled to %1 of %2")
                           .arg(log->verticalScrollBar()->value())
                           .arg(log->verticalScrollBar()->maximum())));
    }

    void failures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("why"); // how the reason in the log line starts
        QTest::addColumn<QByteArray>("kept"); // what the failure folder holds
        const QByteArray text = QStringLiteral("原文\r\n第二行").toUtf8();
        const QByteArray asWritten = onDisk(QStringLiteral("原文\n第二行"));
        ScriptedReply dropped = ScriptedReply::json("{\"code\":200,\"content\":\"被截断的长长的回复内容\"}");
        dropped.dropMidBody = true;
        QTest::newRow("not JSON") << ScriptedReply::html("<html>维护中</html>") << text << "服务器返回的内容无法识别"
                                  << asWritten;
        QTest::newRow("no code") << ScriptedReply::json("{\"msg\":\"ok\"}") << text << "服务器的回复缺少状态码"
                                 << asWritten;
        QTest::newRow("success without content")
            << ScriptedReply::json("{\"code\":200}") << text << "服务器的回复缺少转换后的内容" << asWritten;
        QTest::newRow("connection dropped") << dropped << text << "无法连接服务器或服务器响应超时" << asWritten;
        const QByteArray undecodable = fixture(QStringLiteral("undecodable.txt"));
        QTest::newRow("neither UTF-8 nor GBK")
            << rewrittenReply(RecordedRequest()) << undecodable << "文件既不是 UTF-8 也不是 GBK 编码" << undecodable;
    }

    void failures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QByteArray, source);
        QFETCH(QString, why);
        QFETCH(QByteArray, kept);
        server->route("/guiapi/danpian", [reply](const RecordedRequest& r) {
            return r.formValue("content") == sourceText(2) ? rewrittenReply(r) : reply;
        });
        auto win = signedInWindow();
        QStringList paths = sources(2);
        QVERIFY(writeFile(in + "/bad.txt", source));
        paths.replace(0, in + "/bad.txt");
        choose(*win, paths, out);

        const QList<SeenBox> boxes = runToEnd(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        const QStringList lines = logLines(*win);
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines[0].startsWith(QStringLiteral("bad.txt    |  失败：") + why), qPrintable(lines[0]));
        QCOMPARE(lines[3], QStringLiteral("2.txt    |  转换完成"));
        QCOMPARE(readFile(out + "/" + kFailureFolder + "/bad.txt"), kept);
        QVERIFY(!QFileInfo::exists(out + "/bad.txt"));
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("2"));
    }

    void stop_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("message");
        QTest::newRow("during file 3 of 10") << 10 << "已停止！";
        QTest::newRow("during the last file") << 3 << "批量转换完成！";
    }

    void stop()
    {
        QFETCH(int, files);
        QFETCH(QString, message);
        const auto gate = holdFile(3);
        auto win = signedInWindow();
        choose(*win, sources(files), out);
        ModalAnswerer answerer;
        QPushButton* start = widget<QPushButton>(*win, "pushButton_14");
        start->click();
        QVERIFY(!start->isEnabled());
        const QPointer<QThread> worker = win->piliangPage().backend;
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        widget<QPushButton>(*win, "pushButton_26")->click();
        QVERIFY(start->isEnabled());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !worker, kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].title, QStringLiteral("消息"));
        QCOMPARE(answerer.seen()[0].text, message);
        QCOMPARE(server->requests("/guiapi/danpian").size(), 3);
        const QStringList lines = logLines(*win);
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[6], QStringLiteral("3.txt    |  转换完成"));
        QCOMPARE(lines.mid(8), QStringList({ kSeparator, kSeparator }));
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("3"));
        QCOMPARE(widget<QProgressBar>(*win, "progressBar")->value(), 100);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    }

    void stopWhenIdle()
    {
        auto win = signedInWindow();
        widget<QPushButton>(*win, "pushButton_26")->click();
        choose(*win, sources(2), out);
        const QList<SeenBox> boxes = runToEnd(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("批量转换完成！"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2);
    }

    void restartAfterStop()
    {
        const auto gate = holdFile(2);
        auto win = signedInWindow();
        ModalAnswerer answerer;
        choose(*win, sources(5), out);
        const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *gate);
        QPushButton* start = widget<QPushButton>(*win, "pushButton_14");

        // A new run while the stopped one still waits for its second file: it waits in turn, and says so.
        const QString out2 = root->filePath(QStringLiteral("out2"));
        QVERIFY(QDir().mkpath(out2));
        choose(*win, sources(2, 11), out2);
        start->click();
        QCOMPARE(win->piliangPage().backend, stopped);
        QVERIFY(!start->isEnabled());
        QCOMPARE(logLines(*win), QStringList { kStopping });
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2);
        gate->open();
        // It starts by itself once the stopped run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !stopped && !win->piliangPage().backend, kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].text, QStringLiteral("批量转换完成！"));
        // The stopped run took up its second file and no other.
        QCOMPARE(server->requests("/guiapi/danpian").size(), 4);
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({ "1.txt", "2.txt" }));
        QCOMPARE(QDir(out2).entryList(QDir::Files), QStringList({ "11.txt", "12.txt" }));
        QCOMPARE(logLines(*win),
            QStringList(
                { "11.txt    |  转换完成", "", kSeparator, "12.txt    |  转换完成", "", kSeparator, kSeparator }));
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("2"));
        QVERIFY(start->isEnabled());
    }

    // The same files into the same folder, at once after a stop while a reply was slow: the stopped run's late
    // reply must not replace what the new run wrote and logged. The file holds what the log says.
    void newStartWaitsForTheStoppedRun()
    {
        const auto gate = gates.add();
        auto served = std::make_shared<std::atomic<int>>(0);
        server->route("/guiapi/danpian", [gate, served](const RecordedRequest& r) {
            const int n = ++*served;
            if (n == 1)
                gate->pass();
            // Each reply differs, so that the file tells which run wrote it.
            const QString content = QStringLiteral("第%1次：").arg(n) + r.formValue("content");
            return ScriptedReply::json(QJsonDocument(QJsonObject { { "code", 200 }, { "content", content } }).toJson());
        });
        auto win = signedInWindow();
        ModalAnswerer answerer;
        choose(*win, sources(1), out);
        const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *gate);
        QPushButton* start = widget<QPushButton>(*win, "pushButton_14");
        QVERIFY(start->isEnabled());
        start->click();

        QVERIFY(!start->isEnabled());
        QCOMPARE(logLines(*win), QStringList { kStopping });
        QCOMPARE(server->requests("/guiapi/danpian").size(), 1);
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !stopped && !win->piliangPage().backend, kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].text, QStringLiteral("批量转换完成！"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2);
        QCOMPARE(logLines(*win), QStringList({ "1.txt    |  转换完成", "", kSeparator, kSeparator }));
        QCOMPARE(readFile(out + "/1.txt"), QStringLiteral("第2次：第1篇").toUtf8());
        QVERIFY(start->isEnabled());
    }

    // A stop, or the window's close, while a start waits drops that start: nothing else runs. After a stop, the
    // stopped run is shown to its end.
    void startThatWaitsIsDropped_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("stop pressed again") << false;
        QTest::newRow("window closed") << true;
    }

    void startThatWaitsIsDropped()
    {
        QFETCH(bool, close);
        const auto gate = holdFile(1);
        auto win = signedInWindow();
        ModalAnswerer answerer;
        choose(*win, sources(3), out);
        const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *gate);
        QPushButton* start = widget<QPushButton>(*win, "pushButton_14");
        QPushButton* stop = widget<QPushButton>(*win, "pushButton_26");
        start->click();
        QCOMPARE(logLines(*win), QStringList { kStopping });

        if (close) {
            // The close ends the request under way; the stopped run then ends and nothing follows it.
            win->close();
            gate->open();
            QTRY_VERIFY_WITH_TIMEOUT(!stopped, kWaitMs);
            QCoreApplication::processEvents();
            QVERIFY(answerer.seen().isEmpty());
            QCOMPARE(server->requests("/guiapi/danpian").size(), 1);
            return;
        }
        stop->click();
        QVERIFY(start->isEnabled());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !stopped, kWaitMs);
        QCoreApplication::processEvents();

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].text, QStringLiteral("已停止！"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 1);
        QCOMPARE(logLines(*win), QStringList({ kStopping, "1.txt    |  转换完成", "", kSeparator, kSeparator }));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList { "1.txt" });
        QVERIFY(!win->piliangPage().backend);
        QVERIFY(start->isEnabled());
    }

    // A run stopped at its fourth file goes on where it was, or starts afresh, as the user answers; closing the
    // question starts nothing.
    void goOnAfterAStop_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("继续") << QStringLiteral("继续");
        QTest::newRow("重新开始") << QStringLiteral("重新开始");
        QTest::newRow("the question closed") << QString();
    }
    void goOnAfterAStop()
    {
        QFETCH(QString, answer);
        const auto gate = holdFile(4);
        auto win = signedInWindow();
        choose(*win, sources(10), out);
        {
            ModalAnswerer answerer;
            const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *gate);
            gate->open();
            QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !stopped, kWaitMs);
            QCOMPARE(answerer.seen().first().text, QStringLiteral("已停止！"));
        }
        const QStringList stoppedLog = logLines(*win);
        server->clear();

        auto boxes = std::make_unique<BoxAnswers>(answer);
        QPushButton* start = widget<QPushButton>(*win, "pushButton_14");
        start->click();
        const QPointer<QThread> worker = win->piliangPage().backend;
        QTRY_VERIFY_WITH_TIMEOUT(boxes->seen.size() == (answer.isEmpty() ? 1 : 2) && !worker, kWaitMs);
        const QList<BoxAnswers::Seen> seen = boxes->seen;
        boxes.reset();

        const BoxAnswers::Seen& question = seen.first();
        QCOMPARE(question.title, QStringLiteral("提示"));
        QCOMPARE(question.text, QStringLiteral("检测到未完成的批量任务（已完成 4/10），是否继续？"));
        QCOMPARE(question.buttons, QStringList({ "继续", "重新开始" }));
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.parent, win.get());
        QVERIFY(start->isEnabled());
        if (answer.isEmpty()) {
            QCOMPARE(server->requestCount(), 0);
            QCOMPARE(logLines(*win), stoppedLog);
            QVERIFY(!win->piliangPage().backend);
            return;
        }
        QCOMPARE(seen.at(1).text, QStringLiteral("批量转换完成！"));
        const int first = answer == QStringLiteral("继续") ? 5 : 1;
        QStringList sent;
        for (const RecordedRequest& request : server->requests("/guiapi/danpian"))
            sent << request.formValue("content");
        QStringList expected;
        QStringList log;
        for (int n = 1; n <= 10; ++n) {
            if (n >= first)
                expected << sourceText(n);
            log << entry(n, n >= first ? QStringLiteral("转换完成") : QStringLiteral("已完成（上次）"));
        }
        QCOMPARE(sent, expected);
        QCOMPARE(logLines(*win), log << kSeparator);
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("10"));
        QCOMPARE(widget<QProgressBar>(*win, "progressBar")->value(), 100);
        for (int n = 1; n <= 10; ++n)
            QCOMPARE(readFile(out + QStringLiteral("/%1.txt").arg(n)), (kRewritePrefix + sourceText(n)).toUtf8());

        // The run finished: a later start into that folder asks nothing.
        server->clear();
        const QList<SeenBox> later = runToEnd(*win);
        QCOMPARE(later.size(), 1);
        QCOMPARE(later.first().text, QStringLiteral("批量转换完成！"));
        QCOMPARE(server->requestCount(), 10);
    }

    // A start while a stopped run still finishes its file asks once that run has ended, and counts that file.
    void askedOnceTheStoppedRunHasEnded()
    {
        const auto gate = holdFile(2);
        auto win = signedInWindow();
        choose(*win, sources(5), out);
        BoxAnswers boxes(QStringLiteral("继续"));
        const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *gate);
        widget<QPushButton>(*win, "pushButton_14")->click();
        QCOMPARE(logLines(*win), QStringList { kStopping });
        QVERIFY(boxes.seen.isEmpty());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == 2 && !stopped && !win->piliangPage().backend, kWaitMs);

        QCOMPARE(boxes.seen.first().text, QStringLiteral("检测到未完成的批量任务（已完成 2/5），是否继续？"));
        QCOMPARE(boxes.seen.at(1).text, QStringLiteral("批量转换完成！"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 5);
        QCOMPARE(logLines(*win).mid(0, 6), entry(1, "已完成（上次）") + entry(2, "已完成（上次）"));
        QCOMPARE(logLines(*win).size(), 16);
    }

    // "重试失败" runs the journal's failed files again into the same folder; those that convert now leave the
    // failure folder.
    void retryTheFailures()
    {
        auto retrying = std::make_shared<std::atomic<bool>>(false);
        server->route("/guiapi/danpian", [retrying](const RecordedRequest& r) {
            const QString content = r.formValue("content");
            const bool accepted = *retrying && (content == sourceText(2) || content == sourceText(4));
            return accepted ? rewrittenReply(r) : ScriptedReply::json("{\"code\":500,\"msg\":\"服务繁忙\"}");
        });
        auto win = signedInWindow();
        choose(*win, sources(5), out);
        QCOMPARE(runToEnd(*win).size(), 1);
        const QString failures = out + "/" + kFailureFolder;
        QCOMPARE(QDir(failures).entryList(QDir::Files).size(), 5);
        server->clear();
        *retrying = true;
        // The selection stays: a retry takes up the failures of the journal of the files chosen.

        ModalAnswerer answerer;
        QPushButton* retry = widget<QPushButton>(*win, "pushButton_42");
        retry->click();
        QVERIFY(!retry->isEnabled());
        QVERIFY(!widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        const QPointer<QThread> worker = win->piliangPage().backend;
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !worker, kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().text, QStringLiteral("批量转换完成！"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 5);
        QStringList log;
        for (int n = 1; n <= 5; ++n)
            log << entry(n, n % 2 == 0 ? QStringLiteral("转换完成") : QStringLiteral("失败：状态码500"));
        QCOMPARE(logLines(*win), log << kSeparator);
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("5"));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({ "2.txt", "4.txt" }));
        QCOMPARE(QDir(failures).entryList(QDir::Files), QStringList({ "1.txt", "3.txt", "5.txt" }));
        QVERIFY(retry->isEnabled());
    }

    void nothingToRetry_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("run"); // a run of one file that converts, first
        QTest::addColumn<int>("chosen"); // the file chosen for the retry
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("没有需要重试的失败文件");
        QTest::newRow("no journal") << "out" << false << 1 << none;
        QTest::newRow("no failed file") << "out" << true << 1 << none;
        QTest::newRow("no output folder") << "" << false << 1 << none;
        QTest::newRow("a journal of other files")
            << "out" << true << 2
            << QStringLiteral("任务记录与本次任务不符（记录中的文件与所选的转换文件不同），无法重试失败的文件");
    }
    void nothingToRetry()
    {
        QFETCH(QString, folder);
        QFETCH(bool, run);
        QFETCH(int, chosen);
        QFETCH(QString, message);
        auto win = signedInWindow();
        choose(*win, sources(1), out);
        if (run)
            QCOMPARE(runToEnd(*win).size(), 1);
        server->clear();
        choose(*win, sources(1, chosen), folder.isEmpty() ? QString() : root->filePath(folder));

        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, "pushButton_42")->click(); });

        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("提示"));
        QCOMPARE(boxes.first().text, message);
        QCOMPARE(boxes.first().icon, QMessageBox::Information);
        QCOMPARE(boxes.first().parent, win.get());
        QCOMPARE(server->requestCount(), 0);
        QVERIFY(widget<QPushButton>(*win, "pushButton_42")->isEnabled());
        QVERIFY(widget<QPushButton>(*win, "pushButton_14")->isEnabled());
    }

    // A damaged journal: no question, every file converted, and one line of the log says so.
    void damagedJournal()
    {
        QVERIFY(writeFile(out + "/" + piliang::kJournalName, QByteArray("坏了").repeated(900)));
        auto win = signedInWindow();
        choose(*win, sources(2), out);

        const QList<SeenBox> boxes = runToEnd(*win);

        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("批量转换完成！"));
        const QStringList lines = logLines(*win);
        QCOMPARE(lines.size(), 10);
        QVERIFY2(lines.first().contains(QRegularExpression(QStringLiteral(
                     "^\\.lanbi-batch\\.sqlite    \\|  任务记录无法使用（.+），本次转换中断后不能继续$"))),
            qPrintable(lines.first()));
        QCOMPARE(lines.mid(1, 2), QStringList({ QString(), kSeparator }));
        QCOMPARE(lines.mid(3), entry(1, "转换完成") + entry(2, "转换完成") << kSeparator);
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("2"));
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2);
    }

    // An unfinished journal that is not this run's (other files, another folder) is not asked about: the run goes
    // ahead afresh, and the log's first line says why.
    void journalOfAnotherRun_data()
    {
        QTest::addColumn<bool>("otherFiles"); // else: kept for another folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("of other files") << true << QStringLiteral("记录中的文件与所选的转换文件不同");
        QTest::newRow("kept for another folder") << false << QStringLiteral("记录的输出文件夹不是本文件夹");
    }
    void journalOfAnotherRun()
    {
        QFETCH(bool, otherFiles);
        QFETCH(QString, reason);
        const QStringList chosen = sources(2);
        piliang::Journal journal { "Ai1", otherFiles ? out : in, piliang::RunState::Running, 0, {} };
        for (const QString& path : otherFiles ? sources(1, 7) : chosen) {
            piliang::JournalFile file;
            file.source = path;
            journal.files << file;
        }
        {
            piliang::JournalWriter writer(out);
            writer.replace(journal);
            writer.end(piliang::RunState::Stopped);
        }
        QVERIFY(piliang::readJournal(out).unfinished());
        auto win = signedInWindow();
        choose(*win, chosen, out);

        const QList<SeenBox> boxes = runToEnd(*win);

        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("批量转换完成！"));
        const QStringList lines = logLines(*win);
        QCOMPARE(lines.first(),
            piliang::kJournalName
                + QStringLiteral("    |  任务记录与本次任务不符（%1），已忽略，本次从头转换").arg(reason));
        QCOMPARE(lines.mid(3), entry(1, "转换完成") + entry(2, "转换完成") << kSeparator);
        QCOMPARE(server->requests("/guiapi/danpian").size(), 2);
    }

    // A start into a folder that another run holds, of this program or another, says so and starts nothing; nothing
    // is asked first.
    void folderInUse_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("start") << "pushButton_14";
        QTest::newRow("retry") << "pushButton_42";
    }
    void folderInUse()
    {
        QFETCH(QString, button);
        auto win = signedInWindow();
        choose(*win, sources(2), out);
        QCOMPARE(runToEnd(*win).size(), 1);
        QVERIFY(alterJournal(out, "UPDATE files SET state = 'failed'"));
        QVERIFY(alterJournal(out, "UPDATE run SET state = 'stopped'"));
        server->clear();
        QLockFile other(out + "/" + piliang::kLockName);
        QVERIFY(other.tryLock(0));

        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, button)->click(); });

        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("错误"));
        QCOMPARE(boxes.first().text, QStringLiteral("该输出文件夹正在被另一个批量任务使用"));
        QCOMPARE(boxes.first().icon, QMessageBox::Critical);
        QVERIFY(!win->piliangPage().backend);
        QCOMPARE(server->requestCount(), 0);
        QVERIFY(widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        QVERIFY(widget<QPushButton>(*win, "pushButton_42")->isEnabled());
    }

    // Beside the progress, once two files are done: the time left; empty when the run ends.
    void timeLeft_data()
    {
        QTest::addColumn<int>("held"); // the file held while the label is read
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("stopped"); // while the file is held
        QTest::newRow("one file done") << 2 << false << false;
        QTest::newRow("two files done") << 3 << true << false;
        // The file under way still comes in, with files left after it.
        QTest::newRow("stopped after two files") << 3 << true << true;
    }
    void timeLeft()
    {
        QFETCH(int, held);
        QFETCH(bool, shown);
        QFETCH(bool, stopped);
        const auto gate = holdFile(held);
        auto win = signedInWindow();
        choose(*win, sources(5), out);
        QLabel* label = widget<QLabel>(*win, "label_84");
        ModalAnswerer answerer;
        widget<QPushButton>(*win, "pushButton_14")->click();
        const QPointer<QThread> worker = win->piliangPage().backend;
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>(*win, "label_43")->text(), QString::number(held - 1), kWaitMs);
        if (shown)
            QVERIFY2(label->text().contains(QRegularExpression(QStringLiteral("^剩余约 \\d\\d:\\d\\d$"))),
                qPrintable(label->text()));
        else
            QCOMPARE(label->text(), QString());
        if (stopped)
            widget<QPushButton>(*win, "pushButton_26")->click();
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !worker, kWaitMs);
        QCOMPARE(answerer.seen().first().text, stopped ? QStringLiteral("已停止！") : QStringLiteral("批量转换完成！"));
        QCOMPARE(label->text(), QString());
    }

    // Files and folders dropped on the page, or on its fields, become the selection as after the dialog.
    void dropped_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("dropped"); // relative to the root
        QTest::addColumn<QStringList>("selection"); // relative to the root; none: the selection stays
        QTest::addColumn<QString>("message"); // none: no box
        const QStringList folderFiles { "drop/2.txt", "drop/10.txt", "drop/b.txt" };
        QTest::newRow("a folder with sub-folders, other files and a failure folder")
            << "page_2" << QStringList { "drop" } << folderFiles
            << QStringLiteral("已添加 3 个 .txt 文件，跳过 2 个其他文件");
        QTest::newRow("text files on the file field") << "lineEdit_5" << QStringList { "drop/b.txt", "drop/2.txt" }
                                                      << QStringList { "drop/b.txt", "drop/2.txt" } << QString();
        QTest::newRow("on the log") << "textBrowser" << QStringList { "drop" } << folderFiles
                                    << QStringLiteral("已添加 3 个 .txt 文件，跳过 2 个其他文件");
        QTest::newRow("nothing to convert") << "page_2" << QStringList { "drop/图.png" } << QStringList()
                                            << QStringLiteral("没有可以转换的 .txt 文件，已跳过 1 个其他文件");
    }
    void dropped()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, selection);
        QFETCH(QString, message);
        for (const char* folder : { "drop/sub", "drop/转换失败文件" })
            QVERIFY(QDir(root->path()).mkpath(QString::fromUtf8(folder)));
        for (const char* file : { "drop/b.txt", "drop/10.txt", "drop/2.txt", "drop/图.png", "drop/说明.doc",
                 "drop/sub/c.txt", "drop/转换失败文件/d.txt" })
            QVERIFY(writeFile(root->filePath(QString::fromUtf8(file)), "x"));
        auto win = signedInWindow();
        const QStringList before = sources(1);
        choose(*win, before, out);
        QStringList paths;
        for (const QString& path : qAsConst(dropped))
            paths << root->filePath(path);
        QStringList expected;
        for (const QString& path : qAsConst(selection))
            expected << root->filePath(path);
        if (expected.isEmpty())
            expected = before;
        QWidget* on = widget<QWidget>(*win, target);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(on))
            on = area->viewport();

        ModalAnswerer answerer;
        QVERIFY(dropOn(on, paths));
        QCoreApplication::processEvents();

        QCOMPARE(win->piliangPage().y_list_data, expected);
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit_5")->text(), expected.join(QString()));
        if (!selection.isEmpty())
            QCOMPARE(plainOfRich(widget<QLineEdit>(*win, "lineEdit_5")->toolTip()), expected.join('\n'));
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit_6")->text(), out);
        if (message.isEmpty()) {
            QVERIFY(answerer.seen().isEmpty());
            return;
        }
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("提示"));
        QCOMPARE(answerer.seen().first().text, message);
        QCOMPARE(answerer.seen().first().icon, QMessageBox::Information);
    }

    void startShowsPreviousCounts()
    {
        auto win = signedInWindow();
        choose(*win, sources(1), out);
        QCOMPARE(runToEnd(*win).size(), 1);
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            return rewrittenReply(r);
        });
        ModalAnswerer answerer;
        choose(*win, sources(4, 21), out);
        widget<QPushButton>(*win, "pushButton_14")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        QVERIFY(widget<QTextBrowser>(*win, "textBrowser")->toPlainText().isEmpty());
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("1"));
        QCOMPARE(widget<QProgressBar>(*win, "progressBar")->value(), 100);
        QVERIFY(!widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !win->piliangPage().backend, kWaitMs);
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("4"));
    }

    void outputFolderUnusable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file, not a folder") << "in/1.txt";
        QTest::newRow("the sources' own folder") << "in";
    }

    void outputFolderUnusable()
    {
        QFETCH(QString, folder);
        auto win = signedInWindow();
        const QStringList paths = sources(2);
        const QString target = root->filePath(folder);
        choose(*win, paths, target);
        const QList<SeenBox> boxes = runToEnd(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(target)), qPrintable(boxes[0].text));
        QVERIFY(widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(readFile(paths[0]), sourceText(1).toUtf8());
    }

    void refusedStart_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("files");
        QTest::addColumn<bool>("folder");
        QTest::newRow("no selection, typed file field") << false << "typed.txt" << true;
        QTest::newRow("file field emptied") << true << "" << true;
        QTest::newRow("no output folder") << true << "x.txt" << false;
    }

    void refusedStart()
    {
        QFETCH(bool, selection);
        QFETCH(QString, files);
        QFETCH(bool, folder);
        auto win = signedInWindow();
        win->piliangPage().y_list_data = selection ? sources(1) : QStringList();
        widget<QLineEdit>(*win, "lineEdit_5")->setText(files);
        widget<QLineEdit>(*win, "lineEdit_6")->setText(folder ? out : QString());
        widget<QTextBrowser>(*win, "textBrowser")->setPlainText(QStringLiteral("旧日志"));
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, "pushButton_14")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QCOMPARE(boxes[0].text, QStringLiteral("请先选择转换文件和输出文件夹"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].parent, win.get());
        QVERIFY(widget<QPushButton>(*win, "pushButton_14")->isEnabled());
        QCOMPARE(widget<QTextBrowser>(*win, "textBrowser")->toPlainText(), QStringLiteral("旧日志"));
        QVERIFY(!win->piliangPage().backend);
        QCOMPARE(server->requestCount(), 0);
    }

    void cancelledDialogs()
    {
        auto win = signedInWindow();
        choose(*win, sources(1), out);
        const QList<SeenBox> dialogs = withBoxes([&] {
            widget<QPushButton>(*win, "pushButton_16")->click();
            widget<QPushButton>(*win, "pushButton_17")->click();
        });
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(dialogs[0].kind, QStringLiteral("QFileDialog"));
        QCOMPARE(dialogs[0].title, QStringLiteral("多文件选择"));
        QCOMPARE(dialogs[1].kind, QStringLiteral("QFileDialog"));
        QCOMPARE(dialogs[1].title, QStringLiteral("选择文件夹"));
        QVERIFY(win->piliangPage().y_list_data.isEmpty());
        QVERIFY(widget<QLineEdit>(*win, "lineEdit_5")->text().isEmpty());
        QVERIFY(widget<QLineEdit>(*win, "lineEdit_6")->text().isEmpty());

        // Typing into the file field afterwards is no selection.
        widget<QLineEdit>(*win, "lineEdit_5")->setText(QStringLiteral("/tmp/typed.txt"));
        widget<QLineEdit>(*win, "lineEdit_6")->setText(out);
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, "pushButton_14")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("请先选择转换文件和输出文件夹"));
        QCOMPARE(server->requestCount(), 0);
    }

    // The dialogs start at "/" the first time, the file dialog shows text files only, and the chosen paths go into the
    // field with nothing between them.
    void chosenFilesAndFolder()
    {
        auto win = signedInWindow();
        const QStringList paths = sources(2);
        QString startFolder;
        QStringList filters;
        FileDialogAnswerer answerer([&](QFileDialog* dialog) {
            // The dialog lists a folder after a while: it is pointed there once, and answered once it lists it.
            const QString target = dialog->fileMode() == QFileDialog::ExistingFiles ? in : out;
            if (dialog->directory().absolutePath() != target) {
                startFolder = dialog->directory().absolutePath();
                filters = dialog->nameFilters();
                dialog->setDirectory(target);
                return;
            }
            if (target == in) {
                // Typed as a user would: selectFile leaves the name field alone while it has the focus.
                auto* names = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(names);
                names->setText(QStringLiteral("\"1.txt\" \"2.txt\""));
            }
            static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept checks the choice
        });
        widget<QPushButton>(*win, "pushButton_16")->click();
        QCOMPARE(startFolder, QStringLiteral("/"));
        QCOMPARE(filters, QStringList { QStringLiteral("文本文件 (*.txt)") });
        QCOMPARE(win->piliangPage().y_list_data, paths);
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit_5")->text(), paths.join(QString()));
        startFolder.clear();
        widget<QPushButton>(*win, "pushButton_17")->click();
        QCOMPARE(startFolder, QStringLiteral("/"));
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit_6")->text(), out);
    }

    // Each dialog starts where it was last answered: a cancelled one changes nothing.
    void dialogsStartInTheFolderLastUsed()
    {
        auto win = signedInWindow();
        const QStringList paths = sources(2);
        bool cancel = false;
        QPointer<QFileDialog> seen;
        QStringList startFolders;
        FileDialogAnswerer answerer([&](QFileDialog* dialog) {
            if (dialog != seen) {
                seen = dialog;
                startFolders << dialog->directory().absolutePath();
            }
            if (cancel) {
                dialog->reject();
                return;
            }
            const QString target = dialog->fileMode() == QFileDialog::ExistingFiles ? in : out;
            if (dialog->directory().absolutePath() != target) {
                dialog->setDirectory(target);
                return;
            }
            if (target == in)
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"1.txt\""));
            static_cast<QDialog*>(dialog)->accept();
        });
        for (const char* button : { "pushButton_16", "pushButton_17", "pushButton_16", "pushButton_17" })
            widget<QPushButton>(*win, button)->click();
        QCOMPARE(startFolders, (QStringList { QStringLiteral("/"), QStringLiteral("/"), in, out }));
        cancel = true;
        for (const char* button : { "pushButton_16", "pushButton_17", "pushButton_16", "pushButton_17" })
            widget<QPushButton>(*win, button)->click();
        QCOMPARE(startFolders.mid(4), (QStringList { in, out, in, out }));
    }

    // Names typed before the dialog has listed the folder (a large or a slow one) are chosen in the order typed,
    // although the dialog puts its selection into the folder's order when the listing comes in.
    void namesTypedBeforeTheListing()
    {
        auto win = signedInWindow();
        const QStringList paths = sources(3);
        const QStringList typedOrder { paths[2], paths[0], paths[1] };
        bool typed = false;
        bool listed = false;
        int ticksListed = 0;
        FileDialogAnswerer answerer([&](QFileDialog* dialog) {
            auto* names = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // A user types once the dialog has the keyboard and its name field the focus.
            if (!typed && names && names->hasFocus()) {
                typed = true;
                auto* model = dialog->findChild<QFileSystemModel*>();
                QVERIFY(model);
                QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                    [&](const QString& folder) { listed = listed || folder == in; });
                dialog->setDirectory(in);
                // At once, before the listing can come in.
                QTest::keyClicks(names, QStringLiteral("\"3.txt\" \"1.txt\" \"2.txt\""));
                return;
            }
            // A tick after the listing, so that the dialog has sorted the folder's rows.
            if (listed && ++ticksListed > 1)
                static_cast<QDialog*>(dialog)->accept();
        });
        widget<QPushButton>(*win, "pushButton_16")->click();
        QVERIFY(listed);
        QCOMPARE(win->piliangPage().y_list_data, typedOrder);
        QCOMPARE(widget<QLineEdit>(*win, "lineEdit_5")->text(), typedOrder.join(QString()));
    }

    void clearLog()
    {
        auto win = signedInWindow();
        choose(*win, sources(1), out);
        QCOMPARE(runToEnd(*win).size(), 1);
        QVERIFY(!widget<QTextBrowser>(*win, "textBrowser")->toPlainText().isEmpty());
        widget<QPushButton>(*win, "pushButton_27")->click();
        QVERIFY(widget<QTextBrowser>(*win, "textBrowser")->toPlainText().isEmpty());
        QCOMPARE(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("1"));
    }

    void plainTextLog()
    {
        auto win = signedInWindow();
        const QString path = in + QStringLiteral("/<b>粗体&amp;.txt");
        QVERIFY(writeFile(path, "x"));
        choose(*win, { path }, out);
        QCOMPARE(runToEnd(*win).size(), 1);
        QCOMPARE(logLines(*win).first(), QStringLiteral("<b>粗体&amp;.txt    |  转换完成"));
    }
    // Files an earlier run converted cost this run no time: the estimate is made of the files it sends alone.
    void timeLeftLeavesOutFilesDoneBefore()
    {
        // Long enough that the work around a request is lost in the rounding to seconds.
        constexpr int kFileMs = 2000;
        const auto resumed = std::make_shared<std::atomic<bool>>(false);
        const auto third = gates.add();
        const auto sixth = gates.add();
        server->route("/guiapi/danpian", [=](const RecordedRequest& r) {
            const QString content = r.formValue("content");
            ScriptedReply reply = rewrittenReply(r);
            if (!*resumed && content == sourceText(3))
                third->pass();
            else if (*resumed && content == sourceText(6))
                sixth->pass();
            else if (*resumed)
                reply.delayMs = kFileMs;
            return reply;
        });
        auto win = signedInWindow();
        choose(*win, sources(7), out);
        {
            ModalAnswerer answerer;
            const QPointer<QThread> stopped = startAndStopWhileHeld(*win, *third);
            third->open();
            QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty() && !stopped, kWaitMs);
        }
        *resumed = true;
        BoxAnswers boxes(QStringLiteral("继续"));
        widget<QPushButton>(*win, "pushButton_14")->click();
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>(*win, "label_43")->text(), QStringLiteral("5"), kWaitMs);

        // Files 4 and 5 sent, the first of them left out: two files left at file 5's time. The three done before,
        // counted in, would halve it.
        QCOMPARE(widget<QLabel>(*win, "label_84")->text(), QStringLiteral("剩余约 00:04"));
        sixth->open();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == 2 && !win->piliangPage().backend, kWaitMs);
        QCOMPARE(boxes.seen.at(1).text, QStringLiteral("批量转换完成！"));
    }
};

QTEST_MAIN(TestPiliangPage)
#include "test_page.moc"
