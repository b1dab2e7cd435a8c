// Tests of text_overlap (文本重合): shared runs of at least eight characters, found through folding and mapped back
// to the text as given.
#include "function/text_overlap.h"

#include <QtTest>

using text_overlap::CheckedText;
using text_overlap::Overlap;
using text_overlap::Run;

Q_DECLARE_METATYPE(QList<Run>)

namespace {

QString runText(const QString& text, const Run& run)
{
    const QVector<uint> codePoints = text.toUcs4();
    return QString::fromUcs4(codePoints.constData() + run.start, run.length);
}

} // namespace

class TestTextOverlap : public QObject
{
    Q_OBJECT

private slots:
    void runsAgainstOnePage_data();
    void runsAgainstOnePage();
    void shareCountsFoldedCharactersOnly();
    void pagesTogetherCountASharedRunOnce();
    void runsOutsideTheBmpMapBack();
    void utf16RangesCoverTheRuns();
    void repetitiveTextStaysExact();
};

void TestTextOverlap::runsAgainstOnePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<Run>>("runs");
    QTest::addColumn<int>("shared");

    // 今天的天气非常好适合出门散步 is copied whole into the page, between words of its own.
    QTest::newRow("copied sentence, exact span")
        << QStringLiteral("我想说：今天的天气非常好适合出门散步。然后回家")
        << QStringLiteral("网页开头今天的天气非常好适合出门散步网页结尾") << QList<Run> { { 4, 14 } } << 14;
    QTest::newRow("full-width digits, letters and punctuation folded")
        << QStringLiteral("价格为１２３４５６元，ＡＢＣ型号") << QStringLiteral("价格为123456元,abc型号")
        << QList<Run> { { 0, 16 } } << 15;
    QTest::newRow("white space folded") << QStringLiteral("春 眠 不 觉 晓 处 处 闻 啼 鸟")
                                        << QStringLiteral("春眠不觉晓\n处处闻啼鸟") << QList<Run> { { 0, 19 } } << 10;
    QTest::newRow("seven characters are not a run")
        << QStringLiteral("甲乙丙丁戊己庚，另外的话") << QStringLiteral("甲乙丙丁戊己庚辛") << QList<Run> {} << 0;
    QTest::newRow("eight characters are") << QStringLiteral("甲乙丙丁戊己庚辛，另外的话")
                                          << QStringLiteral("前甲乙丙丁戊己庚辛后") << QList<Run> { { 0, 8 } } << 8;
    QTest::newRow("two runs apart") << QStringLiteral("一二三四五六七八XX九十百千万亿兆京")
                                    << QStringLiteral("九十百千万亿兆京和一二三四五六七八")
                                    << QList<Run> { { 0, 8 }, { 10, 8 } } << 16;
    QTest::newRow("nothing shared") << QStringLiteral("完全不同的一段文字内容在这里")
                                    << QStringLiteral("另外一个网页说的是别的事情") << QList<Run> {} << 0;
    QTest::newRow("empty page") << QStringLiteral("完全不同的一段文字内容在这里") << QString() << QList<Run> {} << 0;
    QTest::newRow("empty text") << QString() << QStringLiteral("完全不同的一段文字内容在这里") << QList<Run> {} << 0;
}

void TestTextOverlap::runsAgainstOnePage()
{
    QFETCH(QString, text);
    QFETCH(QString, page);
    QFETCH(QList<Run>, runs);
    QFETCH(int, shared);
    const Overlap overlap = CheckedText(text).against(page);
    QCOMPARE(overlap.runs, runs);
    QCOMPARE(overlap.shared, shared);
}

