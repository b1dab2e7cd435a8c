// Tests of the main window `Myui`: its form, navigation, account page, feedback and information pages.
#include "maingui/main_gui.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"
#include "support/window_drag.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Stands for the test server's address in data tables, which run before the server starts.
const QString kBaseToken = QStringLiteral("<base address>");
constexpr char kContactEmail[] = "mail@contact.test";
constexpr char kContactWechat[] = "wechat_contact_test";
const QString kSelectedLook = QStringLiteral("background:rgb(76, 76, 76);color:white;");
const QStringList kNavigation = { "pushButton", "pushButton_4", "pushButton_5", "pushButton_24", "pushButton_11",
    "pushButton_8", "pushButton_9", "pushButton_10", "pushButton_35" };

// What a widget shows as text: labels' rich text reduced to plain text, a text edit's first paragraph.
QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
            return label->text();
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText().trimmed();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return edit->document()->firstBlock().text();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (auto* bar = qobject_cast<QProgressBar*>(widget))
        return QString::number(bar->value());
    return QString();
}

// Each run of text of rich text with the look it is drawn in, block by block.
QStringList textRuns(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        runs << QStringLiteral("block");
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            runs << QStringLiteral("%1 weight %2 italic %3 colour %4 size %5")
                        .arg(fragment.fragment().text())
                        .arg(format.fontWeight())
                        .arg(format.fontItalic())
                        .arg(format.foreground().color().name())
                        .arg(format.font().pointSizeF());
        }
    }
    return runs;
}

// One line per widget, in creation order: what the window shows of it.
QStringList describe(QWidget& window)
{
    QStringList lines { window.objectName() + QLatin1Char(' ') + window.windowTitle() + QLatin1Char(' ')
        + QString::number(window.windowFlags()) + QLatin1Char(' ') + window.styleSheet() };
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QRect g = widget->geometry();
        QString line
            = QStringLiteral("%1 %2 in %3 at %4,%5 %6x%7 %8 %9 %10 [%11] [%12]")
                  .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                      widget->parentWidget()->objectName())
                  .arg(g.x())
                  .arg(g.y())
                  .arg(g.width())
                  .arg(g.height())
                  .arg(widget->isVisibleTo(&window) ? "shown" : "hidden", widget->isEnabled() ? "enabled" : "disabled",
                      widget->toolTip(), widget->styleSheet(), shownText(widget));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QPixmap picture = label->pixmap(Qt::ReturnByValue);
            if (!picture.isNull())
                line += QStringLiteral(" picture %1x%2").arg(picture.width()).arg(picture.height());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->icon().isNull())
            line += QStringLiteral(" icon");
        lines << line;
    }
    return lines;
}

} // namespace

// Notes whether a condition held when its widget was painted for the first time.
class PaintProbe : public QObject
{
public:
    PaintProbe(QWidget* widget, std::function<bool()> condition)
        : condition(std::move(condition))
    {
        widget->installEventFilter(this);
    }
    bool painted() const { return seen; }
    bool builtAtFirstPaint() const { return held; }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            held = condition();
        }
        return false;
    }

private:
    std::function<bool()> condition;
    bool seen = false;
    bool held = false;
};

