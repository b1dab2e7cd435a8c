// Tests of the originality page's source comparison (来源比对): its button and tick, the "与来源重合" figure, the list
// of pages, their passages marked in the text, the cache and the report, against the test HTTPS server standing in
// for the web search and the pages it finds.
#include "maingui/main_gui.h"

#include "maingui/text_layers.h"
#include "maingui/ycd/page.h"
#include "maingui/ycd/sources_view.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

// Two segments by punctuation (and an empty third): the first is copied from the first article page.
const QString kPassage = QStringLiteral("春风又绿江南岸明月何时照我还京口瓜洲一水间");
const QString kOwnWords = QStringLiteral("我自己写的一段话没有抄袭任何地方的");
const QString kText = kPassage + QStringLiteral("，") + kOwnWords + QStringLiteral("。");

QTableWidget* sourcesTable(Myui& win)
{
    return win.findChild<QTableWidget*>(QStringLiteral("tableWidget_sources"));
}

QStringList row(QTableWidget* table, int r)
{
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return cells;
}

// The texts the sources layer marks in the edit.
QStringList markedPassages(QTextEdit* edit)
{
    QStringList passages;
    for (const QTextEdit::ExtraSelection& selection : text_layers::get(edit, YcdSourcesView::kMarksLayer))
        passages << selection.cursor.selectedText();
    return passages;
}

} // namespace

