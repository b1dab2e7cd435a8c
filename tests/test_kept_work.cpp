// Tests of kept_work: the drafts of the single-article, creation and originality pages back after a close and after
// the program was killed, per account; the history of each tool, loaded back into its page; a damaged draft and an
// unusable history said once, the pages working on.
#include "maingui/kept_work.h"

#include "maingui/czms/page.h"
#include "maingui/danpian/page.h"
#include "maingui/history_dialog.h"
#include "maingui/main_gui.h"
#include "maingui/ycd/page.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"

#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

const char kKilledArgument[] = "--drafts-until-killed";
const QString kAccount = QStringLiteral("writer01");
const QString kKilledText = QStringLiteral("被关掉之前输入的文章\n第二段");

// Where the windows of a test keep their data.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString draftFile(const QString& account, const QString& page)
{
    return drafts::draftPath(dataFolder() + QStringLiteral("/drafts"), account, page);
}

std::unique_ptr<Myui> signedIn(const QString& account)
{
    auto win = std::make_unique<Myui>();
    win->signIn(account, std::make_shared<Data>(), {});
    return win;
}

void put(Myui& win, const QString& box, const QString& text)
{
    if (auto* line = win.findChild<QLineEdit*>(box))
        line->setText(text);
    else
        widget<QTextEdit>(win, box)->setPlainText(text);
}

QString textIn(Myui& win, const QString& box)
{
    if (auto* line = win.findChild<QLineEdit*>(box))
        return line->text();
    return widget<QTextEdit>(win, box)->toPlainText();
}

bool cursorAtEnd(Myui& win, const QString& box)
{
    if (auto* line = win.findChild<QLineEdit*>(box))
        return line->cursorPosition() == line->text().size();
    return widget<QTextEdit>(win, box)->textCursor().atEnd();
}

// The child: types into the single-article page and waits to be killed.
int runChild(int argc, char* argv[])
{
    QApplication app(argc, argv);
    auto win = signedIn(kAccount);
    win->show();
    put(*win, QStringLiteral("textEdit"), kKilledText);
    return app.exec();
}

history::Listing listOf(history::Store& store)
{
    std::optional<history::Listing> listing;
    QObject context;
    store.list(&context, [&listing](const history::Listing& given) { listing = given; });
    if (!QTest::qWaitFor([&listing] { return listing.has_value(); }, kWaitMs))
        qWarning("no listing");
    return listing.value_or(history::Listing {});
}

// Opens the history from the page's button and loads its newest entry back.
void loadNewest(Myui& win, const char* page)
{
    widget<QPushButton>(win, QStringLiteral("historyButton_") + QLatin1String(page))->click();
    HistoryDialog* dialog = win.keptWork().historyDialog();
    QVERIFY(dialog);
    auto* load = dialog->findChild<QPushButton*>(QStringLiteral("historyLoad"));
    QTRY_VERIFY_WITH_TIMEOUT(load->isEnabled(), kWaitMs);
    load->click();
    QTRY_VERIFY(!win.keptWork().historyDialog());
}

} // namespace