// Catches the addresses that the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestMainGui : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    UrlCatcher catcher;

    static QStringList selectedButtons(Myui& win)
    {
        QStringList selected;
        for (const QString& name : kNavigation) {
            if (widget<QPushButton>(win, name)->styleSheet() == kSelectedLook)
                selected << name;
        }
        return selected;
    }

    static QStringList navigationLooks(Myui& win)
    {
        QStringList looks;
        for (const QString& name : kNavigation)
            looks << widget<QPushButton>(win, name)->styleSheet();
        return looks;
    }

    std::unique_ptr<Myui> signedIn(const QString& name = QStringLiteral("signin-user"))
    {
        auto win = std::make_unique<Myui>();
        win->signIn(name, std::make_shared<Data>(), {});
        return win;
    }

    void serveAccount(const QByteArray& name, const QByteArray& notice)
    {
        server->route("/guiapi/userinfo", [name, notice](const RecordedRequest&) {
            return ScriptedReply::json("{\"code\":200,\"msg\":\"ok\",\"list_data\":{\"username\":\"" + name
                + "\",\"tongzhi\":\"" + notice + "\"}}");
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        // Values of the test's own, so that the contact page is seen to show each in its place.
        qputenv("LANBI_CONTACT_EMAIL", kContactEmail);
        qputenv("LANBI_CONTACT_WECHAT", kContactWechat);
        for (const char* scheme : { "https", "http", "mailto", "file" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }

    void init()
    {
        server = freshServer();
        catcher.opened.clear();
    }

    void cleanup() { server.reset(); }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry"); // a null rectangle: placed by the parent's layout
        QTest::addColumn<QString>("text");

        const QRect laidOut;
        struct Row
        {
            const char* name;
            const char* cls;
            const char* parent;
            QRect geometry;
            QString text;
        };
        const Row rows[] = {
            { "centralwidget", "QWidget", "MainWindow", QRect(0, 0, 1192, 840), "" },
            { "frame_head", "QFrame", "centralwidget", QRect(0, 0, 1191, 21), "" },
            { "label", "QLabel", "frame_head", QRect(11, 2, 16, 16), "" },
            { "label_sycs_2", "QLabel", "frame_head", QRect(37, 4, 131, 15), "澜笔AI伪原创" },
            { "label_biaoti", "QLabel", "frame_head", QRect(550, 4, 111, 16), "个人中心" },
            { "pushButton_3", "QPushButton", "frame_head", QRect(1040, 4, 12, 12), "" },
            { "pushButton_2", "QPushButton", "frame_head", QRect(1063, 4, 12, 12), "" },
            { "frame_head_3", "QFrame", "centralwidget", QRect(201, 20, 991, 21), "" },
            { "label_3", "QLabel", "frame_head_3", QRect(8, 4, 41, 14), "" },
            { "label_4", "QLabel", "frame_head_3", QRect(50, 4, 931, 13), "" },
            { "frame_head_2", "QFrame", "centralwidget", QRect(201, 40, 990, 21), "" },
            { "layoutWidget", "QWidget", "frame_head_2", QRect(160, 3, 591, 16), "" },
            { "radioButton", "QRadioButton", "layoutWidget", laidOut, "ai1(仿写)" },
            { "radioButton_2", "QRadioButton", "layoutWidget", laidOut, "ai2(原创)" },
            { "radioButton_3", "QRadioButton", "layoutWidget", laidOut, "ai3(原创2)" },
            { "radioButton_4", "QRadioButton", "layoutWidget", laidOut, "ai4(通顺)" },
            { "radioButton_5", "QRadioButton", "layoutWidget", laidOut, "ai5(电商)" },
            { "pushButton", "QPushButton", "centralwidget", QRect(0, 20, 200, 41), "个人中心" },
            { "frame", "QFrame", "centralwidget", QRect(0, 60, 200, 780), "" },
            { "splitter", "QSplitter", "frame", QRect(0, 50, 201, 511), "" },
            { "pushButton_4", "QPushButton", "splitter", laidOut, "批量模式" },
            { "pushButton_5", "QPushButton", "splitter", laidOut, "单篇模式" },
            { "pushButton_24", "QPushButton", "splitter", laidOut, "创作模式" },
            { "pushButton_11", "QPushButton", "splitter", laidOut, "原创度检测" },
            { "pushButton_8", "QPushButton", "splitter", laidOut, "澜笔AI官网" },
            { "pushButton_9", "QPushButton", "splitter", laidOut, "联系我们" },
            { "pushButton_10", "QPushButton", "splitter", laidOut, "关于软件" },
            { "pushButton_35", "QPushButton", "splitter", laidOut, "澜笔AI工具箱" },
            { "stackedWidget", "QStackedWidget", "centralwidget", QRect(200, 60, 881, 611), "" },
            // account page
            { "label_5", "QLabel", "page", QRect(420, 30, 64, 64), "" },
            { "label_17", "QLabel", "page", QRect(70, 130, 16, 16), "" },
            { "label_7", "QLabel", "page", QRect(90, 130, 61, 16), "用户名：" },
            { "label_user", "QLabel", "page", QRect(160, 130, 161, 16), "游客" },
            { "line", "QFrame", "page", QRect(0, 210, 881, 1), "" },
            { "label_6", "QLabel", "page", QRect(161, 564, 121, 16), "期望功能与使用反馈：" },
            { "lineEdit", "QLineEdit", "page", QRect(283, 562, 350, 20), "" },
            { "pushButton_12", "QPushButton", "page", QRect(660, 562, 61, 21), "发送" },
            // batch page
            { "label_34", "QLabel", "page_2", QRect(200, 22, 91, 20), "选择原文章" },
            { "lineEdit_5", "QLineEdit", "page_2", QRect(300, 22, 241, 20), "" },
            { "pushButton_16", "QPushButton", "page_2", QRect(550, 20, 75, 23), "浏览" },
            { "label_35", "QLabel", "page_2", QRect(220, 62, 71, 20), "输出目录" },
            { "lineEdit_6", "QLineEdit", "page_2", QRect(300, 62, 241, 20), "" },
            { "pushButton_17", "QPushButton", "page_2", QRect(550, 60, 75, 23), "浏览" },
            { "pushButton_14", "QPushButton", "page_2", QRect(280, 100, 101, 31), "批量转换" },
            { "pushButton_26", "QPushButton", "page_2", QRect(460, 100, 101, 31), "停止转换" },
            { "line_2", "QFrame", "page_2", QRect(0, 150, 881, 1), "" },
            { "textBrowser", "QTextBrowser", "page_2", QRect(150, 180, 541, 301), "" },
            { "label_42", "QLabel", "page_2", QRect(350, 490, 81, 20), "文件数：" },
            { "label_43", "QLabel", "page_2", QRect(443, 495, 54, 12), "0" },
            { "pushButton_27", "QPushButton", "page_2", QRect(620, 489, 61, 20), "清空" },
            { "label_22", "QLabel", "page_2", QRect(200, 540, 31, 16), "进度" },
            { "progressBar", "QProgressBar", "page_2", QRect(240, 539, 391, 16), "0" },
            // single-article page
            { "textEdit", "QTextEdit", "page_3", QRect(40, 80, 321, 451), "" },
            { "pushButton_15", "QPushButton", "page_3", QRect(388, 300, 101, 23), "一键转换" },
            { "textEdit_6", "QTextEdit", "page_3", QRect(520, 80, 321, 451), "" },
            { "label_26", "QLabel", "page_3", QRect(140, 539, 31, 16), "字数:" },
            { "label_25", "QLabel", "page_3", QRect(164, 539, 41, 20), "0" },
            { "label_24", "QLabel", "page_3", QRect(207, 541, 51, 16), "/5000" },
            { "label_27", "QLabel", "page_3", QRect(640, 540, 41, 16), "字数" },
            { "label_38", "QLabel", "page_3", QRect(690, 540, 41, 20), "0" },
            { "pushButton_32", "QPushButton", "page_3", QRect(780, 540, 61, 20), "清空" },
            // creation page
            { "lineEdit_9", "QLineEdit", "page_8", QRect(160, 50, 431, 31), "" },
            { "pushButton_25", "QPushButton", "page_8", QRect(620, 50, 101, 31), "一键创作" },
            { "line_3", "QFrame", "page_8", QRect(0, 106, 881, 1), "" },
            { "textEdit_4", "QTextEdit", "page_8", QRect(90, 150, 701, 361), "" },
            { "label_2", "QLabel", "page_8", QRect(410, 540, 54, 12), "字数：" },
            { "label_41", "QLabel", "page_8", QRect(465, 540, 54, 12), "0" },
            { "label_62", "QLabel", "page_8", QRect(130, 576, 621, 20),
                "注：创作模式内容是澜笔AI通过互联网数据进行处理修改后展现出来的内容，本模式仅对创作者提供文章参考价"
                "值" },
            // originality page
            { "textEdit_5", "QTextEdit", "page_9", QRect(80, 30, 731, 211), "" },
            { "label_23", "QLabel", "page_9", QRect(160, 280, 81, 16), "文本检测方式" },
            { "radioButton_10", "QRadioButton", "page_9", QRect(260, 260, 111, 16), "符号拆分检测" },
            { "radioButton_11", "QRadioButton", "page_9", QRect(260, 295, 111, 16), "字符拆分检测" },
            { "spinBox", "QSpinBox", "page_9", QRect(363, 292, 42, 22), "18" },
            { "pushButton_19", "QPushButton", "page_9", QRect(450, 260, 75, 23), "原创度检测" },
            { "pushButton_21", "QPushButton", "page_9", QRect(450, 290, 75, 23), "停止检测" },
            { "pushButton_20", "QPushButton", "page_9", QRect(730, 250, 75, 23), "清空文本" },
            { "label_44", "QLabel", "page_9", QRect(548, 270, 91, 16), "" },
            { "label_46", "QLabel", "page_9", QRect(645, 270, 61, 16), "" },
            { "label_45", "QLabel", "page_9", QRect(550, 300, 251, 16), "" },
            { "tableWidget_2", "QTableWidget", "page_9", QRect(80, 330, 731, 241), "" },
            // contact page
            { "label_59", "QLabel", "page_6", QRect(80, 10, 720, 90), "" },
            { "line_5", "QFrame", "page_6", QRect(0, 130, 881, 1), "" },
            { "label_56", "QLabel", "page_6", QRect(80, 160, 16, 16), "" },
            { "label_48", "QLabel", "page_6", QRect(110, 160, 191, 16), QStringLiteral("Email:") + kContactEmail },
            { "label_57", "QLabel", "page_6", QRect(320, 160, 16, 16), "" },
            { "label_49", "QLabel", "page_6", QRect(346, 160, 201, 20), QStringLiteral("合作微信:") + kContactWechat },
            { "label_58", "QLabel", "page_6", QRect(567, 160, 16, 16), "" },
            { "label_50", "QLabel", "page_6", QRect(590, 160, 271, 16), "澜笔AI官网:" + kBaseToken },
            { "label_51", "QLabel", "page_6", QRect(80, 219, 291, 20), "行业资讯及SEO教程请关注官方公众号" },
            { "label_47", "QLabel", "page_6", QRect(550, 220, 301, 16), "付费及软件相关问题请加官方服务微信" },
            { "label_40", "QLabel", "page_6", QRect(80, 260, 258, 258), "" },
            { "label_77", "QLabel", "page_6", QRect(550, 260, 258, 258), "" },
            { "label_78", "QLabel", "page_6", QRect(170, 540, 71, 16), "官方公众号" },
            { "label_79", "QLabel", "page_6", QRect(650, 540, 71, 20), "服务微信" },
            // about page
            { "label_60", "QLabel", "page_7", QRect(330, 30, 231, 20), "澜笔AI服务协议" },
            { "textBrowser_2", "QTextBrowser", "page_7", QRect(220, 70, 431, 491), "【首部及导言】" },
            // toolbox page
            { "pushButton_36", "QPushButton", "page_13", QRect(60, 30, 160, 100), "" },
            { "pushButton_37", "QPushButton", "page_13", QRect(60, 140, 160, 100), "" },
        };
        for (const Row& row : rows)
            QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.cls)
                                    << QString::fromLatin1(row.parent) << row.geometry << row.text;
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        text.replace(kBaseToken, server->baseUrl());
        Myui win;
        const QList<QWidget*> named = win.findChildren<QWidget*>(name);
        QCOMPARE(named.size(), 1);
        QWidget* widget = named.first();
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        if (!geometry.isNull())
            QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(shownText(widget), text);
        if (cls == QLatin1String("QFrame") && name.startsWith(QLatin1String("line")))
            QCOMPARE(qobject_cast<QFrame*>(widget)->frameShape(), QFrame::HLine);
    }

    void pageWidgetsStandApart_data()
    {
        QTest::addColumn<QString>("page");
        for (const char* page : { "page", "page_2", "page_3", "page_8", "page_9", "page_6", "page_7", "page_13" })
            QTest::newRow(page) << QString::fromLatin1(page);
    }

    // The widgets added beside the form's own stand in free space: no two widgets of a page cover each other, but
    // the two that the form itself lets touch.
    void pageWidgetsStandApart()
    {
        QFETCH(QString, page);
        const QList<QPair<QString, QString>> formOverlaps
            = { { "radioButton_11", "spinBox" }, { "label_26", "label_25" } };
        Myui win;
        const QList<QWidget*> children
            = widget<QWidget>(win, page)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!children.isEmpty());
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                const QString a = children[i]->objectName();
                const QString b = children[j]->objectName();
                if (formOverlaps.contains({ a, b }) || formOverlaps.contains({ b, a }))
                    continue;
                QVERIFY2(!children[i]->geometry().intersects(children[j]->geometry()), qPrintable(a + " / " + b));
            }
        }
    }

    void shell()
    {
        Myui win;
        QCOMPARE(win.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(win.size(), QSize(1087, 687));
        QCOMPARE(win.windowTitle(), QStringLiteral("澜笔AI伪原创"));
        QVERIFY(win.isWindow());
        QCOMPARE(win.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));

        // Creation order decides which bar lies above another.
        QStringList order;
        for (QObject* child : widget<QWidget>(win, "centralwidget")->children()) {
            if (child->isWidgetType())
                order << child->objectName();
        }
        QCOMPARE(order,
            QStringList({ "frame_head_2", "frame", "pushButton", "stackedWidget", "frame_head_3", "frame_head" }));
        QStackedWidget* stack = widget<QStackedWidget>(win, "stackedWidget");
        QSplitter* splitter = widget<QSplitter>(win, "splitter");
        QStringList pages;
        for (int i = 0; i < stack->count(); ++i)
            pages << stack->widget(i)->objectName();
        QCOMPARE(pages, QStringList({ "page", "page_2", "page_3", "page_8", "page_9", "page_6", "page_7", "page_13" }));
        QStringList sideButtons;
        for (int i = 0; i < splitter->count(); ++i)
            sideButtons << splitter->widget(i)->objectName();
        QCOMPARE(sideButtons, kNavigation.mid(1));
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        for (const char* frame : { "frame_head", "frame_head_2", "frame_head_3", "frame" }) {
            QCOMPARE(widget<QFrame>(win, frame)->frameShape(), QFrame::StyledPanel);
            QCOMPARE(widget<QFrame>(win, frame)->frameShadow(), QFrame::Raised);
        }

        // The eight side buttons share the splitter's height equally.
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        const QList<int> heights = splitter->sizes();
        QCOMPARE(heights.size(), 8);
        const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
        QVERIFY2(*highest - *lowest <= 1, qPrintable(QString::number(*highest - *lowest)));

        QCOMPARE(plainOfRich(widget<QFrame>(win, "frame_head_3")->toolTip()), QStringLiteral("公告内容"));
        QCOMPARE(plainOfRich(widget<QFrame>(win, "frame_head_2")->toolTip()), QStringLiteral("根据需求选择版本"));
        QCOMPARE(widget<QPushButton>(win, "pushButton_3")->toolTip(), QStringLiteral("最小化"));
        QCOMPARE(widget<QPushButton>(win, "pushButton_2")->toolTip(), QStringLiteral("关闭"));
        QVERIFY(widget<QPushButton>(win, "pushButton_2")->styleSheet().contains(QStringLiteral("AcadEref")));
        QCOMPARE(widget<QTextEdit>(win, "textEdit")->placeholderText(), QStringLiteral("请输入内容："));
    }

    // The start-up makes the window first and builds it later; built by build() or by being shown, it is the
    // window the constructor builds at once, widget for widget, and the working pages' buttons work.
    void builtInTwoSteps_data()
    {
        QTest::addColumn<bool>("byShowing");
        QTest::newRow("build()") << false;
        QTest::newRow("shown before it was built") << true;
    }
    void builtInTwoSteps()
    {
        QFETCH(bool, byShowing);
        Myui whole;
        Myui later(Myui::Build::Later);
        QVERIFY(!later.isBuilt());
        QVERIFY(later.findChildren<QWidget*>().isEmpty());
        if (byShowing) {
            // Both shown, so that both have laid out their rows.
            whole.show();
            later.show();
            QVERIFY(later.isVisible());
        } else {
            later.build();
            QVERIFY(!later.isVisible());
        }
        QVERIFY(later.isBuilt());
        QCOMPARE(describe(later), describe(whole));
        QCOMPARE(
            later.windowIcon().pixmap(QSize(32, 32)).toImage(), whole.windowIcon().pixmap(QSize(32, 32)).toImage());
        later.build();
        QCOMPARE(later.findChildren<QWidget*>().size(), whole.findChildren<QWidget*>().size());
        // Connected as well: a navigation button switches the page.
        widget<QPushButton>(later, "pushButton_9")->click();
        QCOMPARE(
            widget<QStackedWidget>(later, "stackedWidget")->currentWidget()->objectName(), QStringLiteral("page_6"));
    }

    // The start-up's main window is built right after the sign-in window's first paint, not before it, and stays
    // hidden.
    void buildAfterFirstPaint()
    {
        Myui gui(Myui::Build::Later);
        QWidget shown;
        shown.resize(200, 100);
        PaintProbe probe(&shown, [&gui] { return gui.isBuilt(); });
        gui.buildAfterFirstPaint(&shown);
        QTest::qWait(50);
        QVERIFY(!gui.isBuilt());
        shown.show();
        QTRY_VERIFY(gui.isBuilt());
        QVERIFY(probe.painted());
        QVERIFY(!probe.builtAtFirstPaint());
        QVERIFY(!gui.isVisible());
    }

    // Every picture and icon the window sets, drawn as its file draws it.
    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        const char* const rows[][2] = { { "MainWindow", "imgs/logo.ico" }, { "pushButton", "imgs/user_cont.png" },
            { "pushButton_4", "imgs/piliang.png" }, { "pushButton_5", "imgs/danpian.png" },
            { "pushButton_24", "imgs/zidingyi.png" }, { "pushButton_11", "imgs/shiyongjiaocheng.png" },
            { "pushButton_8", "imgs/lanbiaiguanwang.png" }, { "pushButton_9", "imgs/lianxiwomen.png" },
            { "pushButton_10", "imgs/guanyu.png" }, { "pushButton_35", "imgs/gongjuxiang.png" },
            { "pushButton_2", "imgs/close.png" }, { "pushButton_3", "imgs/mix.png" }, { "label", "imgs/f_logo.png" },
            { "label_3", "imgs/gonggao.png" }, { "label_5", "imgs/photo.png" }, { "label_17", "imgs/yonghuming.png" },
            { "pushButton_16", "imgs/wenjianjia.png" }, { "pushButton_17", "imgs/wenjianjia.png" },
            { "label_59", "imgs/lunbo.png" }, { "label_56", "imgs/youxiang.png" }, { "label_57", "imgs/hezuo.png" },
            { "label_58", "imgs/wangzhan.png" }, { "label_40", "imgs/gzh.jpg" }, { "label_77", "imgs/wechat.jpg" },
            { "pushButton_36", "imgs/gjx_spjc.png" } };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << row[0] << row[1];
    }
    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QSize size(32, 32);
        Myui win;
        QImage shown;
        QImage expected;
        if (name == win.objectName()) {
            shown = win.windowIcon().pixmap(size).toImage();
            expected = QIcon(file).pixmap(size).toImage();
        } else if (auto* label = win.findChild<QLabel*>(name)) {
            shown = label->pixmap(Qt::ReturnByValue).toImage();
            expected = QPixmap(file).toImage();
        } else {
            shown = widget<QPushButton>(win, qPrintable(name))->icon().pixmap(size).toImage();
            expected = QIcon(file).pixmap(size).toImage();
        }
        QVERIFY2(!expected.isNull(), qPrintable(file));
        QCOMPARE(shown, expected);
    }

    // The looks the form gives the bars, the title buttons, the feedback row, the picture frames and the tiles.
    void looks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("fragments");
        const QString hoverGrey = QStringLiteral("QPushButton:hover{background:rgb(76, 76, 76);}");
        const QString tileHover = QStringLiteral("QPushButton:hover{background-color:rgba(0, 0, 0, 10%);}");
        const QStringList frame
            = { "background-color:rgb(255, 255, 255)", "border:2px solid rgb(200, 200, 200)", "border-radius:5px" };
        QTest::newRow("title bar") << "frame_head" << QStringList { "background-color:rgba(0, 0, 0, 80%)" };
        QTest::newRow("side bar") << "frame" << QStringList { "background-color:rgba(0, 0, 0, 85%)" };
        QTest::newRow("channel bar") << "frame_head_2"
                                     << QStringList { "background-color:rgb(230, 230, 230)", "border-radius:15px",
                                            "font:9pt \"楷体\"" };
        QTest::newRow("notice bar") << "frame_head_3"
                                    << QStringList { "background-color:rgb(255, 255, 255)", "border-radius:15px",
                                           "font:9pt \"楷体\"" };
        QTest::newRow("splitter") << "splitter" << QStringList { "background-color:transparent" };
        QTest::newRow("small title") << "label_sycs_2"
                                     << QStringList { "color:rgb(255, 255, 255)", "background-color:transparent" };
        QTest::newRow("page title") << "label_biaoti"
                                    << QStringList { "color:rgb(255, 255, 255)", "background-color:transparent" };
        QTest::newRow("logo") << "label" << QStringList { "background-color:transparent" };
        QTest::newRow("close") << "pushButton_2"
                               << QStringList { "background:rgb(255, 0, 0)", "border-radius:5px", "border-style:outset",
                                      hoverGrey, "color:white", "font:9pt \"AcadEref\"" };
        QTest::newRow("minimise") << "pushButton_3"
                                  << QStringList { "background:rgb(0, 255, 0)", "border-radius:6px",
                                         "border-style:outset", hoverGrey, "color:white", "font:9pt \"AcadEref\"" };
        QTest::newRow("feedback line") << "lineEdit"
                                       << QStringList { "border:1px solid rgb(0, 0, 0)",
                                              "background-color:rgb(255, 255, 255)", "border-radius:10px" };
        QTest::newRow("send") << "pushButton_12"
                              << QStringList { "background-color:rgb(255, 255, 255)", "border:1px solid rgb(0, 0, 0)",
                                     "border-radius:10px",
                                     "QPushButton:hover{background-color:rgba(0, 0, 0, 85%);color:rgb(255, 255, "
                                     "255);font-weight:bold;}",
                                     "QPushButton:pressed{border:1px solid "
                                     "gray;border-radius:10px;padding:1px;font-size:14px;}" };
        QTest::newRow("public account picture") << "label_40" << frame;
        QTest::newRow("messenger picture") << "label_77" << frame;
        QTest::newRow("agreement") << "textBrowser_2" << frame;
        QTest::newRow("tool tile") << "pushButton_36"
                                   << QStringList { "border-image:url(imgs/gjx_spjc.png)",
                                          "background-color:rgb(255, 255, 255)", tileHover };
        QTest::newRow("blank tile") << "pushButton_37"
                                    << QStringList { "background-color:rgb(255, 255, 255)", tileHover };
    }
    void looks()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, fragments);
        Myui win;
        const QString sheet = widget<QWidget>(win, qPrintable(name))->styleSheet();
        for (const QString& fragment : fragments)
            QVERIFY2(sheet.contains(fragment), qPrintable(fragment + QStringLiteral(" not in ") + sheet));
    }

    // The pages live for the window's life: what was typed on one is there when the user comes back.
    void typedTextOutlivesOtherPages()
    {
        Myui win;
        // The account button also refreshes the account; without a session that ends in a box.
        const auto visit
            = [&win](const char* button) { withBoxes([&] { widget<QPushButton>(win, button)->click(); }); };
        visit("pushButton_5");
        widget<QTextEdit>(win, "textEdit")->setPlainText(QStringLiteral("要改写的文章"));
        visit("pushButton");
        widget<QLineEdit>(win, "lineEdit")->setText(QStringLiteral("一条反馈"));
        for (const char* other : { "pushButton_4", "pushButton_24", "pushButton_11", "pushButton_9", "pushButton_10",
                 "pushButton_35", "pushButton_5" })
            visit(other);
        QCOMPARE(widget<QTextEdit>(win, "textEdit")->toPlainText(), QStringLiteral("要改写的文章"));
        visit("pushButton");
        QCOMPARE(widget<QLineEdit>(win, "lineEdit")->text(), QStringLiteral("一条反馈"));
    }

    void initialDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("margins"); // left, top, right, bottom in px
        QTest::addColumn<bool>("whiteBackground");
        QTest::newRow("textEdit") << "textEdit" << QList<int>({ 7, 10, 0, 15 }) << true;
        QTest::newRow("textEdit_6") << "textEdit_6" << QList<int>({ 7, 10, 0, 15 }) << true;
        QTest::newRow("textEdit_5") << "textEdit_5" << QList<int>({ 0, 0, 0, 0 }) << false;
    }

    void initialDocuments()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, margins);
        QFETCH(bool, whiteBackground);
        Myui win;
        QTextDocument* document = widget<QTextEdit>(win, name)->document();
        QCOMPARE(document->blockCount(), 1);
        QVERIFY(document->isEmpty());
        const QTextBlock block = document->firstBlock();
        const QTextBlockFormat format = block.blockFormat();
        const QList<int> shown = { int(format.leftMargin()), int(format.topMargin()), int(format.rightMargin()),
            int(format.bottomMargin()) };
        QCOMPARE(shown, margins);
        QCOMPARE(format.background().color() == QColor(Qt::white), whiteBackground);
        const QFont font = block.charFormat().font();
        QCOMPARE(font.family(), QStringLiteral("SimSun"));
        QCOMPARE(font.pixelSize(), 14);
    }

    void initialState()
    {
        Myui win;
        QCOMPARE(widget<QStackedWidget>(win, "stackedWidget")->currentWidget(), widget<QWidget>(win, "page"));
        QCOMPARE(widget<QLabel>(win, "label_biaoti")->text(), QStringLiteral("个人中心"));
        QVERIFY(selectedButtons(win).isEmpty());
        QVERIFY(widget<QRadioButton>(win, "radioButton")->isChecked());
        QCOMPARE(win.aitongdao(), QStringLiteral("Ai1"));
        QCOMPARE(widget<QLabel>(win, "label_user")->text(), QStringLiteral("游客"));
        QVERIFY(widget<QLabel>(win, "label_4")->text().isEmpty());
        QVERIFY(win.signedInUser().isEmpty());
        QVERIFY(!win.signedInSession());
        // Normal looks: the account button keeps its own dark backing; the side buttons are transparent.
        const QStringList looks = navigationLooks(win);
        QVERIFY(looks[0].contains(QStringLiteral("rgba(0, 0, 0, 85%)")));
        for (const QString& look : looks.mid(1))
            QVERIFY(look.contains(QStringLiteral("rgba(0, 0, 0, 0%)")));
        for (const QString& look : looks) {
            QVERIFY(look.contains(QStringLiteral("bold 9pt \"微软雅黑\"")));
            QVERIFY(look.contains(QStringLiteral("QPushButton:hover{background-color:rgb(76, 76, 76);color:white;}")));
        }
    }

    void signInHandOver_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("notice");
        QTest::newRow("name and notice") << QByteArray("{\"code\":200,\"list_data\":{\"username\":\"账号甲\","
                                                       "\"tongzhi\":\"今日维护\"}}")
                                         << "账号甲"
                                         << "今日维护";
        QTest::newRow("numeric name") << QByteArray("{\"list_data\":{\"username\":1024,\"tongzhi\":\"n\"}}") << "1024"
                                      << "n";
        // Without the account name the window shows the name as typed, and an absent notice leaves the bar as it was.
        QTest::newRow("no list_data") << QByteArray("{\"code\":200}") << "typed name "
                                      << "旧通知";
        QTest::newRow("name not text") << QByteArray("{\"list_data\":{\"username\":{}}}") << "typed name "
                                       << "旧通知";
    }

    void signInHandOver()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shownName);
        QFETCH(QString, notice);
        server->setHandler(rewrittenReply);
        serveAccount("someone", "notice");
        Myui win;
        win.setNotice(QStringLiteral("旧通知"));
        const auto session = std::make_shared<Data>();
        win.signIn(QStringLiteral("typed name "), session, QJsonDocument::fromJson(reply).object().toVariantMap());
        QCOMPARE(widget<QLabel>(win, "label_user")->text(), shownName);
        QCOMPARE(plainOfRich(widget<QLabel>(win, "label_4")->text()), notice);
        QCOMPARE(win.signedInUser(), QStringLiteral("typed name "));
        QCOMPARE(win.signedInSession(), session);

        // The pages' requests go through that session, and the refresh sends the name as typed.
        ModalAnswerer answerer;
        widget<QPushButton>(win, "pushButton_15")->click();
        QTRY_COMPARE_WITH_TIMEOUT(server->requests("/guiapi/danpian").size(), 1, kWaitMs);
        widget<QPushButton>(win, "pushButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(server->requests("/guiapi/userinfo").size(), 1, kWaitMs);
        QCOMPARE(server->requests("/guiapi/userinfo")[0].formValue("username"), QStringLiteral("typed name "));
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>(win, "label_user")->text(), QStringLiteral("someone"), kWaitMs);
        QVERIFY(answerer.seen().isEmpty());
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("个人中心") << "pushButton"
                                  << "page"
                                  << "个人中心";
        QTest::newRow("批量模式") << "pushButton_4"
                                  << "page_2"
                                  << "批量伪原创";
        QTest::newRow("单篇模式") << "pushButton_5"
                                  << "page_3"
                                  << "单篇模式";
        QTest::newRow("创作模式") << "pushButton_24"
                                  << "page_8"
                                  << "创作模式";
        QTest::newRow("原创度检测") << "pushButton_11"
                                    << "page_9"
                                    << "原创度检测";
        QTest::newRow("联系我们") << "pushButton_9"
                                  << "page_6"
                                  << "联系我们";
        QTest::newRow("关于软件") << "pushButton_10"
                                  << "page_7"
                                  << "关于软件";
        QTest::newRow("澜笔AI工具箱") << "pushButton_35"
                                      << "page_13"
                                      << "澜笔AI工具箱";
    }

    void navigation()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        QFETCH(QString, title);
        serveAccount("someone", "notice");
        auto win = signedIn();
        const QStringList normal = navigationLooks(*win);
        // Start from another selected page so that the old highlight has to go.
        const QString other = button == QLatin1String("pushButton_10") ? "pushButton_9" : "pushButton_10";
        widget<QPushButton>(*win, other)->click();
        QCOMPARE(selectedButtons(*win), QStringList { other });

        const QList<SeenBox> boxes = withBoxes([&] { widget<QPushButton>(*win, button)->click(); });
        QVERIFY(boxes.isEmpty());
        QCOMPARE(widget<QStackedWidget>(*win, "stackedWidget")->currentWidget()->objectName(), page);
        QCOMPARE(selectedButtons(*win), QStringList { button });
        const QString titleHtml = widget<QLabel>(*win, "label_biaoti")->text();
        QCOMPARE(plainOfRich(titleHtml), title);
        QVERIFY(titleHtml.contains(QStringLiteral("align=\"center\"")));
        QVERIFY(titleHtml.contains(QStringLiteral("font-weight:600")));
        // Every other button is back in its normal look.
        const QStringList looks = navigationLooks(*win);
        for (int i = 0; i < kNavigation.size(); ++i) {
            if (kNavigation[i] != button)
                QCOMPARE(looks[i], normal[i]);
        }
        QVERIFY(catcher.opened.isEmpty());
    }

    void websiteChangesNothing()
    {
        Myui win;
        widget<QPushButton>(win, "pushButton_10")->click();
        const QStringList looks = navigationLooks(win);
        const QString title = widget<QLabel>(win, "label_biaoti")->text();
        widget<QPushButton>(win, "pushButton_8")->click();
        QCOMPARE(catcher.opened, QList<QUrl>({ QUrl(server->baseUrl()) }));
        QCOMPARE(widget<QStackedWidget>(win, "stackedWidget")->currentWidget(), widget<QWidget>(win, "page_7"));
        QCOMPARE(widget<QLabel>(win, "label_biaoti")->text(), title);
        QCOMPARE(navigationLooks(win), looks);
        QCOMPARE(server->requestCount(), 0);
    }

    void aitongdao_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("code");
        QTest::newRow("ai1") << "radioButton"
                             << "预先训练的分词算法对文章进行分词仿写"
                             << "Ai1";
        QTest::newRow("ai2") << "radioButton_2"
                             << "分析正文内容推荐AI内容场景模型，达到原创效果"
                             << "Ai2";
        QTest::newRow("ai3") << "radioButton_3"
                             << "同AI2，更换模型算法"
                             << "Ai3";
        QTest::newRow("ai4") << "radioButton_4"
                             << "基于人工智能语义分析，内容可读性更好"
                             << "Ai4";
        QTest::newRow("ai5") << "radioButton_5"
                             << "适用于电商行业转换"
                             << "Ai5";
    }

    void aitongdao()
    {
        QFETCH(QString, radio);
        QFETCH(QString, tooltip);
        QFETCH(QString, code);
        Myui win;
        auto* button = widget<QRadioButton>(win, radio);
        QCOMPARE(plainOfRich(button->toolTip()), tooltip);
        QVERIFY(button->toolTip().contains(QStringLiteral("color:#000000")));
        // From another channel first, then the same button twice: it stays checked.
        (radio == QLatin1String("radioButton") ? widget<QRadioButton>(win, "radioButton_5")
                                               : widget<QRadioButton>(win, "radioButton"))
            ->click();
        button->click();
        button->click();
        QVERIFY(button->isChecked());
        int checked = 0;
        for (QRadioButton* r : widget<QWidget>(win, "layoutWidget")->findChildren<QRadioButton*>())
            checked += r->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QCOMPARE(win.aitongdao(), code);
    }

    void noticeMarkup_data()
    {
        QTest::addColumn<QString>("tongzhi");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "今晚十点升级"
                               << "今晚十点升级";
        QTest::newRow("inline markup kept") << "<b>限时</b>优惠"
                                            << "限时优惠";
        QTest::newRow("image dropped") << "<img src=\"/dev/zero\">图片"
                                       << "图片";
        QTest::newRow("style sheet link dropped") << "<link rel=stylesheet href=\"//host/share/a.css\">x"
                                                  << "x";
        QTest::newRow("background image dropped") << "<span style=\"background-image:url(/etc/x)\">y</span>"
                                                  << "y";
        QTest::newRow("escaped url dropped") << "<span style=\"background-image:u\\72l(/dev/zero)\">z</span>"
                                             << "z";
    }

    void noticeMarkup()
    {
        QFETCH(QString, tongzhi);
        QFETCH(QString, shown);
        Myui win;
        win.setNotice(tongzhi);
        QTextDocument notice;
        notice.setHtml(widget<QLabel>(win, "label_4")->text());
        QCOMPARE(notice.toPlainText(), shown);
        QCOMPARE(notice.blockCount(), 1);
        QCOMPARE(notice.begin().begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    }

    // A notice of the markup it may hold looks as it did when it went into the label as it came.
    void noticeLooksAsSent_data()
    {
        QTest::addColumn<QString>("tongzhi");
        QTest::newRow("plain") << QStringLiteral("今晚十点升级 & 维护");
        QTest::newRow("bold") << QStringLiteral("<b>限时</b>优惠");
        QTest::newRow("coloured, bold, sized")
            << QStringLiteral("<span style=\" font-weight:600; color:#0000ff;\">蓝色粗体</span>，"
                              "<span style=\"font-size:14pt;\">大字</span><i>斜体</i>");
        QTest::newRow("font, line break") << QStringLiteral("<font color=\"#008000\" size=\"+2\">绿</font><br>第二行");
    }
    void noticeLooksAsSent()
    {
        QFETCH(QString, tongzhi);
        const QString redSpan
            = QStringLiteral("<html><head/><body><p><span style=\" color:#ff0000;\">%1</span></p></body></html>");
        Myui win;
        win.setNotice(tongzhi);
        QCOMPARE(textRuns(widget<QLabel>(win, "label_4")->text()), textRuns(redSpan.arg(tongzhi)));
    }

    void contactPage()
    {
        Myui win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        widget<QPushButton>(win, "pushButton_9")->click();
        struct Link
        {
            QLabel* label;
            QString href;
        };
        for (const Link& link : { Link { widget<QLabel>(win, "label_48"), QStringLiteral("mailto:") + kContactEmail },
                 Link { widget<QLabel>(win, "label_50"), server->baseUrl() } }) {
            QVERIFY(link.label->text().contains("href=\"" + link.href + "\""));
            QVERIFY(link.label->text().contains(QStringLiteral("text-decoration: underline; color:#0000ff;")));
        }
        QVERIFY(!widget<QLabel>(win, "label_49")->text().contains(QStringLiteral("href")));
        QVERIFY(widget<QLabel>(win, "label_48")->text().contains(QStringLiteral("font-size:11pt;\">Email:</span>")));

        // Displayed, not followed: neither a click on the links nor on the toolbox tiles does anything.
        for (QLabel* label : { widget<QLabel>(win, "label_48"), widget<QLabel>(win, "label_50") }) {
            QVERIFY(!label->openExternalLinks());
            QCOMPARE(label->textInteractionFlags(), Qt::TextInteractionFlags(Qt::NoTextInteraction));
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->width() / 2, label->height() / 2));
        }
        widget<QPushButton>(win, "pushButton_35")->click();
        const QStringList looks = navigationLooks(win);
        const QList<SeenBox> boxes = withBoxes([&] {
            widget<QPushButton>(win, "pushButton_36")->click();
            widget<QPushButton>(win, "pushButton_37")->click();
        });
        QVERIFY(boxes.isEmpty());
        QCOMPARE(widget<QStackedWidget>(win, "stackedWidget")->currentWidget(), widget<QWidget>(win, "page_13"));
        QCOMPARE(navigationLooks(win), looks);
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(server->requestCount(), 0);
    }

    void agreement()
    {
        Myui win;
        QTextDocument* document = widget<QTextBrowser>(win, "textBrowser_2")->document();
        QStringList paragraphs;
        QList<QTextBlock> blocks;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            blocks << block;
            if (!block.text().isEmpty())
                paragraphs << block.text();
        }
        QCOMPARE(paragraphs.size(), 126);
        const int length = document->toPlainText().size();
        QVERIFY2(length > 6800 && length < 7400, qPrintable(QString::number(length)));

        QCOMPARE(paragraphs[0], QStringLiteral("【首部及导言】"));
        QCOMPARE(paragraphs[1], QStringLiteral("欢迎您使用澜笔AI及服务！"));
        QVERIFY(paragraphs[2].contains(QStringLiteral("《澜笔AI服务协议》")));
        QVERIFY(paragraphs[4].contains(QStringLiteral("18周岁")));

        const QRegularExpression heading(QStringLiteral("^[一二三四五六七八九十]+、【"));
        QStringList headings;
        for (const QString& p : paragraphs) {
            if (heading.match(p).hasMatch())
                headings << p;
        }
        QCOMPARE(headings,
            QStringList({ "一、【协议的范围】", "二、【帐号注册及帐号权限】", "三、【平台用户个人信息保护】",
                "四、【平台内容规范】", "五、【平台使用规则】", "六、【帐号管理】", "七、【数据的储存】",
                "八、【风险及免责】", "九、【知识产权声明】", "十、【法律责任】", "十一、【协议的生效与变更】",
                "十二、【其他】" }));

        // Clause numbers in order, and the lists with the clause they belong to.
        const QRegularExpression clause(QStringLiteral("^(\\d+(?:\\.\\d+)+) "));
        const QRegularExpression item(QStringLiteral("^（(\\d+)）"));
        QStringList clauses;
        QStringList lists;
        int expectedItem = 1;
        for (const QString& p : paragraphs) {
            const QRegularExpressionMatch c = clause.match(p);
            const QRegularExpressionMatch i = item.match(p);
            if (c.hasMatch()) {
                clauses << c.captured(1);
                expectedItem = 1;
            } else if (i.hasMatch()) {
                QCOMPARE(i.captured(1).toInt(), expectedItem++);
                if (expectedItem == 2)
                    lists << clauses.last();
                lists.last() = clauses.last() + ":" + i.captured(1);
            } else {
                expectedItem = 1;
            }
        }
        const QList<QPair<int, QStringList>> sections = {
            { 1, { "1", "2", "3", "4" } },
            { 2, { "1", "2", "3", "4", "5", "6", "6.1", "6.2", "6.3" } },
            { 3, { "1", "2", "3", "4", "5" } },
            { 4, { "1", "2", "3", "4", "5" } },
            { 5, { "1", "2" } },
            { 6, { "1", "2", "3", "4" } },
            { 7, { "1", "2", "3" } },
            { 8, { "1", "2" } },
            { 9, { "1", "2", "3", "4" } },
            { 10, { "1", "2", "3" } },
            { 11, { "1", "2", "3" } },
            { 12, { "1", "2", "3", "4", "5" } },
        };
        QStringList expectedClauses;
        for (const auto& [section, numbers] : sections) {
            for (const QString& number : numbers)
                expectedClauses << QString::number(section) + "." + number;
        }
        QCOMPARE(clauses, expectedClauses);
        QCOMPARE(lists, QStringList({ "2.2:9", "3.5:3", "4.2:11", "4.3:5", "5.2:9" }));

        auto paragraphOf = [&](const QString& number) {
            for (const QString& p : paragraphs) {
                if (p.startsWith(number + " "))
                    return p;
            }
            return QString();
        };
        QVERIFY(paragraphOf("6.3").contains(server->baseUrl()));
        QVERIFY(paragraphOf("12.5").endsWith(QStringLiteral("（正文完）")));

        // Look: every paragraph bold grey SimSun 9 pt, the closing line right-aligned, black and bold,
        // one empty paragraph before each heading and before the closing line.
        for (int b = 0; b < blocks.size(); ++b) {
            const QTextBlock& block = blocks[b];
            if (block.text().isEmpty()) {
                QVERIFY(b + 1 < blocks.size() && !blocks[b + 1].text().isEmpty());
                continue;
            }
            const bool closing = b == blocks.size() - 1;
            if (heading.match(block.text()).hasMatch() || closing)
                QVERIFY(b > 0 && blocks[b - 1].text().isEmpty());
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                QCOMPARE(format.fontWeight(), int(QFont::Bold)); // weight 600 in the markup
                QCOMPARE(format.foreground().color(), closing ? QColor(Qt::black) : QColor(0x61, 0x61, 0x61));
                QCOMPARE(format.font().family(), QStringLiteral("SimSun"));
                QCOMPARE(format.font().pointSizeF(), 9.0);
            }
            if (closing) {
                QCOMPARE(block.text(), QStringLiteral("澜笔AI"));
                QVERIFY(block.blockFormat().alignment() & Qt::AlignRight);
            }
        }
    }

    // The about page names the program's version, the build's own, between the heading and the agreement.
    void aboutShowsTheVersion()
    {
        Myui win;
        widget<QPushButton>(win, "pushButton_10")->click();
        auto* version = widget<QLabel>(win, "label_version");
        QCOMPARE(version->parentWidget(), widget<QWidget>(win, "page_7"));
        QCOMPARE(plainOfRich(version->text()), QStringLiteral("澜笔AI伪原创V") + QString::number(LANBI_CLIENT_VERSION));
        QVERIFY(version->geometry().bottom() < widget<QWidget>(win, "textBrowser_2")->geometry().top());
        QVERIFY(version->geometry().top() > widget<QWidget>(win, "label_60")->geometry().bottom());
        QVERIFY(version->isVisibleTo(&win));
    }

    void agreementBrowsing()
    {
        Myui win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QTextBrowser* browser = widget<QTextBrowser>(win, "textBrowser_2");
        QVERIFY(browser->isReadOnly());
        QVERIFY(browser->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(plainOfRich(widget<QLabel>(win, "label_60")->text()), QStringLiteral("澜笔AI服务协议"));

        widget<QPushButton>(win, "pushButton_10")->click();
        QScrollBar* bar = browser->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int position = bar->value();
        QVERIFY(position > 0);
        QTest::keyClicks(browser, QStringLiteral("abc"));
        widget<QPushButton>(win, "pushButton_9")->click();
        widget<QPushButton>(win, "pushButton_10")->click();
        QCOMPARE(bar->value(), position);
        QVERIFY(!browser->toPlainText().contains(QStringLiteral("abc")));
    }

    void drag_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("afterDrag"); // the title was dragged (and let go) first
        const int left = Qt::LeftButton;
        QTest::newRow("left on the title") << "label_sycs_2" << left << left << true << false;
        QTest::newRow("left on a page") << "page_2" << left << left << true << false;
        QTest::newRow("right") << "label_sycs_2" << int(Qt::RightButton) << int(Qt::RightButton) << false << false;
        QTest::newRow("left and right") << "label_sycs_2" << left << int(Qt::LeftButton | Qt::RightButton) << false
                                        << false;
        QTest::newRow("on a button") << "pushButton_14" << left << left << false << false;
        QTest::newRow("on a button after a drag") << "pushButton_14" << left << left << false << true;
        QTest::newRow("in an edit field") << "lineEdit_5" << left << left << false << false;
        QTest::newRow("on the page title") << "label_biaoti" << left << left << true << false;
        QTest::newRow("on the notice") << "label_4" << left << left << true << false;
    }

    void drag()
    {
        QFETCH(QString, target);
        QFETCH(int, pressed);
        QFETCH(int, held);
        QFETCH(bool, moves);
        QFETCH(bool, afterDrag);
        Myui win;
        widget<QPushButton>(win, "pushButton_4")->click();
        win.setNotice(QStringLiteral("<b>今日公告</b>：欢迎使用"));
        win.move(100, 100);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        const QPoint offset(30, 60); // off every button it starts on, so that no drag ends in a click
        if (afterDrag) {
            const QPoint before = win.pos();
            dragFrom(widget(win, "label_sycs_2"), Qt::LeftButton, Qt::LeftButton, offset);
            QCOMPARE(win.pos(), before + offset);
        }
        const QPoint start = win.pos();
        dragFrom(widget(win, target), pressed, held, offset);
        QCOMPARE(win.pos(), moves ? start + offset : start);
    }

    void titleButtons()
    {
        Myui win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        widget<QPushButton>(win, "pushButton_3")->click();
        QTRY_VERIFY(win.isMinimized());
        win.showNormal();
        widget<QPushButton>(win, "pushButton_2")->click();
        QVERIFY(!win.isVisible());
    }

    // Tab leaves an article box for the next widget, and Shift+Tab comes back: an article holds no tab.
    void tabLeavesTheArticleBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("single-article source") << "textEdit";
        QTest::newRow("single-article result") << "textEdit_6";
        QTest::newRow("creation article") << "textEdit_4";
        QTest::newRow("originality text") << "textEdit_5";
    }
    void tabLeavesTheArticleBoxes()
    {
        QFETCH(QString, box);
        Myui win;
        auto* edit = widget<QTextEdit>(win, box);
        auto* stack = widget<QStackedWidget>(win, "stackedWidget");
        QWidget* page = edit;
        while (page->parentWidget() != stack)
            page = page->parentWidget();
        stack->setCurrentWidget(page);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        edit->setFocus();
        QCOMPARE(win.focusWidget(), edit);
        edit->setPlainText(QStringLiteral("第一段"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->toPlainText(), QStringLiteral("第一段"));
        QWidget* next = win.focusWidget();
        QVERIFY(next && next != edit);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(win.focusWidget(), edit);
    }
};

QTEST_MAIN(TestMainGui)
#include "test_main_gui.moc"
