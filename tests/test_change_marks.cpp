// Tests of change_marks: a rewrite's changes marked over a text edit, read back and taken away, leaving the text,
// its formats and its undo as they were; and in both pages that mark, Ctrl+Z still undoes the user's own edit.
#include "maingui/change_marks.h"

#include "maingui/main_gui.h"
#include "maingui/danpian/page.h"
#include "maingui/text_layers.h"
#include "maingui/ycd/loop.h"
#include "maingui/ycd/page.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/results_pages.h"
#include "support/sound_service.h"
#include "support/test_server.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

using Runs = QVector<TextRun>;

// The ranges the edit draws with a background, of every layer, in order.
Runs drawn(const QTextEdit& edit)
{
    Runs runs;
    for (const QTextEdit::ExtraSelection& selection : edit.extraSelections()) {
        if (selection.format.background().style() != Qt::NoBrush)
            runs.append({ selection.cursor.selectionStart(),
                selection.cursor.selectionEnd() - selection.cursor.selectionStart() });
    }
    return runs;
}

// Whether any character of the document carries a background or a property of the program's own.
bool documentMarked(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.background().style() != Qt::NoBrush)
                return true;
            const auto properties = format.properties();
            for (auto property = properties.cbegin(); property != properties.cend(); ++property) {
                if (property.key() >= QTextFormat::UserProperty)
                    return true;
            }
        }
    }
    return false;
}

// Typed key by key, as a keyboard with an input method gives the characters.
void type(QWidget* edit, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void pressUndo(QWidget* edit)
{
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
}

// A segment of the check holding 旧 finds itself highlighted and scores 0, any other shares nothing with what it
// finds.
const QString kLow = QStringLiteral("旧");

ScriptedReply searchReply(const RecordedRequest& request)
{
    const QString segment = QUrl::fromPercentEncoding(request.queryValue("wd"));
    return ScriptedReply::html(oneResultPage(segment.contains(kLow) ? segment : QStringLiteral("无关词")));
}

} // namespace

Q_DECLARE_METATYPE(Runs)

class TestChangeMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=marks-test");
    }

    // Set, read back as the runs they cover, and drawn where they are read.
    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<Runs>("read");
        QTest::newRow("one run") << QStringLiteral("今天的天气") << Runs { { 2, 1 } } << Runs { { 2, 1 } };
        QTest::newRow("runs apart") << QStringLiteral("时光过得飞快") << Runs { { 1, 1 }, { 4, 1 } }
                                    << Runs { { 1, 1 }, { 4, 1 } };
        QTest::newRow("touching runs read as one")
            << QStringLiteral("甲乙丙丁") << Runs { { 0, 1 }, { 1, 2 } } << Runs { { 0, 3 } };
        QTest::newRow("an empty run marks nothing") << QStringLiteral("甲乙") << Runs { { 1, 0 } } << Runs {};
        QTest::newRow("over a paragraph's end")
            << QStringLiteral("第一段\n第二段") << Runs { { 2, 4 } } << Runs { { 2, 4 } };
        QTest::newRow("outside the BMP, in document positions") << QString::fromUtf8("A\xF0\x9F\x98\x80"
                                                                                     "B")
                                                                << Runs { { 1, 2 } } << Runs { { 1, 2 } };
        QTest::newRow("none") << QStringLiteral("原样") << Runs {} << Runs {};
    }

    void marks()
    {
        QFETCH(QString, text);
        QFETCH(Runs, runs);
        QFETCH(Runs, read);
        QTextEdit edit;
        edit.setPlainText(text);
        const QString html = edit.toHtml();
        change_marks::mark(&edit, runs);
        QCOMPARE(change_marks::marked(&edit), read);
        QCOMPARE(drawn(edit), runs.isEmpty() || read.isEmpty() ? Runs {} : runs);
        // Drawn over the text, not into it.
        QCOMPARE(edit.toHtml(), html);
        QVERIFY(!documentMarked(*edit.document()));
        QVERIFY(!edit.document()->isModified());

        // Marking again replaces the marks.
        change_marks::mark(&edit, { { 0, 1 } });
        QCOMPARE(change_marks::marked(&edit), Runs({ { 0, 1 } }));
    }

    // Nothing is left behind: no drawing, no format, no property of the edit; another layer stays as it was.
    void cleared()
    {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("时光过得飞快"));
        const QString html = edit.toHtml();
        const QList<QByteArray> properties = edit.dynamicPropertyNames();
        change_marks::mark(&edit, { { 1, 1 }, { 4, 1 } });
        change_marks::clear(&edit);
        QVERIFY(change_marks::marked(&edit).isEmpty());
        QVERIFY(edit.extraSelections().isEmpty());
        QCOMPARE(edit.dynamicPropertyNames(), properties);
        QCOMPARE(edit.toHtml(), html);
        QVERIFY(!documentMarked(*edit.document()));
        // Clearing what is not there changes nothing.
        change_marks::clear(&edit);
        QVERIFY(edit.extraSelections().isEmpty());

        const QString other = QStringLiteral("another kind");
        text_layers::set(&edit, other, { text_layers::span(&edit, 0, 2, Qt::yellow) });
        change_marks::mark(&edit, { { 4, 1 } });
        QCOMPARE(drawn(edit), Runs({ { 0, 2 }, { 4, 1 } }));
        change_marks::clear(&edit);
        QCOMPARE(drawn(edit), Runs({ { 0, 2 } }));
        QCOMPARE(text_layers::get(&edit, other).size(), 1);
    }

    // The marks stay on their characters while the user edits the text around them.
    void followEdits()
    {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("时光过得飞快"));
        change_marks::mark(&edit, { { 1, 1 }, { 4, 1 } });
        QTextCursor cursor(edit.document());
        cursor.insertText(QStringLiteral("那"));
        QCOMPARE(markedText(&edit), QStringLiteral("那时[光]过得[飞]快"));
        // A marked character deleted leaves no mark.
        cursor.setPosition(2);
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(markedText(&edit), QStringLiteral("那时过得[飞]快"));
    }

    // Typed, marked, unmarked: Ctrl+Z takes the typing back, and the marks are no step of the undo.
    void undoKept()
    {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("时光过得飞快"));
        edit.moveCursor(QTextCursor::End);
        type(&edit, QStringLiteral("啊"));
        change_marks::mark(&edit, { { 1, 1 } });
        change_marks::clear(&edit);
        change_marks::mark(&edit, { { 4, 1 } });
        QVERIFY(edit.document()->isUndoAvailable());
        pressUndo(&edit);
        QCOMPARE(edit.toPlainText(), QStringLiteral("时光过得飞快"));
        QVERIFY(!edit.document()->isUndoAvailable());
        QCOMPARE(markedText(&edit), QStringLiteral("时光过得[飞]快"));
    }

    // 单篇: the user edits the rewrite, "显示改动" goes off and on, and Ctrl+Z takes the edit back.
    void undoAfterShowingChanges()
    {
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("时间过得很快"));
        win->danpianPage().danpianzhuanhuan({ { "code", 200 }, { "content", QStringLiteral("时光过得飞快") } });
        QTextEdit* result = widget<QTextEdit>(*win, "textEdit_6");
        QCOMPARE(markedText(result), QStringLiteral("时[光]过得[飞]快"));
        result->moveCursor(QTextCursor::End);
        type(result, QStringLiteral("！"));
        QCheckBox* show = widget<QCheckBox>(*win, "checkBox_2");
        show->click();
        QCOMPARE(markedText(result), QStringLiteral("时光过得飞快！"));
        show->click();
        QCOMPARE(markedText(result), QStringLiteral("时[光]过得[飞]快[！]"));
        pressUndo(result);
        QCOMPARE(result->toPlainText(), QStringLiteral("时光过得飞快"));
        QCOMPARE(markedText(result), QStringLiteral("时[光]过得[飞]快"));
    }

    // 原创度检测: the user types the text, a check and the low-segment rewrite's rounds mark what they changed,
    // and Ctrl+Z takes back the rounds and then the user's typing.
    void undoAfterTheRewriteLoop()
    {
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        auto server = freshServer();
        server->route("/s", searchReply);
        server->route("/guiapi/danpian", rewrittenReply);
        auto win = signedInWindow();
        widget<QRadioButton>(*win, "radioButton_10")->setChecked(true);
        QTextEdit* text = widget<QTextEdit>(*win, "textEdit_5");
        const QString typed = QStringLiteral("甲旧句子。乙好句子。");
        text->clear();
        type(text, typed);
        QCOMPARE(text->toPlainText(), typed);

        {
            ModalAnswerer answerer;
            widget<QPushButton>(*win, "pushButton_19")->click();
            const QPointer<QThread> worker = win->ycdPage().checkWorkerForTest();
            QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);
        }
        // "是" to the question, OK to the rest.
        ModalAnswerer answerer([](const SeenBox& seen) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && (seen.buttons & QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
        });
        widget<QPushButton>(*win, "pushButton_39")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!win->ycdPage().rewriteLoop().running(), kWaitMs);
        // Each round put the rewrite's words before the low sentence, which stays low.
        QVERIFY2(markedText(text).startsWith(QLatin1Char('[') + kRewritePrefix), qPrintable(markedText(text)));

        QStringList undone;
        // More steps than the rounds' edits and the typing's could ever take.
        constexpr int kMostSteps = 100;
        for (int step = 0; step < kMostSteps && text->document()->isUndoAvailable(); ++step) {
            pressUndo(text);
            undone << text->toPlainText();
        }
        QVERIFY2(undone.contains(typed), qPrintable(undone.join(QLatin1Char('|'))));
        QCOMPARE(undone.value(undone.size() - 1), QString());
    }
};

QTEST_MAIN(TestChangeMarks)
#include "test_change_marks.moc"
