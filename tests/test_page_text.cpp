// Tests of page_text (网页正文): a page's charset, its main text without markup and chrome, and what is no page.
#include "function/page_text.h"

#include <QTextCodec>
#include <QtTest>

namespace {

QByteArray gbk(const QString& text)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

QByteArray page(const QByteArray& head, const QByteArray& body)
{
    return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

} // namespace

class TestPageText : public QObject
{
    Q_OBJECT

private slots:
    void charsetDecided_data();
    void charsetDecided();
    void mainTextWithoutChrome();
    void articleWinsWhenItHoldsTheText();
    void notHtmlRefused_data();
    void notHtmlRefused();
    void deepNestingEndsWell();
    void hugePageCut();
};

void TestPageText::charsetDecided_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("charset");

    const QString words = QStringLiteral("中文网页的正文内容");
    QTest::newRow("declared UTF-8") << page("", "<p>" + words.toUtf8() + "</p>")
                                    << QByteArray("text/html; charset=UTF-8") << QByteArray("utf-8");
    QTest::newRow("GBK by its meta tag") << page("<meta charset=\"gbk\">", "<p>" + gbk(words) + "</p>")
                                         << QByteArray("text/html") << QByteArray("gb18030");
    QTest::newRow("GB2312 by http-equiv")
        << page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "<p>" + gbk(words) + "</p>")
        << QByteArray("text/html") << QByteArray("gb18030");
    QTest::newRow("GBK undeclared, detected")
        << page("", "<p>" + gbk(words) + "</p>") << QByteArray("text/html") << QByteArray("gb18030");
    QTest::newRow("header lies UTF-8 over GBK")
        << page("", "<p>" + gbk(words) + "</p>") << QByteArray("text/html; charset=utf-8") << QByteArray("gb18030");
    QTest::newRow("meta lies GBK over UTF-8") << page("<meta charset=\"gbk\">", "<p>" + words.toUtf8() + "</p>")
                                              << QByteArray("text/html") << QByteArray("utf-8");
    QTest::newRow("header lies Latin-1 over UTF-8")
        << page("", "<p>" + words.toUtf8() + "</p>") << QByteArray("text/html; charset=iso-8859-1")
        << QByteArray("utf-8");
    QTest::newRow("unknown charset name") << page("", "<p>" + words.toUtf8() + "</p>")
                                          << QByteArray("text/html; charset=x-no-such") << QByteArray("utf-8");
}

void TestPageText::charsetDecided()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, charset);
    const page_text::PageText text = page_text::mainText(body, contentType);
    QVERIFY(text.ok());
    QCOMPARE(text.charset, charset);
    QCOMPARE(text.text, QStringLiteral("中文网页的正文内容\n"));
}

void TestPageText::mainTextWithoutChrome()
{
    const QByteArray body = page("<title>  标题\n 一 </title><style>p { color: red }</style>",
        "<header>站点名称</header><nav><a href=\"/\">首页</a></nav>"
        "<div class=\"content\"><h1>文章标题</h1><p>第一段  文字，\n有换行。</p>"
        "<p>第二段<b>加粗</b>文字<br>换行后</p><script>var x = '脚本';</script>"
        "<ul><li>列表一</li><li>列表二</li></ul><form><input value=\"表单\"><button>提交</button></form></div>"
        "<div role=\"navigation\">导航栏</div><div hidden>隐藏</div><aside>侧栏</aside><footer>版权所有</footer>"
        "<noscript>请开启脚本</noscript>");
    const page_text::PageText text = page_text::mainText(body, "text/html; charset=utf-8");
    QCOMPARE(text.title, QStringLiteral("标题 一"));
    QCOMPARE(text.text, QStringLiteral("文章标题\n第一段 文字， 有换行。\n第二段加粗文字\n换行后\n列表一\n列表二\n"));
    QVERIFY(!text.cut);
}

void TestPageText::articleWinsWhenItHoldsTheText()
{
    const QByteArray withArticle
        = page("", "<div>推荐阅读 其他文章</div><article><p>这是文章的正文，比旁边的推荐长得多得多。</p></article>");
    QCOMPARE(page_text::mainText(withArticle, "text/html").text,
        QStringLiteral("这是文章的正文，比旁边的推荐长得多得多。\n"));
    // An <article> holding a small part of the page is a teaser: the page's whole text is read.
    const QByteArray teaser = page("",
        "<p>很长的正文第一段，这里有许多许多的文字内容。</p><p>正文第二段也有许多的文字。</p>"
        "<article>短预告</article>");
    QCOMPARE(page_text::mainText(teaser, "text/html").text,
        QStringLiteral("很长的正文第一段，这里有许多许多的文字内容。\n正文第二段也有许多的文字。\n短预告\n"));
}

void TestPageText::notHtmlRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("reason");

    QTest::newRow("image") << QByteArray("\x89PNG\r\n\x1a\n", 8) << QByteArray("image/png")
                           << QStringLiteral("不是网页（image/png）");
    QTest::newRow("image said to be nothing")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QByteArray() << QStringLiteral("不是网页（二进制内容）");
    QTest::newRow("pdf") << QByteArray("%PDF-1.4 ...") << QByteArray("application/pdf")
                         << QStringLiteral("不是网页（application/pdf）");
    QTest::newRow("binary said to be html")
        << QByteArray("<html>\0\0\0", 9) << QByteArray("text/html") << QStringLiteral("不是网页（二进制内容）");
    QTest::newRow("json") << QByteArray("{\"a\": 1}") << QByteArray("application/json")
                          << QStringLiteral("不是网页（application/json）");
    QTest::newRow("untyped text") << QByteArray("just words") << QByteArray() << QStringLiteral("不是网页（未知类型）");
    QTest::newRow("untyped html") << page("", "<p>正文</p>") << QByteArray() << QString();
    QTest::newRow("html as text/plain") << page("", "<p>正文</p>") << QByteArray("text/plain") << QString();
}

void TestPageText::notHtmlRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, reason);
    const page_text::PageText text = page_text::mainText(body, contentType);
    QCOMPARE(text.refusal, reason);
    if (!reason.isEmpty())
        QVERIFY(text.text.isEmpty());
}

void TestPageText::deepNestingEndsWell()
{
    constexpr int kDepth = 100000;
    const QByteArray deep = page("",
        "<p>开头的段落</p>" + QByteArray("<div>").repeated(kDepth) + "深处" + QByteArray("</div>").repeated(kDepth)
            + "<p>结尾</p>");
    const page_text::PageText text = page_text::mainText(deep, "text/html; charset=utf-8");
    QVERIFY(text.ok());
    QVERIFY(text.text.startsWith(QStringLiteral("开头的段落\n")));
    const QByteArray inline_ = page("", QByteArray("<b>").repeated(kDepth) + "粗体");
    QVERIFY(page_text::mainText(inline_, "text/html").ok());
}

void TestPageText::hugePageCut()
{
    // Three megabytes of one paragraph: the body is read to its limit, the text kept to its own.
    const QByteArray huge = page("", "<p>" + QByteArray("字").repeated(int(3 * 1024 * 1024 / 3)) + "</p>");
    const page_text::PageText text = page_text::mainText(huge, "text/html; charset=utf-8");
    QVERIFY(text.ok());
    QVERIFY(text.cut);
    QVERIFY(text.text.size() <= page_text::kMaxTextLength + 1);
    QVERIFY(text.text.size() >= page_text::kMaxTextLength / 2);
}

QTEST_GUILESS_MAIN(TestPageText)
#include "test_page_text.moc"