void TestTextOverlap::shareCountsFoldedCharactersOnly()
{
    // 20 counted characters (the comma and the full stop are not), 10 of them shared.
    const QString text = QStringLiteral("一二三四五六七八九十，子丑寅卯辰巳午未申酉。");
    const CheckedText checked(text);
    QCOMPARE(checked.counted(), 20);
    const Overlap overlap = checked.against(QStringLiteral("页面一二三四五六七八九十页面"));
    QCOMPARE(overlap.shared, 10);
    QCOMPARE(overlap.share, 0.5);
    QCOMPARE(runText(text, overlap.runs.value(0)), QStringLiteral("一二三四五六七八九十"));
    // The whole text copied covers all of it.
    QCOMPARE(checked.against(text).share, 1.0);
}

void TestTextOverlap::pagesTogetherCountASharedRunOnce()
{
    const QString text = QStringLiteral("一二三四五六七八九十子丑寅卯辰巳午未申酉甲乙丙丁戊己庚辛壬癸");
    const CheckedText checked(text);
    // Both pages hold the first twelve characters; the second also the last ten.
    const Overlap first = checked.against(QStringLiteral("一二三四五六七八九十子丑"));
    const Overlap second = checked.against(QStringLiteral("一二三四五六七八九十子丑，甲乙丙丁戊己庚辛壬癸"));
    QCOMPARE(first.shared, 12);
    QCOMPARE(second.shared, 22);
    const Overlap all = checked.unite({ first, second });
    QCOMPARE(all.shared, 22);
    QCOMPARE(all.runs, (QList<Run> { { 0, 12 }, { 20, 10 } }));
    QCOMPARE(all.share, 22.0 / 30.0);
    // Runs that meet become one.
    const Overlap third = checked.against(QStringLiteral("七八九十子丑寅卯辰巳午未申酉甲乙"));
    QCOMPARE(checked.unite({ first, third, second }).runs, (QList<Run> { { 0, 30 } }));
    QCOMPARE(checked.unite({}).shared, 0);
}

void TestTextOverlap::runsOutsideTheBmpMapBack()
{
    // 𠀀 (U+20000) and 😀 (U+1F600) take two UTF-16 units each but are one character.
    const QString text = QStringLiteral("开头😀😀中间𠀀甲乙丙丁戊己庚𠀀结尾");
    const Overlap overlap = CheckedText(text).against(QStringLiteral("别处𠀀甲乙丙丁戊己庚𠀀别处"));
    QCOMPARE(overlap.runs, (QList<Run> { { 6, 9 } }));
    QCOMPARE(runText(text, overlap.runs.first()), QStringLiteral("𠀀甲乙丙丁戊己庚𠀀"));
    QCOMPARE(overlap.shared, 9);
}

void TestTextOverlap::utf16RangesCoverTheRuns()
{
    const QString text = QStringLiteral("开头😀😀中间𠀀甲乙丙丁戊己庚𠀀结尾");
    const QList<QPair<int, int>> ranges = text_overlap::utf16Ranges(text, { { 6, 9 } });
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(text.mid(ranges[0].first, ranges[0].second), QStringLiteral("𠀀甲乙丙丁戊己庚𠀀"));
    // A run past the end (a text edited since) is cut at the end.
    QCOMPARE(text_overlap::utf16Ranges(QStringLiteral("短文"), { { 1, 9 } }), (QList<QPair<int, int>> { { 1, 1 } }));
}

void TestTextOverlap::repetitiveTextStaysExact()
{
    // Every window of the text is the same; a page that holds it once covers exactly its own length.
    const QString text = QString(QStringLiteral("哈")).repeated(500);
    const Overlap overlap = CheckedText(text).against(QString(QStringLiteral("哈")).repeated(8));
    QCOMPARE(overlap.shared, 500);
    QCOMPARE(CheckedText(text).against(QString(QStringLiteral("哈")).repeated(7)).shared, 0);
    // Windows of equal hash but other characters: a window differing in its last character matches nothing.
    QCOMPARE(CheckedText(QStringLiteral("甲乙丙丁戊己庚辛")).against(QStringLiteral("甲乙丙丁戊己庚壬")).shared, 0);
}

QTEST_GUILESS_MAIN(TestTextOverlap)
#include "test_text_overlap.moc"