class TestYcdSourcesView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> dataHome;

    // Each segment's results page: the segment highlighted in the first hit (so it scores 0), whose link is the
    // first article; the second article and an address of a private network after it.
    void serveSearchAndPages()
    {
        const QString origin = server->origin();
        server->route("/s", [origin](const RecordedRequest& request) {
            const QByteArray segment = QUrl::fromPercentEncoding(request.queryValue("wd")).toUtf8();
            return ScriptedReply::html("<html><body><div id=\"content_left\"><div><h3><a href=\"" + origin.toUtf8()
                + "/article/1\"><em>" + segment + "</em></a></h3></div><div><h3><a href=\"" + origin.toUtf8()
                + "/article/2\">另一篇</a></h3></div><div><h3><a href=\"https://10.0.0.1/inner\">内网</a></h3></div>"
                  "</div></body></html>");
        });
        server->route("/article/1", [](const RecordedRequest&) {
            return ScriptedReply::html(
                "<html><head><title>第一篇</title></head><body><p>开头。" + kPassage.toUtf8() + "。</p></body></html>");
        });
        server->route("/article/2", [](const RecordedRequest&) {
            return ScriptedReply::html(
                "<html><head><title>第二篇</title></head><body><p>毫不相干的内容。</p></body></html>");
        });
    }

    static void check(Myui& win, const QString& text)
    {
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(text);
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_19")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        if (!QTest::qWaitFor([&] { return !worker; }, kWaitMs))
            qWarning("the check did not end");
        QCoreApplication::processEvents();
    }

    static bool compared(Myui& win)
    {
        return QTest::qWaitFor(
            [&] { return plainOfRich(widget<QLabel>(win, "label_sources")->text()).startsWith("与来源重合"); },
            kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=sources-test");
    }

    void init()
    {
        dataHome = std::make_unique<QTemporaryDir>();
        QVERIFY(dataHome->isValid());
        qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
        server = std::make_unique<TestServer>();
        server->applyToEnvironment();
        serveSearchAndPages();
        ycd_test::flag = true;
    }

    void cleanup()
    {
        ycd_test::flag = true;
        server.reset();
    }

    // The new widgets stand in free space of the page: they cover none of the form's widgets and stay on it.
    void widgetsInFreeSpace()
    {
        Myui win;
        QWidget* page = widget(win, "page_9");
        const QStringList added = { "pushButton_sources", "checkBox_sources", "label_sources" };
        for (const QString& name : added) {
            QWidget* mine = widget(win, name);
            QVERIFY(mine && mine->parentWidget() == page);
            QVERIFY2(QRect(0, 0, 881, 611).contains(mine->geometry()), qPrintable(name));
            for (QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (other != mine && !other->objectName().isEmpty())
                    QVERIFY2(!mine->geometry().intersects(other->geometry()),
                        qPrintable(name + " covers " + other->objectName()));
            }
        }
        QCOMPARE(widget<QPushButton>(win, "pushButton_sources")->text(), QStringLiteral("来源比对"));
        QCOMPARE(widget<QCheckBox>(win, "checkBox_sources")->text(), QStringLiteral("检测后比对来源"));
        QVERIFY(!widget<QCheckBox>(win, "checkBox_sources")->isChecked());
        // Enabled once a check has ended.
        QVERIFY(!widget<QPushButton>(win, "pushButton_sources")->isEnabled());
    }

    void pagesListedAndMarked()
    {
        Myui win;
        QTextEdit* edit = widget<QTextEdit>(win, "textEdit_5");
        check(win, kText);
        QPushButton* button = widget<QPushButton>(win, "pushButton_sources");
        QVERIFY(button->isEnabled());
        // Nothing is fetched until asked.
        QCOMPARE(server->requests("/article/1").size(), 0);
        button->click();
        QVERIFY(compared(win));
        // 21 of the text's 38 counted characters (white space and punctuation not counted).
        QCOMPARE(plainOfRich(widget<QLabel>(win, "label_sources")->text()), QStringLiteral("与来源重合 55.3%"));

        QTableWidget* table = sourcesTable(win);
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(row(table, 0), (QStringList { "第一篇", "127.0.0.1", "21", "55.3%" }));
        QCOMPARE(row(table, 1), (QStringList { "第二篇", "127.0.0.1", "0", "0.0%" }));
        QCOMPARE(row(table, 2), (QStringList { "（无标题）", "10.0.0.1", "", ycd_sources::kRefusedReason }));
        // Every column fits the list's width: none needs the list scrolled sideways to be read.
        QTRY_VERIFY(table->isVisible());
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        // Each page once, however many segments found it; the private one never.
        QCOMPARE(server->requests("/article/1").size(), 1);
        QCOMPARE(server->requests("/article/2").size(), 1);

        const int undoSteps = edit->document()->availableUndoSteps();
        const QString html = edit->toHtml();
        QVERIFY(markedPassages(edit).isEmpty());
        table->selectRow(0);
        QCOMPARE(markedPassages(edit), QStringList { kPassage });
        // Marks are no edit: the document, its formats and its undo history stay as they were.
        QCOMPARE(edit->document()->availableUndoSteps(), undoSteps);
        QCOMPARE(edit->toHtml(), html);
        table->selectRow(1);
        QVERIFY(markedPassages(edit).isEmpty());

        // A segment highlighted beside them leaves them; an edit of the text ends them, and its undo brings them back.
        table->selectRow(0);
        QTableWidget* segments = widget<QTableWidget>(win, "tableWidget_2");
        segments->setCurrentCell(1, 0);
        win.ycdPage().xianshi();
        QCOMPARE(markedPassages(edit), QStringList { kPassage });
        QTextCursor cursor(edit->document());
        cursor.insertText(QStringLiteral("新"));
        QVERIFY(markedPassages(edit).isEmpty());
        edit->undo();
        QCOMPARE(markedPassages(edit), QStringList { kPassage });

        LinkCatcher links;
        for (const char* scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
        const auto cleanupHandlers = qScopeGuard([] {
            for (const char* scheme : { "http", "https" })
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        });
        emit table->cellDoubleClicked(0, 0);
        QCOMPARE(links.opened, QList<QUrl> { QUrl(server->origin() + "/article/1") });
    }

    void tickComparesAfterTheCheckAndTheCacheSparesTheSecond()
    {
        Myui win;
        widget<QCheckBox>(win, "checkBox_sources")->setChecked(true);
        check(win, kText);
        QVERIFY(compared(win));
        QCOMPARE(server->requests("/article/1").size(), 1);
        // Asked again, the pages come from the cache: nothing is fetched twice.
        widget<QLabel>(win, "label_sources")->clear();
        widget<QPushButton>(win, "pushButton_sources")->click();
        QVERIFY(compared(win));
        QCOMPARE(server->requests("/article/1").size(), 1);
        QCOMPARE(server->requests("/article/2").size(), 1);
        QCOMPARE(row(sourcesTable(win), 0).value(2), QStringLiteral("21"));
    }

    void stoppedCheckIsNotFollowed()
    {
        Myui win;
        widget<QCheckBox>(win, "checkBox_sources")->setChecked(true);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(kText);
        widget<QRadioButton>(win, "radioButton_10")->setChecked(true);
        widget<QPushButton>(win, "pushButton_19")->click();
        widget<QPushButton>(win, "pushButton_21")->click();
        const QPointer<QThread> worker = win.ycdPage().checkWorkerForTest();
        QVERIFY(QTest::qWaitFor([&] { return !worker; }, kWaitMs));
        QCoreApplication::processEvents();
        QVERIFY(!win.ycdPage().sourcesView().comparing);
        QCOMPARE(server->requests("/article/1").size(), 0);
    }

    void nothingToCompareIsSaid()
    {
        Myui win;
        check(win, kText);
        // Every segment scored 0, so none is below a target of 0.
        widget<QSpinBox>(win, "spinBox_2")->setValue(0);
        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(win, "pushButton_sources")->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("没有低于目标原创度（0%）且搜索结果中有网页的段落，无需比对来源"));
        QCOMPARE(server->requests("/article/1").size(), 0);
        // An edited text is checked again first.
        widget<QSpinBox>(win, "spinBox_2")->setValue(60);
        widget<QTextEdit>(win, "textEdit_5")->setPlainText(kText + QStringLiteral("又一句"));
        const QList<SeenBox> changed = withBoxes([&] { widget<QPushButton>(win, "pushButton_sources")->click(); });
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().text, QStringLiteral("文本在检测后已修改，请重新检测后再比对来源"));
    }

    void reportHoldsTheComparison()
    {
        Myui win;
        check(win, kText);
        widget<QPushButton>(win, "pushButton_sources")->click();
        QVERIFY(compared(win));
        QTemporaryDir folder;
        const QString path = folder.filePath("report.html");
        {
            // The dialog lists a folder after a while: it is pointed there once, and answered once it lists it.
            FileDialogAnswerer answer([&](QFileDialog* dialog) {
                if (dialog->directory().absolutePath() != folder.path()) {
                    dialog->setDirectory(folder.path());
                    return;
                }
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("report.html"));
                static_cast<QDialog*>(dialog)->accept();
            });
            widget<QPushButton>(win, "pushButton_38")->click();
            // The box that says the report was saved.
            ModalAnswerer boxes;
            const QPointer<QThread> writer = win.ycdPage().reportWriterForTest();
            QVERIFY(QTest::qWaitFor([&] { return !writer && QFile::exists(path); }, kWaitMs));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QVERIFY(html.contains(QStringLiteral("<h2>来源比对</h2>")));
        QVERIFY(html.contains(QStringLiteral("与来源重合 55.3%（21字）")));
        QVERIFY(html.contains(QStringLiteral("<p class=\"passage\">%1</p>").arg(kPassage)));
    }
};

QTEST_MAIN(TestYcdSourcesView)
#include "test_sources_view.moc"
