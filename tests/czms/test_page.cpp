// Tests of the creation page (创作模式) of `Myui`: btn_czms, ks_chuangzuo and chuangzuomoshi, against the test HTTPS
// server standing in for the web search, the article site and the service.
#include "maingui/main_gui.h"

#include "maingui/czms/page.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

#include <atomic>
#include <memory>

namespace {

const QString kBusyName = QStringLiteral("label_cz");
const QString kFailureText = QStringLiteral("创作失败,请重试......");
// The text that the article fixture gives, one line per block.
const QString kArticle = QStringLiteral("春天来了，万物复苏。花开了。\n只取直接文本\nA & B <C>\n");
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");

QByteArray fixture(const QString& name)
{
    return testData(QStringLiteral("czms/") + name);
}

} // namespace

class TestCzmsPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;

    static QList<QLabel*> busyLabels(Myui& win) { return busyLabelsOn(win, "page_8", kBusyName); }

    // Presses "一键创作" and waits until the run's worker has ended.
    static QList<SeenBox> create(Myui& win)
    {
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_25")->click();
        const QPointer<QThread> worker = win.czmsPage().backend;
        if (!QTest::qWaitFor([&] { return !worker && busyLabels(win).isEmpty(); }, kWaitMs))
            qWarning("the run did not end");
        return answerer.seen();
    }

    void serveSearch(bool hits = true)
    {
        const QByteArray link = (server->origin() + QString::fromLatin1(kArticlePath)).toUtf8();
        const QByteArray page = hits ? "<html><body><div id=\"content_left\"><div><h3><a href=\"" + link
                + "\">文章</a></h3></div></div></body></html>"
                                     : QByteArray("<html><body><div id=\"content_left\"></div></body></html>");
        server->route("/s", [page](const RecordedRequest&) { return ScriptedReply::html(page); });
        const QByteArray article = fixture(QStringLiteral("article_blocks.html"));
        server->route(kArticlePath, [article](const RecordedRequest&) { return ScriptedReply::html(article); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        // From the environment, so that no run needs the credential store.
        qputenv("LANBI_CREATION_COOKIE", "BDUSS=page-test");
    }

    void init() { server = rewritingServer(); }

    void cleanup()
    {
        gates.openAll();
        server.reset();
    }

    void emptyKeyword()
    {
        serveSearch();
        auto win = signedInWindow();
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, "pushButton_25")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].text, QStringLiteral("请在输入框中输入需要创作的关键词"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].parent, win.get());
        QVERIFY(busyLabels(*win).isEmpty());
        QVERIFY(!win->czmsPage().backend);
        QCOMPARE(server->requestCount(), 0);
    }

    // Enter in the keyword box starts a run as the button does, the keypad's Enter too; an empty box is told so.
    void enterStarts_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterStarts()
    {
        QFETCH(int, key);
        serveSearch();
        server->route("/guiapi/danpian", [](const RecordedRequest& r) { return rewrittenReply(r); });
        auto win = signedInWindow();
        auto* keyword = widget<QLineEdit>(*win, "lineEdit_9");
        const QList<SeenBox> boxes = withBoxes([&] { QTest::keyClick(keyword, Qt::Key(key)); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("请在输入框中输入需要创作的关键词"));
        QVERIFY(!win->czmsPage().backend);

        keyword->setText(QStringLiteral("关键词"));
        QTest::keyClick(keyword, Qt::Key(key));
        const QPointer<QThread> worker = win->czmsPage().backend;
        QVERIFY(worker);
        QTRY_VERIFY_WITH_TIMEOUT(!worker && busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(server->requests("/guiapi/danpian").size(), 1);
        QCOMPARE(widget<QLabel>(*win, "label_41")->text(), QString::number((kRewritePrefix + kArticle).size()));
    }

    void success()
    {
        serveSearch();
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            // A character outside the BMP: the count is of characters, not of UTF-16 units.
            const QJsonObject reply { { "code", 200 },
                { "content", kRewritePrefix + r.formValue("content") + kEmoji } };
            return ScriptedReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
        auto win = signedInWindow();
        // Shown on its page, so that the stack has laid the page out.
        widget<QPushButton>(*win, "pushButton_24")->click();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        widget<QRadioButton>(*win, "radioButton_3")->setChecked(true);
        widget<QLineEdit>(*win, "lineEdit_9")->setText(QStringLiteral("春天 & 花"));
        ModalAnswerer answerer;
        widget<QPushButton>(*win, "pushButton_25")->click();
        const QPointer<QThread> worker = win->czmsPage().backend;
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);

        const QList<QLabel*> labels = busyLabels(*win);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->geometry(), QRect(620, 40, 130, 41));
        QVERIFY(!labels[0]->isHidden());
        // A movie that has looped once names its file by its absolute path.
        QCOMPARE(QFileInfo(labels[0]->movie()->fileName()).absoluteFilePath(),
            QFileInfo(QStringLiteral("imgs/load.gif")).absoluteFilePath());
        QCOMPARE(labels[0]->movie()->state(), QMovie::Running);
        QCOMPARE(win->czmsPage().gif(), labels[0]->movie());
        QPushButton* button = widget<QPushButton>(*win, "pushButton_25");
        QCOMPARE(widget<QWidget>(*win, "page_8")->childAt(button->geometry().center()), labels[0]);

        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker && busyLabels(*win).isEmpty(), kWaitMs);
        QVERIFY(answerer.seen().isEmpty());
        const QList<RecordedRequest> service = server->requests("/guiapi/danpian");
        QCOMPARE(service.size(), 1);
        QCOMPARE(service[0].formValue("aitd"), QStringLiteral("Ai1"));
        QCOMPARE(service[0].formValue("content"), kArticle);

        // One left-aligned 12 pt paragraph; the markup characters are text, the line feeds white space.
        const QString content = kRewritePrefix + kArticle + kEmoji;
        QTextEdit* edit = widget<QTextEdit>(*win, "textEdit_4");
        QCOMPARE(edit->document()->blockCount(), 1);
        QCOMPARE(edit->toPlainText().simplified(), content.simplified());
        const QTextBlock block = edit->document()->firstBlock();
        QVERIFY(block.blockFormat().alignment() & Qt::AlignLeft);
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QCOMPARE(it.fragment().charFormat().fontPointSize(), 12.0);
        QCOMPARE(widget<QLabel>(*win, "label_41")->text(), QString::number(content.toUcs4().size()));
        QCOMPARE(content.toUcs4().size(), content.size() - 1);
    }

    void failure_data()
    {
        QTest::addColumn<bool>("hits");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("searches");
        QTest::addColumn<int>("sent");
        QTest::newRow("refused by the service")
            << true << ScriptedReply::json("{\"code\":500,\"msg\":\"服务繁忙\"}") << 1 << 1;
        QTest::newRow("reply not JSON") << true << ScriptedReply::html("<html>维护中</html>") << 1 << 1;
        QTest::newRow("no hit in ten searches") << false << ScriptedReply::json("{\"code\":200}") << 10 << 0;
    }

    void failure()
    {
        QFETCH(bool, hits);
        QFETCH(ScriptedReply, reply);
        QFETCH(int, searches);
        QFETCH(int, sent);
        serveSearch(hits);
        server->route("/guiapi/danpian", [reply](const RecordedRequest&) { return reply; });
        auto win = signedInWindow();
        widget<QLabel>(*win, "label_41")->setText(QStringLiteral("17"));
        widget<QTextEdit>(*win, "textEdit_4")->setPlainText(QStringLiteral("上一篇"));
        widget<QLineEdit>(*win, "lineEdit_9")->setText(QStringLiteral("  "));
        QVERIFY(create(*win).isEmpty());
        QVERIFY(busyLabels(*win).isEmpty());
        QVERIFY(!win->czmsPage().backend);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_4")->toPlainText(), kFailureText);
        QCOMPARE(widget<QLabel>(*win, "label_41")->text(), QStringLiteral("17"));
        QCOMPARE(server->requests("/s").size(), searches);
        QCOMPARE(server->requests("/guiapi/danpian").size(), sent);
    }

    void overlappingRuns()
    {
        serveSearch();
        const auto first = gates.add();
        const auto second = gates.add();
        const auto arrivals = std::make_shared<std::atomic<int>>(0);
        server->route("/guiapi/danpian", [first, second, arrivals](const RecordedRequest& r) {
            (++*arrivals == 1 ? first : second)->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QLineEdit>(*win, "lineEdit_9")->setText(QStringLiteral("关键词"));
        QPushButton* button = widget<QPushButton>(*win, "pushButton_25");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(first->waiting(), 1, kWaitMs);
        const QPointer<QThread> firstWorker = win->czmsPage().backend;
        QLabel* firstLabel = busyLabels(*win).value(0);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(second->waiting(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win).size(), 2);
        QVERIFY(win->czmsPage().backend != firstWorker);
        QVERIFY(firstWorker && firstWorker->isRunning());

        second->open();
        QTRY_COMPARE_WITH_TIMEOUT(busyLabels(*win).size(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win)[0], firstLabel);
        QCOMPARE(firstLabel->movie()->state(), QMovie::Running);
        first->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!firstWorker, kWaitMs);
        QCOMPARE(widget<QLabel>(*win, "label_41")->text(), QString::number((kRewritePrefix + kArticle).size()));
    }
};

QTEST_MAIN(TestCzmsPage)
#include "test_page.moc"
