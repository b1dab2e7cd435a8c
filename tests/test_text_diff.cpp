// Tests of text_diff: the changed runs of a rewrite against its source, and the change ratio.
#include "function/text_diff.h"

#include <QtTest>

namespace {

// The rewrite with each changed run in brackets, e.g. "时[光]过得很快".
QString bracketed(const QString& rewrite, const TextChanges& changes)
{
    QString out;
    int at = 0;
    for (const TextRun& run : changes.changed) {
        out += rewrite.mid(at, run.position - at) + QLatin1Char('[') + rewrite.mid(run.position, run.length)
            + QLatin1Char(']');
        at = run.position + run.length;
    }
    return out + rewrite.mid(at);
}

QString fromUcs4(const QVector<uint>& points)
{
    return QString::fromUcs4(points.constData(), points.size());
}

// A source of `length` code points from a large alphabet, the same every run (a plain linear congruential
// sequence), with a Chinese comma every 20 characters as in prose.
QVector<uint> proseSource(int length)
{
    QVector<uint> points;
    quint32 state = 12345;
    for (int i = 0; i < length; ++i) {
        state = state * 1103515245U + 12345U;
        points << (i % 20 == 19 ? 0xFF0CU : 0x4E00U + (state >> 8) % 3000U);
    }
    return points;
}

// Whether the rewrite's unmarked code points, in order, are a subsequence of the source: the marks never claim a
// character common that is not.
bool unmarkedIsSubsequence(const QString& source, const QString& rewrite, const TextChanges& changes, int* count)
{
    QString unmarked;
    int at = 0;
    for (const TextRun& run : changes.changed) {
        unmarked += rewrite.mid(at, run.position - at);
        at = run.position + run.length;
    }
    unmarked += rewrite.mid(at);
    const QVector<uint> want = unmarked.toUcs4();
    const QVector<uint> from = source.toUcs4();
    *count = want.size();
    int i = 0;
    for (const uint point : from) {
        if (i < want.size() && want[i] == point)
            ++i;
    }
    return i == want.size();
}

} // namespace

