// Tests of safeNotice: the service's notice keeps its look and loses everything that could load a resource.
#include "function/notice.h"

#include <QtTest>

class TestNotice : public QObject
{
    Q_OBJECT
private slots:
    void safeNotice_data()
    {
        QTest::addColumn<QString>("tongzhi");
        QTest::addColumn<QString>("shown"); // the rich text that goes into the notice's red span

        // What a notice may hold comes out as it went in.
        QTest::newRow("plain text") << QStringLiteral("今晚十点升级") << QStringLiteral("今晚十点升级");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("bold") << QStringLiteral("<b>限时</b>优惠") << QStringLiteral("<b>限时</b>优惠");
        QTest::newRow("coloured span") << QStringLiteral("<span style=\" color:#0000ff;\">蓝色</span>通知")
                                       << QStringLiteral("<span style=\"color:#0000ff;\">蓝色</span>通知");
        QTest::newRow("weight and size") << QStringLiteral("<span style=\"font-weight:600; font-size:14pt\">大</span>")
                                         << QStringLiteral(
                                                "<span style=\"font-weight:600; font-size:14pt;\">大</span>");
        QTest::newRow("rgb colour, named colour")
            << QStringLiteral("<span style=\"color: rgb(0, 128, 0)\">绿</span><i style=\"color:Navy\">蓝</i>")
            << QStringLiteral("<span style=\"color:rgb(0, 128, 0);\">绿</span><i style=\"color:Navy;\">蓝</i>");
        QTest::newRow("font colour and size") << QStringLiteral("<font color=\"#00ff00\" size=\"+1\">绿</font>")
                                              << QStringLiteral("<font color=\"#00ff00\" size=\"+1\">绿</font>");
        QTest::newRow("paragraph and line break")
            << QStringLiteral("<p>第一行<br>第二行</p>") << QStringLiteral("<p>第一行<br />第二行</p>");
        QTest::newRow("strong, em, i") << QStringLiteral("<strong>甲</strong> <em>乙</em> <i>丙</i>")
                                       << QStringLiteral("<strong>甲</strong> <em>乙</em> <i>丙</i>");
        QTest::newRow("upper-case tags") << QStringLiteral("<B>粗</B><FONT COLOR=red>红</FONT>")
                                         << QStringLiteral("<b>粗</b><font color=\"red\">红</font>");
        QTest::newRow("text with < and &")
            << QStringLiteral("a < b & c, 1<2") << QStringLiteral("a &lt; b &amp; c, 1&lt;2");
        QTest::newRow("entities stay text")
            << QStringLiteral("&lt;img src=x&gt; &amp;") << QStringLiteral("&lt;img src=x&gt; &amp;");

        // CSS escapes: Qt reads u\72l( as url( and @\69mport as @import.
        QTest::newRow("escaped url in a style attribute")
            << QStringLiteral("<span style=\"background-image: u\\72l(/dev/zero)\">x</span>")
            << QStringLiteral("<span>x</span>");
        QTest::newRow("escaped import in a style block")
            << QStringLiteral("<style>@\\69mport \"/dev/zero\";</style>公告") << QStringLiteral("公告");
        QTest::newRow("escape in a kept property's value")
            << QStringLiteral("<span style=\"color:\\72 ed; font-size:1\\32pt\">x</span>")
            << QStringLiteral("<span>x</span>");
        QTest::newRow("escaped property name")
            << QStringLiteral("<span style=\"co\\6cor:red\">x</span>") << QStringLiteral("<span>x</span>");

        // Everything else that loads or runs something goes, with the rest of its element's text kept.
        QTest::newRow("image") << QStringLiteral("<img src=\"/dev/zero\">图") << QStringLiteral("图");
        QTest::newRow("style sheet link")
            << QStringLiteral("<link rel=\"stylesheet\" href=\"//host/share/a.css\">x") << QStringLiteral("x");
        QTest::newRow("style block") << QStringLiteral(
            "<style>span { background: url(/etc/passwd) }</style><span>公告</span>")
                                     << QStringLiteral("<span>公告</span>");
        QTest::newRow("script") << QStringLiteral("<script>alert(1)</script>x") << QStringLiteral("x");
        QTest::newRow("src attribute") << QStringLiteral("<span src=\"/dev/zero\">x</span>")
                                       << QStringLiteral("<span>x</span>");
        QTest::newRow("background attribute")
            << QStringLiteral("<p background=\"/dev/zero\" align=\"center\">x</p>") << QStringLiteral("<p>x</p>");
        QTest::newRow("table with a background")
            << QStringLiteral("<table background=\"/etc/x\"><tr><td>格</td></tr></table>") << QStringLiteral("格");
        QTest::newRow("link to a file") << QStringLiteral("<a href=\"file:///etc/passwd\">链接</a>")
                                        << QStringLiteral("链接");
        QTest::newRow("url as a colour") << QStringLiteral("<span style=\"color:url(/x)\">x</span>")
                                         << QStringLiteral("<span>x</span>");
        QTest::newRow("expression as a colour")
            << QStringLiteral("<font color=\"expression(alert(1))\">x</font>") << QStringLiteral("<font>x</font>");
        QTest::newRow("other properties") << QStringLiteral(
            "<span style=\"color:red; background:url(/x); font-family:x; font-size:12pt !important\">"
            "x</span>") << QStringLiteral("<span style=\"color:red;\">x</span>");
        QTest::newRow("quote in a value")
            << QStringLiteral("<font color='red\" style=\"x' face=\"x\">x</font>") << QStringLiteral("<font>x</font>");
        QTest::newRow("comment") << QStringLiteral("<!-- <img src=/dev/zero> -->x") << QStringLiteral("x");
        QTest::newRow("whole page") << QStringLiteral("<html><head><title>t</title><link rel=stylesheet href=/x>"
                                                      "</head><body><b>正文</b></body></html>")
                                    << QStringLiteral("<b>正文</b>");
    }
    void safeNotice()
    {
        QFETCH(QString, tongzhi);
        QFETCH(QString, shown);
        QCOMPARE(::safeNotice(tongzhi), shown);
    }

    // Nested markup is closed as it was opened; markup nested past what the parser reads is cut short, never
    // left open.
    void nesting_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("textKept");
        QTest::newRow("two hundred levels") << 200 << true;
        QTest::newRow("a hundred thousand levels") << 100000 << false;
    }
    void nesting()
    {
        QFETCH(int, depth);
        QFETCH(bool, textKept);
        const QString shown = ::safeNotice(QStringLiteral("<b>").repeated(depth) + QStringLiteral("深"));
        if (textKept)
            QCOMPARE(shown,
                QStringLiteral("<b>").repeated(depth) + QStringLiteral("深") + QStringLiteral("</b>").repeated(depth));
        QVERIFY(shown.startsWith(QStringLiteral("<b><b>")));
        QCOMPARE(shown.count(QStringLiteral("</b>")), shown.count(QStringLiteral("<b>")));
    }
};

QTEST_GUILESS_MAIN(TestNotice)
#include "test_notice.moc"