class TestKeptWork : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dataHome;
    std::unique_ptr<TestServer> server;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=kept-test");
        qputenv("LANBI_CREATION_COOKIE", "BDUSS=kept-test");
    }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
        server = freshServer();
        const QString origin = server->origin();
        server->setHandler([origin](const RecordedRequest& r) { return soundReply(r, origin); });
    }

    void cleanup()
    {
        server.reset();
        dataHome.reset();
    }

    void draftsBackAfterAClose_data()
    {
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("single article") << QStringList { "textEdit", "textEdit_6" };
        QTest::newRow("creation") << QStringList { "lineEdit_9", "textEdit_4" };
        QTest::newRow("originality") << QStringList { "textEdit_5" };
    }

    void draftsBackAfterAClose()
    {
        QFETCH(QStringList, boxes);
        QStringList typed;
        {
            auto win = signedIn(kAccount);
            for (const QString& box : boxes) {
                put(*win, box, box + QStringLiteral("里的草稿😀\n第二行"));
                typed << textIn(*win, box);
            }
            win->close();
        }
        auto win = signedIn(kAccount);
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(textIn(*win, boxes[i]), typed[i]);
            QVERIFY(cursorAtEnd(*win, boxes[i]));
        }
        // Back in the box's own look: the single-article boxes keep their paragraph margins.
        if (boxes.first() == "textEdit")
            QCOMPARE(widget<QTextEdit>(*win, "textEdit")->document()->begin().blockFormat().leftMargin(), 7.0);
    }

    void draftWrittenAMomentAfterTheLastEdit()
    {
        auto win = signedIn(kAccount);
        put(*win, QStringLiteral("textEdit_5"), QStringLiteral("检测的文本"));
        const QString path = draftFile(kAccount, QStringLiteral("ycd"));
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), drafts::kSaveDelayMs * 3);
        QVERIFY(readFile(path).contains(QStringLiteral("检测的文本").toUtf8()));
    }

    void draftBackAfterTheProgramWasKilled()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kKilledArgument) });
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(draftFile(kAccount, QStringLiteral("danpian"))), kWaitMs);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        auto win = signedIn(kAccount);
        QCOMPARE(textIn(*win, QStringLiteral("textEdit")), kKilledText);
    }

    void accountsKeptApart()
    {
        {
            auto win = signedIn(QStringLiteral("alice"));
            put(*win, QStringLiteral("lineEdit_9"), QStringLiteral("甲的关键词"));
            win->close();
        }
        {
            auto win = signedIn(QStringLiteral("bob"));
            QCOMPARE(textIn(*win, QStringLiteral("lineEdit_9")), QString());
            put(*win, QStringLiteral("lineEdit_9"), QStringLiteral("乙的关键词"));
            win->close();
        }
        auto win = signedIn(QStringLiteral("alice"));
        QCOMPARE(textIn(*win, QStringLiteral("lineEdit_9")), QStringLiteral("甲的关键词"));
    }

    void clearTakesTheDraftToo_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::newRow("清空") << "textEdit"
                              << "danpian"
                              << "pushButton_32";
        QTest::newRow("清空文本") << "textEdit_5"
                                  << "ycd"
                                  << "pushButton_20";
    }

    void clearTakesTheDraftToo()
    {
        QFETCH(QString, box);
        QFETCH(QString, page);
        QFETCH(QString, button);
        auto win = signedIn(kAccount);
        put(*win, box, QStringLiteral("要清空的文本"));
        win->keptWork().draftStore().flush();
        QVERIFY(QFile::exists(draftFile(kAccount, page)));
        widget<QPushButton>(*win, button)->click();
        // At once, not a moment after the edit that emptied the box.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(draftFile(kAccount, page)), drafts::kSaveDelayMs / 2);
        win->close();
        QCOMPARE(textIn(*signedIn(kAccount), box), QString());
    }

    void historyButtonsInFreeSpace_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("single article") << "page_3";
        QTest::newRow("creation") << "page_8";
        QTest::newRow("originality") << "page_9";
    }

    void historyButtonsInFreeSpace()
    {
        QFETCH(QString, page);
        auto win = signedIn(kAccount);
        QWidget* shownOn = widget<QWidget>(*win, page);
        auto* button = widget<QPushButton>(*win, QStringLiteral("historyButton_") + page);
        QCOMPARE(button->parentWidget(), shownOn);
        QCOMPARE(button->text(), QStringLiteral("历史记录"));
        // On the 881 by 611 page.
        QVERIFY(QRect(0, 0, 881, 611).contains(button->geometry()));
        // It covers none of the page's own widgets (the busy labels come and go over their buttons, and the
        // creation page's stands beside this one).
        for (QWidget* other : shownOn->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != button && other->isVisibleTo(shownOn))
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
        }
        QVERIFY(!QRect(620, 40, 130, 41).intersects(button->geometry()));
    }

    void damagedDraftSaidOnceOnItsPage()
    {
        const QString path = draftFile(kAccount, QStringLiteral("danpian"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, "{\"account\":"));
        QVERIFY(drafts::writeDraft(draftFile(kAccount, QStringLiteral("czms")), kAccount,
            { { QStringLiteral("lineEdit_9"), QStringLiteral("关键词还在") } })
                    .isEmpty());
        auto win = signedIn(kAccount);
        win->show();
        QCOMPARE(textIn(*win, QStringLiteral("lineEdit_9")), QStringLiteral("关键词还在"));
        const QList<SeenBox> seen = withBoxes([&] { win->danpian(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.first().text.startsWith(QStringLiteral("上次的草稿未能恢复")), qPrintable(seen.first().text));
        QVERIFY(withBoxes([&] {
            win->czms();
            win->danpian();
        }).isEmpty());
        // The page works as ever, and its next draft is sound.
        put(*win, QStringLiteral("textEdit"), QStringLiteral("新的草稿"));
        win->close();
        QCOMPARE(textIn(*signedIn(kAccount), QStringLiteral("textEdit")), QStringLiteral("新的草稿"));
    }

    void historyOfEachTool()
    {
        auto win = signedIn(kAccount);
        ModalAnswerer answerer;
        put(*win, QStringLiteral("textEdit"), QStringLiteral("单篇的原文"));
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabelsOn(*win, "page_3", QStringLiteral("label_23")).isEmpty(), kWaitMs);
        put(*win, QStringLiteral("lineEdit_9"), QStringLiteral("春天"));
        widget<QPushButton>(*win, "pushButton_25")->click();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabelsOn(*win, "page_8", QStringLiteral("label_cz")).isEmpty(), kWaitMs);
        put(*win, QStringLiteral("textEdit_5"), QStringLiteral("春天来了。花开了"));
        widget<QPushButton>(*win, "pushButton_19")->click();
        const QPointer<QThread> check = win->ycdPage().checkWorkerForTest();
        QTRY_VERIFY_WITH_TIMEOUT(!check, kWaitMs);
        QVERIFY(answerer.seen().isEmpty());

        const history::Listing listing = listOf(win->keptWork().historyStore());
        QCOMPARE(int(listing.entries.size()), 3);
        QCOMPARE(listing.entries[0].tool, history::Tool::Ycd);
        QCOMPARE(listing.entries[0].firstLine, QStringLiteral("春天来了。花开了"));
        QVERIFY(listing.entries[0].figure);
        QCOMPARE(listing.entries[1].tool, history::Tool::Czms);
        QCOMPARE(listing.entries[1].firstLine, QStringLiteral("春天"));
        QCOMPARE(listing.entries[2].tool, history::Tool::Danpian);
        QCOMPARE(listing.entries[2].firstLine, QStringLiteral("单篇的原文"));
        QVERIFY(listing.entries[2].figure);
    }

    void loadedBackIntoItsPage_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("single rewrite") << int(history::Tool::Danpian);
        QTest::newRow("creation") << int(history::Tool::Czms);
        QTest::newRow("check") << int(history::Tool::Ycd);
    }

    void loadedBackIntoItsPage()
    {
        QFETCH(int, tool);
        auto win = signedIn(kAccount);
        win->show();
        history::Store& store = win->keptWork().historyStore();
        switch (history::Tool(tool)) {
        case history::Tool::Danpian:
            store.add(history::rewriteEntry(
                QStringLiteral("Ai1"), QStringLiteral("春天的花园"), QStringLiteral("花园的春天"), 50));
            loadNewest(*win, "page_3");
            QCOMPARE(
                widget<QStackedWidget>(*win, "stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_3"));
            QCOMPARE(textIn(*win, QStringLiteral("textEdit")), QStringLiteral("春天的花园"));
            QCOMPARE(textIn(*win, QStringLiteral("textEdit_6")), QStringLiteral("花园的春天"));
            QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QStringLiteral("5"));
            QVERIFY(!widget<QLabel>(*win, "label_82")->text().isEmpty());
            break;
        case history::Tool::Czms:
            store.add(history::creationEntry(QStringLiteral("旅游"), QStringLiteral("旅游的文章")));
            loadNewest(*win, "page_8");
            QCOMPARE(
                widget<QStackedWidget>(*win, "stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_8"));
            QCOMPARE(textIn(*win, QStringLiteral("lineEdit_9")), QStringLiteral("旅游"));
            QCOMPARE(textIn(*win, QStringLiteral("textEdit_4")), QStringLiteral("旅游的文章"));
            QCOMPARE(widget<QLabel>(*win, "label_41")->text(), QStringLiteral("5"));
            break;
        case history::Tool::Ycd: {
            ycd_report::Report report = ycd_report::Report::start(
                QStringLiteral("第一句。第二句"), std::nullopt, QDateTime::currentDateTime());
            report.rows[0].reached = true;
            report.rows[0].result.score = 0.25;
            report.rows[1].reached = true;
            report.rows[1].result = ycd_test::SegmentResult::notChecked(QStringLiteral("搜索请求失败"));
            report.originality = 12.5;
            report.notChecked = 1;
            store.add(history::checkEntry(report));
            loadNewest(*win, "page_9");
            QCOMPARE(
                widget<QStackedWidget>(*win, "stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_9"));
            QCOMPARE(textIn(*win, QStringLiteral("textEdit_5")), QStringLiteral("第一句。第二句"));
            auto* table = widget<QTableWidget>(*win, "tableWidget_2");
            QCOMPARE(table->rowCount(), 2);
            QCOMPARE(table->item(0, 0)->text(), QStringLiteral("第一句"));
            QCOMPARE(table->item(0, 1)->text(), QStringLiteral("25.00%"));
            QCOMPARE(table->item(1, 1)->text(), ycd_test::kNotCheckedMsg);
            QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_46")->text()), QStringLiteral("12.5%"));
            break;
        }
        }
        // Nothing was asked of the service or the search: the entry came from the history alone.
        QCOMPARE(server->requestCount(), 0);
    }

    void unusableHistorySaidOncePagesWorkOn()
    {
        // A folder where the file would be: it can be neither opened nor set aside.
        QVERIFY(QDir().mkpath(dataFolder() + QStringLiteral("/") + history::kFileName));
        auto win = signedIn(kAccount);
        win->show();
        ModalAnswerer answerer;
        for (int i = 0; i < 2; ++i) {
            put(*win, QStringLiteral("textEdit"), QStringLiteral("原文%1").arg(i));
            widget<QPushButton>(*win, "pushButton_15")->click();
            QTRY_VERIFY_WITH_TIMEOUT(busyLabelsOn(*win, "page_3", QStringLiteral("label_23")).isEmpty(), kWaitMs);
            QCOMPARE(textIn(*win, QStringLiteral("textEdit_6")), kRewritePrefix + QStringLiteral("原文%1").arg(i));
            win->keptWork().historyStore().wait();
            QTest::qWait(50);
        }
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen().first().text.contains(QStringLiteral("历史记录暂不可用")),
            qPrintable(answerer.seen().first().text));
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], kKilledArgument) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestKeptWork test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kept_work.moc"