class TestTextDiff : public QObject
{
    Q_OBJECT

private slots:
    void marks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<int>("common");
        QTest::newRow("insertion") << QStringLiteral("今天天气好") << QStringLiteral("今天的天气很好")
                                   << QStringLiteral("今天[的]天气[很]好") << 5;
        QTest::newRow("deletion, nothing to mark")
            << QStringLiteral("今天的天气很好") << QStringLiteral("今天天气好") << QStringLiteral("今天天气好") << 5;
        QTest::newRow("replacement") << QStringLiteral("时间过得很快") << QStringLiteral("时光过得飞快")
                                     << QStringLiteral("时[光]过得[飞]快") << 4;
        QTest::newRow("word replaced by a longer one")
            << QStringLiteral("他很高兴。") << QStringLiteral("他非常开心。") << QStringLiteral("他[非常开心]。") << 2;
        QTest::newRow("inserted outside the BMP") << QString::fromUtf8("A\xF0\x9F\x98\x80"
                                                                       "B")
                                                  << QString::fromUtf8("A\xF0\xA0\x80\x80\xF0\x9F\x98\x80"
                                                                       "B")
                                                  << QString::fromUtf8("A[\xF0\xA0\x80\x80]\xF0\x9F\x98\x80"
                                                                       "B")
                                                  << 3;
        QTest::newRow("replaced outside the BMP") << QString::fromUtf8("A\xF0\x9F\x98\x80"
                                                                       "B")
                                                  << QString::fromUtf8("A\xF0\x9F\x98\x83"
                                                                       "B")
                                                  << QString::fromUtf8("A[\xF0\x9F\x98\x83]B") << 2;
        QTest::newRow("identical") << QStringLiteral("一模一样的文字") << QStringLiteral("一模一样的文字")
                                   << QStringLiteral("一模一样的文字") << 7;
        QTest::newRow("paragraphs") << QStringLiteral("第一段\n第二段") << QStringLiteral("第一段\n第二篇")
                                    << QStringLiteral("第一段\n第二[篇]") << 6;
        QTest::newRow("empty source") << QString() << QStringLiteral("新的") << QStringLiteral("[新的]") << 0;
        QTest::newRow("empty rewrite") << QStringLiteral("旧的") << QString() << QString() << 0;
        QTest::newRow("both empty") << QString() << QString() << QString() << 0;
    }

    void marks()
    {
        QFETCH(QString, source);
        QFETCH(QString, rewrite);
        QFETCH(QString, marked);
        QFETCH(int, common);
        const TextChanges changes = diffRewrite(source, rewrite);
        QCOMPARE(bracketed(rewrite, changes), marked);
        QCOMPARE(changes.common, common);
        QCOMPARE(changes.sourceLength, source.toUcs4().size());
        QCOMPARE(changes.rewriteLength, rewrite.toUcs4().size());
    }

    // Whole texts at the page's limit, changed at known places with characters the source does not hold: the
    // common subsequence is then exactly what was kept, and the marks exactly what was put in.
    void longTexts_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("replaced");
        QTest::addColumn<int>("inserted");
        QTest::newRow("one in fifty replaced") << 50 << 1 << 1;
        QTest::newRow("a word in ten replaced by a longer one") << 10 << 2 << 3;
        QTest::newRow("half replaced") << 4 << 2 << 2;
        QTest::newRow("words left out, others put in") << 7 << 3 << 1;
    }

    void longTexts()
    {
        QFETCH(int, every);
        QFETCH(int, replaced);
        QFETCH(int, inserted);
        const QVector<uint> source = proseSource(5000);
        QVector<uint> rewrite;
        QString expected;
        int kept = 0;
        for (int i = 0; i < source.size();) {
            if (i % every == every / 2) {
                QVector<uint> put;
                for (int k = 0; k < inserted; ++k)
                    put << 0xAC00U + uint(i + k) % 100U;
                rewrite += put;
                expected += QLatin1Char('[') + fromUcs4(put) + QLatin1Char(']');
                i += replaced;
            } else {
                rewrite << source[i];
                expected += fromUcs4({ source[i] });
                ++kept;
                ++i;
            }
        }
        const QString rewritten = fromUcs4(rewrite);
        const TextChanges changes = diffRewrite(fromUcs4(source), rewritten);
        QCOMPARE(changes.common, kept);
        QCOMPARE(bracketed(rewritten, changes), expected);
    }

    // Texts that share little or nothing, or only in an order no anchor shows: whatever the diff settles on, what
    // it leaves unmarked is common to both, and the count says as much.
    void farApart_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("rewrite");
        const QString prose = fromUcs4(proseSource(5000));
        QString reversed = prose;
        std::reverse(reversed.begin(), reversed.end());
        QTest::newRow("unrelated prose") << prose << fromUcs4(proseSource(9000).mid(4000));
        QTest::newRow("reversed") << prose << reversed;
        QTest::newRow("halves swapped") << prose << prose.mid(2500) + prose.left(2500);
        QTest::newRow("no character shared") << QString(5000, QLatin1Char('a')) << QString(5000, QLatin1Char('b'));
        QTest::newRow("runs swapped") << QString(2500, QLatin1Char('a')) + QString(2500, QLatin1Char('b'))
                                      << QString(2500, QLatin1Char('b')) + QString(2500, QLatin1Char('a'));
        QTest::newRow("pairs turned") << QStringLiteral("ab").repeated(2500) << QStringLiteral("ba").repeated(2500);
    }

    void farApart()
    {
        QFETCH(QString, source);
        QFETCH(QString, rewrite);
        const TextChanges changes = diffRewrite(source, rewrite);
        int unmarked = 0;
        QVERIFY(unmarkedIsSubsequence(source, rewrite, changes, &unmarked));
        QCOMPARE(changes.common, unmarked);
        for (int i = 1; i < changes.changed.size(); ++i)
            QVERIFY(changes.changed[i].position > changes.changed[i - 1].position + changes.changed[i - 1].length);
    }

    void pairsTurnedKeepAllButOne()
    {
        // No pair occurs once in either text, so no anchor cuts them; dtl alone finds the one change quickly.
        const TextChanges changes
            = diffRewrite(QStringLiteral("ab").repeated(2500), QStringLiteral("ba").repeated(2500));
        QCOMPARE(changes.common, 4999);
        QCOMPARE(changeRatio(changes), 0);
    }

    void ratio_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<int>("percent");
        QTest::newRow("identical") << QStringLiteral("原文") << QStringLiteral("原文") << 0;
        QTest::newRow("all new") << QStringLiteral("原文") << QStringLiteral("新词") << 100;
        QTest::newRow("one of three") << QStringLiteral("甲乙丙") << QStringLiteral("甲乙丁") << 33;
        QTest::newRow("two of three") << QStringLiteral("甲乙丙") << QStringLiteral("甲丁戊") << 67;
        QTest::newRow("one of eight, half up")
            << QStringLiteral("一二三四五六七八") << QStringLiteral("一二三四五六七九") << 13;
        QTest::newRow("one of 200, half up")
            << QString(200, QLatin1Char('a')) << QString(199, QLatin1Char('a')) + QLatin1Char('b') << 1;
        QTest::newRow("one of 201, down")
            << QString(201, QLatin1Char('a')) << QString(200, QLatin1Char('a')) + QLatin1Char('b') << 0;
        QTest::newRow("only left out") << QStringLiteral("甲乙丙丁") << QStringLiteral("甲丙") << 0;
        QTest::newRow("code points, not UTF-16 units") << QString::fromUtf8("A\xF0\x9F\x98\x80")
                                                       << QString::fromUtf8("A\xF0\x9F\x98\x83"
                                                                            "B")
                                                       << 67;
        QTest::newRow("both empty") << QString() << QString() << 0;
        QTest::newRow("rewrite empty") << QStringLiteral("原文") << QString() << 100;
        QTest::newRow("source empty") << QString() << QStringLiteral("新词") << 100;
    }

    void ratio()
    {
        QFETCH(QString, source);
        QFETCH(QString, rewrite);
        QFETCH(int, percent);
        QCOMPARE(changeRatio(diffRewrite(source, rewrite)), percent);
    }
};

QTEST_GUILESS_MAIN(TestTextDiff)
#include "test_text_diff.moc"
