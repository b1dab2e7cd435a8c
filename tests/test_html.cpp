// Tests of the lenient HTML parsing that the originality check and creation mode share.
#include "function/html.h"

#include <QtTest>

#include <thread>

namespace {

// What the pages' readers take from a document: the two kinds of query they make.
QStringList readings(const QByteArray& page, const char* encoding)
{
    const HtmlDocument document = HtmlDocument::parse(page, encoding);
    if (!document.isValid())
        return { QStringLiteral("<invalid>") };
    QStringList found = document.strings("//em/text()");
    found << document.strings("//p");
    return found;
}

// The same on a thread of its own, whose parser has read nothing before.
QStringList freshReadings(const QByteArray& page, const char* encoding)
{
    QStringList found;
    std::thread reader([&] { found = readings(page, encoding); });
    reader.join();
    return found;
}

} // namespace

class TestHtml : public QObject
{
    Q_OBJECT
private slots:
    // A thread's parser is kept from page to page: nothing of one page may carry over into the next.
    void keptParserReadsLikeAFreshOne()
    {
        const QList<QByteArray> pages = {
            "<html><head><meta charset=\"gbk\"></head><body><p>\xD6\xD0<em>\xCE\xC4</em></p></body></html>",
            "<p>\xE4\xB8\xAD<em>\xE6\x96\x87</em></p>",
            "\xEF\xBB\xBF<p>bom <em>\xE5\xA4\xA9</em></p>",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
            "<body><p>caf\xE9 <em>x</em></p>",
            "<p>unclosed <em>a<b>b</em><div><p>\xFF\xFE broken",
            "",
            "<p><em>\xE4\xB8\xAD</em></p>",
        };
        // What each page reads as when no encoding is given: its meta tag or BOM decides, else Latin-1.
        const QList<QStringList> undeclared = {
            { QStringLiteral("文"), QStringLiteral("中文") },
            { QStringLiteral("文"), QStringLiteral("中文") },
            { QStringLiteral("天"), QStringLiteral("bom 天") },
            { QStringLiteral("x"), QStringLiteral("café x") },
            { QStringLiteral("a"), QStringLiteral("unclosed ab"), QStringLiteral("ÿþ broken") },
            { QStringLiteral("<invalid>") },
            { QStringLiteral("中"), QStringLiteral("中") },
        };
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(freshReadings(pages[i], nullptr), undeclared[i]);
        for (const char* encoding : { "UTF-8", static_cast<const char*>(nullptr) }) {
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < pages.size(); ++i) {
                    const QByteArray& page = pages[round == 0 ? i : pages.size() - 1 - i];
                    QCOMPARE(readings(page, encoding), freshReadings(page, encoding));
                }
            }
        }
    }

    // A page of more distinct names than a kept parser holds: the parser is made anew and still reads right.
    void manyDistinctNames()
    {
        QByteArray page = "<div>";
        for (int i = 0; i < 120000; ++i)
            page += "<x" + QByteArray::number(i) + "/>";
        page += "<p><em>\xE4\xB8\xAD</em></p></div>";
        const QStringList expected { QStringLiteral("中"), QStringLiteral("中") };
        QCOMPARE(readings(page, "UTF-8"), expected);
        QCOMPARE(readings(page, "UTF-8"), expected);
        QCOMPARE(readings("<p><em>\xE6\x96\x87</em></p>", "UTF-8"),
            (QStringList { QStringLiteral("文"), QStringLiteral("文") }));
    }

    // What the walk gives, in its order: for each block `.//em/text()` (once where blocks nest), then
    // `./div/h3/a/em/text()`.
    void blockTexts_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("texts");
        const QByteArray title = "<div><h3><a><em>t1</em>x</a></h3></div>";
        QTest::newRow("one block") << "<div id=\"b\">" + title + "<em>a</em><p><em>b</em></p></div>"
                                   << QStringList { "t1", "a", "b", "t1" };
        QTest::newRow("side by side") << "<div id=\"b\"><em>a</em></div><p><em>out</em></p><div id=\"b\">" + title
                + "</div>" << QStringList { "a", "t1", "t1" };
        QTest::newRow("nested: once, titles after") << "<div id=\"b\"><em>a</em><div id=\"b\">" + title
                + "<em>b</em></div><em>c</em></div>" << QStringList { "a", "t1", "b", "c", "t1" };
        QTest::newRow("the block an em") << QByteArray(
            "<div id=\"b\"><em id=\"b\">a<em>b</em></em></div><em id=\"b\">c</em>")
                                         << QStringList { "a", "b" };
        QTest::newRow("ids that differ") << QByteArray("<div id=\"B\"><em>a</em></div><div ID=\"b\"><em>c</em></div>")
                                         << QStringList { "c" };
        QTest::newRow("no block") << QByteArray("<p><em>a</em></p>") << QStringList();
    }

    void blockTexts()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, texts);
        const HtmlDocument document = HtmlDocument::parse(page);
        QStringList found;
        QVERIFY(document.forEachBlockText(
            { "id", "b", "em", { "div", "h3", "a", "em" } }, [&found](const QString& text) { found << text; }));
        QCOMPARE(found, texts);
    }

    // The elements at a path below every block, once each and in document order, and how many blocks there are.
    void blockElements_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<int>("blocks");
        const QByteArray hit = "<div><h3><a href=\"%1\">t%1</a></h3></div>";
        const auto hitOf = [&hit](int n) { return QByteArray(hit).replace("%1", QByteArray::number(n)); };
        QTest::newRow("one block") << "<div id=\"b\">" + hitOf(1) + "<ul><li>" + hitOf(9) + "</li></ul>" + hitOf(2)
                + "</div>" << QStringList { "t1", "t2" }
                                   << 1;
        QTest::newRow("nested: in document order, once")
            << "<div id=\"b\">" + hitOf(1) + "<div id=\"b\">" + hitOf(2) + "</div>" + hitOf(3) + "</div>"
            << QStringList { "t1", "t2", "t3" } << 2;
        QTest::newRow("outside any block") << hitOf(1) + "<div id=\"b\"></div>" << QStringList() << 1;
        QTest::newRow("not the path") << QByteArray("<div id=\"b\"><h3><a>x</a></h3><div><h3><b><a>y</a></b></h3></div>"
                                                    "<div><h4><a>z</a></h4></div></div>")
                                      << QStringList() << 1;
        QTest::newRow("no block") << hitOf(1) << QStringList() << 0;
        QTest::newRow("nothing parsed") << QByteArray() << QStringList() << 0;
    }

    void blockElements()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, elements);
        QFETCH(int, blocks);
        const HtmlDocument document = HtmlDocument::parse(page);
        QStringList found;
        const std::optional<int> count
            = document.forEachBlockElement("id", "b", { "div", "h3", "a" }, [&found](HtmlDocument::Node node) {
                  found << HtmlDocument::string(node);
                  QCOMPARE(HtmlDocument::attribute(node, "href"), HtmlDocument::string(node).mid(1));
              });
        QCOMPARE(found, elements);
        QCOMPARE(count, std::optional<int>(blocks));
    }

    // A long walk asks whether to stop, and ends at the first yes.
    void blockElementsStop()
    {
        QByteArray page = "<div id=\"b\">";
        for (int i = 0; i < 20000; ++i)
            page += "<div><h3><a>t</a></h3></div>";
        page += "</div>";
        const HtmlDocument document = HtmlDocument::parse(page);
        int found = 0;
        QCOMPARE(
            document.forEachBlockElement("id", "b", { "div", "h3", "a" }, [&found](HtmlDocument::Node) { ++found; }),
            std::optional<int>(1));
        QCOMPARE(found, 20000);
        int asked = 0;
        found = 0;
        QCOMPARE(document.forEachBlockElement(
                     "id", "b", { "div", "h3", "a" }, [&found](HtmlDocument::Node) { ++found; },
                     [&asked] { return ++asked == 2; }),
            std::nullopt);
        QCOMPARE(asked, 2);
        QVERIFY(found > 0 && found < 20000);
    }
};

QTEST_GUILESS_MAIN(TestHtml)
#include "test_html.moc"
