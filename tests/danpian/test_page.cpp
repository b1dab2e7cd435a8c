// Tests of the single-article page (单篇) of `Myui`: dpzh, danpianzhuanhuan, dpclear, against the test HTTPS server.
#include "maingui/main_gui.h"

#include "maingui/danpian/page.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"
#include "support/without_dac_override.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QtTest>
#include <QtWidgets>

#include <memory>
#include <mutex>

namespace {

const QString kBusyName = QStringLiteral("label_23");
const QString kUseBatch = QStringLiteral("单篇模式一次只能载入一个 .txt 文件，多个文件或文件夹请使用“批量伪原创”");

QString termsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/protected_terms.txt");
}

// Drags `urls` over `target` and drops them there, as a file manager does with Shift held, proposing a move; whether
// the drop was taken as a copy.
bool dropUrls(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// While it lives, the protected-terms dialog is handled by `act` when it opens, and message boxes are recorded
// and answered with OK.
class TermsDialogDriver
{
public:
    explicit TermsDialogDriver(std::function<void(QDialog*)> act)
        : act(std::move(act))
    {
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, &watcher, [this] { answer(); });
        watcher.start();
    }

    int dialogs = 0;
    QStringList boxTexts;

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxTexts << box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            ++dialogs;
            act(dialog);
        }
    }

    std::function<void(QDialog*)> act;
    QTimer watcher;
};

} // namespace

class TestDanpianPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    Gates gates;

    static QList<QLabel*> busyLabels(Myui& win) { return busyLabelsOn(win, "page_3", kBusyName); }

    // Presses convert and answers the boxes until the page is idle again.
    static QList<SeenBox> convert(Myui& win)
    {
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_15")->click();
        if (!QTest::qWaitFor([&] { return busyLabels(win).isEmpty(); }, kWaitMs))
            qWarning("busy label still shown");
        return answerer.seen();
    }

    void serveOnce(const ScriptedReply& reply)
    {
        server->route("/guiapi/danpian", [reply](const RecordedRequest&) { return reply; });
    }

    // From now on the service rewrites every text into `content`.
    void rewriteInto(const QString& content)
    {
        const QJsonObject reply { { QStringLiteral("code"), 200 }, { QStringLiteral("content"), content } };
        std::lock_guard<std::mutex> guard(scripted->lock);
        scripted->body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        if (scripted->routed)
            return;
        scripted->routed = true;
        server->route("/guiapi/danpian", [scripted = scripted](const RecordedRequest&) {
            std::lock_guard<std::mutex> guard(scripted->lock);
            return ScriptedReply::json(scripted->body);
        });
    }

    // A signed-in window whose source box holds `source`, after one rewrite into `content`.
    std::unique_ptr<Myui> rewritten(const QString& source, const QString& content, QList<SeenBox>* boxes = nullptr)
    {
        rewriteInto(content);
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(source);
        const QList<SeenBox> seen = convert(*win);
        if (boxes)
            *boxes = seen;
        return win;
    }

    static QString ratio(Myui& win) { return widget<QLabel>(win, "label_82")->text(); }

    QTemporaryDir files;
    // The reply that rewriteInto set, read on the server's thread.
    struct Scripted
    {
        std::mutex lock;
        QByteArray body;
        bool routed = false;
    };
    std::shared_ptr<Scripted> scripted;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(files.isValid());
    }

    void init()
    {
        server = rewritingServer();
        scripted = std::make_shared<Scripted>();
        QDir().rmdir(termsFile());
        QFile::remove(termsFile());
    }

    void cleanup()
    {
        gates.openAll();
        server.reset();
    }

    void initialPage()
    {
        Myui win;
        QCOMPARE(widget<QTextEdit>(win, "textEdit")->placeholderText(), QStringLiteral("请输入内容："));
        for (const char* name : { "textEdit", "textEdit_6" }) {
            QTextDocument* document = widget<QTextEdit>(win, name)->document();
            QCOMPARE(document->blockCount(), 1);
            const QTextBlockFormat format = document->firstBlock().blockFormat();
            QCOMPARE(format.topMargin(), 10.0);
            QCOMPARE(format.bottomMargin(), 15.0);
            QCOMPARE(format.leftMargin(), 7.0);
            QCOMPARE(format.background().color(), QColor(Qt::white));
        }
        QVERIFY(busyLabels(win).isEmpty());
    }

    void sent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("colour"); // of the count
        const QString grey = QStringLiteral("#616161");
        QTest::newRow("empty") << QString() << 0 << grey;
        QTest::newRow("6000 characters, sent whole, counted in red")
            << QString(6000, QChar(0x6587)) << 6000 << QStringLiteral("#ff0000");
        QTest::newRow("one character outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << 1 << grey;
        QTest::newRow("paragraphs, spaces and markup kept")
            << QStringLiteral("  第一段 <b>&amp;</b>\n第二段  ") << 24 << grey;
    }

    void sent()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, colour);
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(text);

        QVERIFY(convert(*win).isEmpty());
        const QList<RecordedRequest> requests = server->requests("/guiapi/danpian");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].form.size(), 2);
        QCOMPARE(requests[0].form[0].first, QByteArray("aitd"));
        QCOMPARE(requests[0].formValue("aitd"), QStringLiteral("Ai1"));
        QCOMPARE(requests[0].formValue("content"), text);

        const QString label25 = widget<QLabel>(*win, "label_25")->text();
        QCOMPARE(plainOfRich(label25), QString::number(count));
        QVERIFY(label25.contains(QStringLiteral("align=\"right\"")));
        QVERIFY(label25.contains(QStringLiteral("font-weight:600; color:%1;").arg(colour)));

        const QString result = kRewritePrefix + text;
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), result);
        const QString label38 = widget<QLabel>(*win, "label_38")->text();
        QCOMPARE(plainOfRich(label38), QString::number(count + kRewritePrefix.size()));
        QVERIFY(label38.contains(QStringLiteral("align=\"left\"")));
        QVERIFY(label38.contains(QStringLiteral("font-weight:600; color:#616161;")));

        // The count follows what is typed after the convert.
        QTest::keyClicks(widget<QTextEdit>(*win, "textEdit"), QStringLiteral("more words"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QString::number(count + 10));
    }

    void busyLabelWhilePending()
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QRadioButton>(*win, "radioButton_4")->setChecked(true);
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("原文"));
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);

        const QList<QLabel*> labels = busyLabels(*win);
        QCOMPARE(labels.size(), 1);
        QLabel* busy = labels[0];
        QCOMPARE(busy->geometry(), QRect(385, 290, 105, 42));
        QVERIFY(!busy->isHidden());
        QVERIFY(busy->movie());
        // A movie that has looped once names its file by its absolute path.
        QCOMPARE(QFileInfo(busy->movie()->fileName()).absoluteFilePath(),
            QFileInfo(QStringLiteral("imgs/load.gif")).absoluteFilePath());
        QCOMPARE(busy->movie()->state(), QMovie::Running);
        QCOMPARE(win->danpianPage().gif(), busy->movie());
        QVERIFY(win->danpianPage().backend2 && win->danpianPage().backend2->isRunning());
        // The label lies over the button, so a mouse click lands on the label.
        QPushButton* button = widget<QPushButton>(*win, "pushButton_15");
        QCOMPARE(widget<QWidget>(*win, "page_3")->childAt(button->geometry().center()), busy);
        // The channel was read at the press: changing it now changes nothing.
        widget<QRadioButton>(*win, "radioButton_2")->setChecked(true);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("2"));

        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(server->requests("/guiapi/danpian")[0].formValue("aitd"), QStringLiteral("Ai4"));
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("原文"));
    }

    void refusal()
    {
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("旧文"));
        QVERIFY(convert(*win).isEmpty());
        const QString oldResult = widget<QTextEdit>(*win, "textEdit_6")->toPlainText();
        const QString oldCount = widget<QLabel>(*win, "label_38")->text();

        serveOnce(ScriptedReply::json("{\"code\":400,\"msg\":\"字数超出<b>限制</b>\"}"));
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("新的文字"));
        int busyWhileOpen = -1;
        ModalAnswerer answerer([&](const SeenBox&) { busyWhileOpen = busyLabels(*win).size(); });
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);

        QCOMPARE(answerer.seen().size(), 1);
        const SeenBox box = answerer.seen()[0];
        QCOMPARE(box.title, QStringLiteral("失败400"));
        // The service's reason is shown as it came, not read as markup.
        QCOMPARE(box.text, QStringLiteral("字数超出<b>限制</b>"));
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent, win.get());
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(busyWhileOpen, 1);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), oldResult);
        QCOMPARE(widget<QLabel>(*win, "label_38")->text(), oldCount);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("4"));
    }

    void failures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message"); // how the box text starts
        ScriptedReply dropped = ScriptedReply::json("{\"code\":200,\"content\":\"被截断的长长的回复内容\"}");
        dropped.dropMidBody = true;
        const ScriptedReply any = ScriptedReply::json("{\"code\":200,\"content\":\"x\"}");
        QTest::newRow("no connection") << any << true << "无法连接服务器或服务器响应超时";
        QTest::newRow("dropped mid-body") << dropped << false << "无法连接服务器或服务器响应超时";
        QTest::newRow("not JSON") << ScriptedReply::html("<html>维护中</html>") << false << "服务器返回的内容无法识别";
        QTest::newRow("no code") << ScriptedReply::json("{\"msg\":\"ok\",\"content\":\"x\"}") << false
                                 << "服务器的回复缺少状态码";
        QTest::newRow("refusal without msg")
            << ScriptedReply::json("{\"code\":500}") << false << "服务器拒绝了请求（状态码500），但未说明原因";
        QTest::newRow("success without content")
            << ScriptedReply::json("{\"code\":200,\"msg\":\"ok\"}") << false << "服务器的回复缺少转换后的内容";
    }

    void failures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        serveOnce(reply);
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit_6")->setPlainText(QStringLiteral("上次的结果"));
        if (serverDown)
            server.reset();

        const QList<SeenBox> boxes = convert(*win);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("失败"));
        QVERIFY2(boxes[0].text.startsWith(message), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY(busyLabels(*win).isEmpty());
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), QStringLiteral("上次的结果"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QStringLiteral("0"));
    }

    // "字数" follows the source box as it is typed, pasted and deleted, in red beyond "/5000"; nothing is sent.
    void countFollowsSource_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("entry"); // typed, pasted, or a Backspace
        QTest::addColumn<QString>("added");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("colour");
        const QString grey = QStringLiteral("#616161");
        const QString red = QStringLiteral("#ff0000");
        QTest::newRow("typed up to 5000") << QString(4999, QChar(0x6587)) << "typed"
                                          << "a" << 5000 << grey;
        QTest::newRow("typed beyond 5000") << QString(5000, QChar(0x6587)) << "typed"
                                           << "a" << 5001 << red;
        QTest::newRow("pasted beyond 5000") << QString() << "pasted" << QString(5001, QChar(0x6587)) << 5001 << red;
        QTest::newRow("pasted outside the BMP")
            << QStringLiteral("文") << "pasted" << QString::fromUtf8("\xF0\x9F\x98\x80") << 2 << grey;
        QTest::newRow("deleted back to 5000")
            << QString(5001, QChar(0x6587)) << "Backspace" << QString() << 5000 << grey;
    }

    void countFollowsSource()
    {
        QFETCH(QString, before);
        QFETCH(QString, entry);
        QFETCH(QString, added);
        QFETCH(int, count);
        QFETCH(QString, colour);
        auto win = signedInWindow();
        QTextEdit* source = widget<QTextEdit>(*win, "textEdit");
        source->setPlainText(before);
        source->moveCursor(QTextCursor::End);
        if (entry == "typed") {
            QTest::keyClicks(source, added);
        } else if (entry == "pasted") {
            QGuiApplication::clipboard()->setText(added);
            source->paste();
        } else {
            QTest::keyClick(source, Qt::Key_Backspace);
        }
        const QString label25 = widget<QLabel>(*win, "label_25")->text();
        QCOMPARE(plainOfRich(label25), QString::number(count));
        QVERIFY(label25.contains(QStringLiteral("align=\"right\"")));
        QVERIFY2(label25.contains(QStringLiteral("font-weight:600; color:%1;").arg(colour)), qPrintable(label25));
        QCOMPARE(server->requestCount(), 0);
    }

    void clearKeepsResultCounter()
    {
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("一二三"));
        QVERIFY(convert(*win).isEmpty());
        widget<QTextEdit>(*win, "textEdit_6")->append(QStringLiteral("edited"));
        widget<QPushButton>(*win, "pushButton_32")->click();
        QVERIFY(widget<QTextEdit>(*win, "textEdit")->toPlainText().isEmpty());
        QVERIFY(widget<QTextEdit>(*win, "textEdit_6")->toPlainText().isEmpty());
        // The source's count follows it to 0; the result's stays.
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("0"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QString::number(3 + kRewritePrefix.size()));
        QCOMPARE(server->requestCount(), 1);
    }

    void overlappingRequests()
    {
        const auto first = gates.add();
        const auto second = gates.add();
        server->route("/guiapi/danpian", [first, second](const RecordedRequest& r) {
            (r.formValue("content") == QStringLiteral("一") ? first : second)->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        QPushButton* button = widget<QPushButton>(*win, "pushButton_15");
        button->setFocus();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("一"));
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(first->waiting(), 1, kWaitMs);
        const QPointer<QThread> firstWorker = win->danpianPage().backend2;
        QCOMPARE(busyLabels(*win).size(), 1);
        QLabel* firstLabel = busyLabels(*win)[0];
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("二"));
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(second->waiting(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win).size(), 2);
        QVERIFY(win->danpianPage().backend2 != firstWorker);
        QVERIFY(firstWorker && firstWorker->isRunning());

        // The later request answers first and removes its own label, not the first one's.
        second->open();
        QTRY_COMPARE_WITH_TIMEOUT(busyLabels(*win).size(), 1, kWaitMs);
        QCOMPARE(busyLabels(*win)[0], firstLabel);
        QCOMPARE(firstLabel->movie()->state(), QMovie::Running);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("二"));
        first->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("一"));
        QTRY_VERIFY_WITH_TIMEOUT(!firstWorker, kWaitMs);
    }

    void windowGoneDuringRequest()
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest& r) {
            gate->pass();
            return rewrittenReply(r);
        });
        auto win = signedInWindow();
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        const QPointer<QThread> worker = win->danpianPage().backend2;
        QVERIFY(worker);
        // Destroying the window ends the request under way and waits for its worker.
        QVERIFY(withBoxes([&] { win.reset(); }).isEmpty());
        QVERIFY(!worker || worker->isFinished());
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(!worker, kWaitMs);
    }

    void changesMarked_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("ratio");
        QTest::newRow("insertion") << QStringLiteral("今天天气好") << QStringLiteral("今天的天气很好")
                                   << QStringLiteral("今天[的]天气[很]好") << QStringLiteral("改动率 29%");
        QTest::newRow("deletion") << QStringLiteral("今天的天气很好") << QStringLiteral("今天天气好")
                                  << QStringLiteral("今天天气好") << QStringLiteral("改动率 0%");
        QTest::newRow("replacement") << QStringLiteral("时间过得很快") << QStringLiteral("时光过得很快")
                                     << QStringLiteral("时[光]过得很快") << QStringLiteral("改动率 17%");
        QTest::newRow("outside the BMP") << QString::fromUtf8("A\xF0\x9F\x98\x80"
                                                              "B")
                                         << QString::fromUtf8("A\xF0\x9F\x98\x83\xF0\xA0\x80\x80"
                                                              "B")
                                         << QString::fromUtf8("A[\xF0\x9F\x98\x83\xF0\xA0\x80\x80]B")
                                         << QStringLiteral("改动率 50%");
        QTest::newRow("identical") << QStringLiteral("原样的文字") << QStringLiteral("原样的文字")
                                   << QStringLiteral("原样的文字") << QStringLiteral("改动率 0%");
        QTest::newRow("paragraphs and markup, shown as text")
            << QStringLiteral("第一段<b>粗</b>\n第二段") << QStringLiteral("第一段<b>细</b>\n第二篇&amp;")
            << QStringLiteral("第一段<b>[细]</b>\n第二[篇&amp;]") << QStringLiteral("改动率 35%");
    }

    void changesMarked()
    {
        QFETCH(QString, source);
        QFETCH(QString, content);
        QFETCH(QString, marks);
        QFETCH(QString, ratio);
        QList<SeenBox> boxes;
        auto win = rewritten(source, content, &boxes);
        QVERIFY(boxes.isEmpty());
        QTextEdit* result = widget<QTextEdit>(*win, "textEdit_6");
        QCOMPARE(result->toPlainText(), content);
        QCOMPARE(markedText(result), marks);
        QCOMPARE(this->ratio(*win), ratio);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_38")->text()), QString::number(content.toUcs4().size()));
        // What was sent is what the box held.
        QCOMPARE(server->requests("/guiapi/danpian")[0].formValue("content"), source);
    }

    void marksAgainstTheTextSent()
    {
        const auto gate = gates.add();
        server->route("/guiapi/danpian", [gate](const RecordedRequest&) {
            gate->pass();
            return ScriptedReply::json(QByteArray("{\"code\":200,\"content\":\"原来文字\"}"));
        });
        auto win = signedInWindow();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("原文字"));
        widget<QPushButton>(*win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, kWaitMs);
        // Typed while the request runs: not what the rewrite is compared with.
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("别的"));
        ModalAnswerer answerer;
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        QCOMPARE(markedText(widget<QTextEdit>(*win, "textEdit_6")), QStringLiteral("原[来]文字"));
        QCOMPARE(ratio(*win), QStringLiteral("改动率 25%"));
    }

    void marksSwitched()
    {
        auto win = rewritten(QStringLiteral("时间过得很快"), QStringLiteral("时光过得飞快"));
        QTextEdit* result = widget<QTextEdit>(*win, "textEdit_6");
        QCheckBox* show = widget<QCheckBox>(*win, "checkBox_2");
        QCOMPARE(show->text(), QStringLiteral("显示改动"));
        QVERIFY(show->isChecked());
        QCOMPARE(markedText(result), QStringLiteral("时[光]过得[飞]快"));

        show->click();
        QCOMPARE(markedText(result), QStringLiteral("时光过得飞快"));
        QCOMPARE(result->toPlainText(), QStringLiteral("时光过得飞快"));
        QCOMPARE(ratio(*win), QStringLiteral("改动率 33%"));
        show->click();
        QCOMPARE(markedText(result), QStringLiteral("时[光]过得[飞]快"));
        // Without a new request.
        QCOMPARE(server->requestCount(), 1);
        // The marks are no edit to undo.
        QVERIFY(!result->document()->isUndoAvailable());

        // Off before a rewrite: none comes marked, the ratio still shows.
        show->click();
        rewriteInto(QStringLiteral("时光飞逝"));
        QVERIFY(convert(*win).isEmpty());
        QCOMPARE(markedText(result), QStringLiteral("时光飞逝"));
        QCOMPARE(ratio(*win), QStringLiteral("改动率 75%"));
    }

    void clearEmptiesRatioAndStrip()
    {
        auto win = rewritten(QStringLiteral("2023年"), QStringLiteral("今年"));
        QVERIFY(!widget<QLabel>(*win, "label_83")->isHidden());
        QCOMPARE(ratio(*win), QStringLiteral("改动率 50%"));
        widget<QPushButton>(*win, "pushButton_32")->click();
        QCOMPARE(ratio(*win), QString());
        QVERIFY(widget<QLabel>(*win, "label_83")->isHidden());
        // Nothing is left to mark.
        widget<QCheckBox>(*win, "checkBox_2")->click();
        widget<QCheckBox>(*win, "checkBox_2")->click();
        QVERIFY(widget<QTextEdit>(*win, "textEdit_6")->toPlainText().isEmpty());
    }

    void missingWords_data()
    {
        QTest::addColumn<QByteArray>("terms");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("strip"); // empty: hidden
        QTest::newRow("term dropped") << QByteArray("北京\n") << QStringLiteral("北京是首都")
                                      << QStringLiteral("这座城市是首都") << QStringLiteral("改写后缺少：北京");
        QTest::newRow("term kept") << QByteArray("北京\n") << QStringLiteral("北京是首都")
                                   << QStringLiteral("首都就是北京") << QString();
        QTest::newRow("twice in the source, once in the rewrite")
            << QByteArray("北京\n") << QStringLiteral("北京的春天，北京的秋天") << QStringLiteral("北京的春秋两季")
            << QStringLiteral("改写后缺少：北京");
        QTest::newRow("figures, without a list")
            << QByteArray() << QStringLiteral("2023年增长15%和3倍") << QStringLiteral("今年增长15%和三倍")
            << QStringLiteral("改写后缺少：2023、3");
        QTest::newRow("terms, then figures")
            << QByteArray("澜笔\n\n北京\n") << QStringLiteral("北京的澜笔，2023年")
            << QStringLiteral("首都的公司，今年") << QStringLiteral("改写后缺少：澜笔、北京、2023");
    }

    void missingWords()
    {
        QFETCH(QByteArray, terms);
        QFETCH(QString, source);
        QFETCH(QString, content);
        QFETCH(QString, strip);
        if (!terms.isEmpty())
            QVERIFY(writeFile(termsFile(), terms));
        QList<SeenBox> boxes;
        auto win = rewritten(source, content, &boxes);
        QVERIFY(boxes.isEmpty());
        QLabel* label = widget<QLabel>(*win, "label_83");
        QCOMPARE(label->isHidden(), strip.isEmpty());
        QCOMPARE(label->text(), strip);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Nothing is sent differently.
        const RecordedRequest sent = server->requests("/guiapi/danpian")[0];
        QCOMPARE(sent.form.size(), 2);
        QCOMPARE(sent.formValue("content"), source);
    }

    void longMissingListElided()
    {
        QStringList figures;
        for (int i = 1; i <= 40; ++i)
            figures << QString::number(i * 7);
        auto win = rewritten(QStringLiteral("数字") + figures.join(QLatin1Char(',')), QStringLiteral("没有数字"));
        QLabel* label = widget<QLabel>(*win, "label_83");
        const QString full = QStringLiteral("改写后缺少：") + figures.join(QStringLiteral("、"));
        QVERIFY(!label->isHidden());
        QVERIFY2(label->text().startsWith(QStringLiteral("改写后缺少：7、14")), qPrintable(label->text()));
        QVERIFY2(label->text().endsWith(QStringLiteral("…等40项")), qPrintable(label->text()));
        QCOMPARE(plainOfRich(label->toolTip()), full);
        // The shown part fits the strip.
        const QFontMetrics metrics(label->font());
        QVERIFY(metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 1000), Qt::TextWordWrap, label->text())
                    .height()
            <= label->contentsRect().height());
    }

    void termsEdited()
    {
        QVERIFY(writeFile(termsFile(), "北京\n"));
        auto win = rewritten(QStringLiteral("北京和上海"), QStringLiteral("首都和沪"));
        QCOMPARE(widget<QLabel>(*win, "label_83")->text(), QStringLiteral("改写后缺少：北京"));
        QPushButton* button = widget<QPushButton>(*win, "pushButton_41");
        QCOMPARE(button->text(), QStringLiteral("保护词"));

        QString shown;
        TermsDialogDriver driver([&](QDialog* dialog) {
            auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("protectedTermsEdit"));
            shown = edit->toPlainText();
            edit->setPlainText(QStringLiteral("北京\n\n上海\nÜnïcode™\n"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        button->click();
        QCOMPARE(driver.dialogs, 1);
        QVERIFY(driver.boxTexts.isEmpty());
        QCOMPARE(shown, QStringLiteral("北京"));
        QCOMPARE(readFile(termsFile()), onDisk(QStringLiteral("北京\n上海\nÜnïcode™\n")));
        // The rewrite on show is checked again at once, and the next one with the new list.
        QCOMPARE(widget<QLabel>(*win, "label_83")->text(), QStringLiteral("改写后缺少：北京、上海"));
        rewriteInto(QStringLiteral("北京和沪"));
        QVERIFY(convert(*win).isEmpty());
        QCOMPARE(widget<QLabel>(*win, "label_83")->text(), QStringLiteral("改写后缺少：上海"));
    }

    // Tab leaves the list for the buttons: a term holds no tab.
    void termsDialogTabMovesOn()
    {
        auto win = signedInWindow();
        QString typed;
        bool onTheButtons = false;
        TermsDialogDriver driver([&](QDialog* dialog) {
            auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("protectedTermsEdit"));
            edit->setFocus();
            edit->insertPlainText(QStringLiteral("北京"));
            QTest::keyClick(edit, Qt::Key_Tab);
            typed = edit->toPlainText();
            onTheButtons = dialog->findChild<QDialogButtonBox*>()->isAncestorOf(dialog->focusWidget());
            dialog->reject();
        });
        widget<QPushButton>(*win, "pushButton_41")->click();
        QCOMPARE(driver.dialogs, 1);
        QCOMPARE(typed, QStringLiteral("北京"));
        QVERIFY(onTheButtons);
    }

    void termsDialogCancelled()
    {
        QVERIFY(writeFile(termsFile(), "北京\n"));
        auto win = signedInWindow();
        TermsDialogDriver driver([](QDialog* dialog) {
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("protectedTermsEdit"))
                ->setPlainText(QStringLiteral("别的"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        widget<QPushButton>(*win, "pushButton_41")->click();
        QCOMPARE(driver.dialogs, 1);
        QCOMPARE(readFile(termsFile()), QByteArray("北京\n"));
    }

    void termsFileUnreadable()
    {
        // A folder where the file should be: it cannot be read; said once, and only the terms go unchecked.
        QVERIFY(QDir().mkpath(termsFile()));
        QList<SeenBox> boxes;
        auto win = rewritten(QStringLiteral("北京2023年"), QStringLiteral("首都今年"), &boxes);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提示"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(termsFile())), qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.endsWith(QStringLiteral("，保护词暂不可用")), qPrintable(boxes[0].text));
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), QStringLiteral("首都今年"));
        QCOMPARE(widget<QLabel>(*win, "label_83")->text(), QStringLiteral("改写后缺少：2023"));
        QVERIFY(busyLabels(*win).isEmpty());

        rewriteInto(QStringLiteral("首都2023年"));
        QVERIFY(convert(*win).isEmpty());
        QVERIFY(widget<QLabel>(*win, "label_83")->isHidden());

        // Asked for, it is said again, and no dialog opens over a list that could not be read.
        TermsDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
        widget<QPushButton>(*win, "pushButton_41")->click();
        QCOMPARE(driver.dialogs, 0);
        QCOMPARE(driver.boxTexts, QStringList { boxes[0].text });
        QVERIFY(QDir().rmdir(termsFile()));
    }

    void termsFileUnwritable()
    {
        const QString folder = QFileInfo(termsFile()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        auto win = signedInWindow();
        TermsDialogDriver driver([](QDialog* dialog) {
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("protectedTermsEdit"))
                ->setPlainText(QStringLiteral("北京"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            WithoutDacOverride readOnly;
            widget<QPushButton>(*win, "pushButton_41")->click();
        }
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(driver.dialogs, 1);
        QCOMPARE(driver.boxTexts.size(), 1);
        QVERIFY2(driver.boxTexts[0].startsWith(QStringLiteral("无法写入“")), qPrintable(driver.boxTexts[0]));
        QVERIFY2(driver.boxTexts[0].endsWith(QStringLiteral("，新的保护词只在本次运行中有效")),
            qPrintable(driver.boxTexts[0]));
        QVERIFY(!QFile::exists(termsFile()));

        // For this run the new list holds.
        rewriteInto(QStringLiteral("首都"));
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("北京"));
        QVERIFY(convert(*win).isEmpty());
        QCOMPARE(widget<QLabel>(*win, "label_83")->text(), QStringLiteral("改写后缺少：北京"));
    }

    void fileDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // what the source box holds afterwards
        QTest::addColumn<QString>("box"); // the message, or empty for none
        const QString before = QStringLiteral("原来的文字");
        QTest::newRow("UTF-8") << "utf8.txt" << testData("piliang/utf8_crlf.txt") << QStringLiteral("第一行\n第二行\n")
                               << QString();
        QTest::newRow("GBK") << "gbk.txt" << testData("piliang/gbk_crlf.txt")
                             << QStringLiteral("伪原创测试\n第二行：批量转换\n") << QString();
        QTest::newRow("broken") << "broken.txt" << testData("piliang/undecodable.txt") << before
                                << QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码，无法载入");
        QTest::newRow("oversized") << "long.txt" << QString(5001, QChar(0x5B57)).toUtf8() << before
                                   << QStringLiteral("文件超过 5000 字，无法载入");
        QTest::newRow("not a text file") << "picture.png" << QByteArray("\x89PNG") << before
                                         << QStringLiteral("只能载入 .txt 文本文件");
    }

    void fileDropped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, box);
        const QString path = files.filePath(name);
        QVERIFY(writeFile(path, bytes));
        auto win = signedInWindow();
        QTextEdit* source = widget<QTextEdit>(*win, "textEdit");
        source->setPlainText(QStringLiteral("原来的文字"));
        ModalAnswerer answerer;
        QVERIFY(dropUrls(source->viewport(), { QUrl::fromLocalFile(path) }));
        if (box.isEmpty()) {
            QTRY_COMPARE(source->toPlainText(), text);
            QVERIFY(answerer.seen().isEmpty());
        } else {
            QTRY_COMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen()[0].title, QStringLiteral("提示"));
            QCOMPARE(answerer.seen()[0].text, box);
            QCOMPARE(answerer.seen()[0].parent, win.get());
            QCOMPARE(source->toPlainText(), text);
        }
        // Loading sends nothing; the counter reads the text the source box holds.
        QCOMPARE(server->requestCount(), 0);
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QString::number(text.toUcs4().size()));
        QVERIFY(QFile::exists(path));
    }

    void severalDropped_data()
    {
        QTest::addColumn<QString>("target"); // where they are dropped
        QTest::addColumn<bool>("folder");
        QTest::newRow("two files on the source box") << "textEdit" << false;
        QTest::newRow("a folder on the source box") << "textEdit" << true;
        QTest::newRow("two files on the page") << "page_3" << false;
        QTest::newRow("a folder on the result pane") << "textEdit_6" << true;
    }

    void severalDropped()
    {
        QFETCH(QString, target);
        QFETCH(bool, folder);
        QList<QUrl> urls;
        if (folder) {
            QVERIFY(QDir().mkpath(files.filePath("texts")));
            urls << QUrl::fromLocalFile(files.filePath("texts"));
        } else {
            for (const char* name : { "a.txt", "b.txt" }) {
                QVERIFY(writeFile(files.filePath(name), "abc"));
                urls << QUrl::fromLocalFile(files.filePath(name));
            }
        }
        auto win = signedInWindow();
        QWidget* on = widget<QWidget>(*win, target);
        if (auto* edit = qobject_cast<QTextEdit*>(on))
            on = edit->viewport();
        widget<QTextEdit>(*win, "textEdit")->setPlainText(QStringLiteral("原来的文字"));
        ModalAnswerer answerer;
        QVERIFY(dropUrls(on, urls));
        QTRY_COMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].text, kUseBatch);
        QCOMPARE(widget<QTextEdit>(*win, "textEdit")->toPlainText(), QStringLiteral("原来的文字"));
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), QString());
    }

    void otherDragsStayTheEdits_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("text") << false;
        QTest::newRow("a web link") << true;
    }

    // Only files of this machine are the page's: text and links dragged in go into the edit as it takes them.
    void otherDragsStayTheEdits()
    {
        QFETCH(bool, link);
        auto win = signedInWindow();
        QTextEdit* source = widget<QTextEdit>(*win, "textEdit");
        QMimeData mime;
        const QString text = link ? QStringLiteral("https://example.com/a.txt") : QStringLiteral("拖进来的字");
        mime.setText(text);
        if (link)
            mime.setUrls({ QUrl(text) });
        ModalAnswerer answerer;
        const QPoint at = source->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source->viewport(), &drop);
        QCOMPARE(source->toPlainText(), text);
        QCoreApplication::processEvents();
        QVERIFY(answerer.seen().isEmpty());
    }

    void convertKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("converts");
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Enter on the keypad")
            << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
        QTest::newRow("Return alone starts a line") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+Shift+Return")
            << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    }

    void convertKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, converts);
        auto win = signedInWindow();
        QTextEdit* source = widget<QTextEdit>(*win, "textEdit");
        source->setPlainText(QStringLiteral("一段文字"));
        source->moveCursor(QTextCursor::End);
        QTest::keyClick(source, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A convert puts its busy label up at once.
        QCOMPARE(busyLabels(*win).size(), converts ? 1 : 0);
        if (!converts) {
            QCOMPARE(server->requestCount(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(busyLabels(*win).isEmpty(), kWaitMs);
        const QList<RecordedRequest> requests = server->requests("/guiapi/danpian");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].formValue("content"), QStringLiteral("一段文字"));
        QCOMPARE(plainOfRich(widget<QLabel>(*win, "label_25")->text()), QStringLiteral("4"));
        QCOMPARE(widget<QTextEdit>(*win, "textEdit_6")->toPlainText(), kRewritePrefix + QStringLiteral("一段文字"));
    }
};

QTEST_MAIN(TestDanpianPage)
#include "test_page.moc"
