// Tests of ycd/report (原创度检测报告): the web page and the table a finished check is saved as, and their writing.
#include "maingui/ycd/report.h"

#include "support/scratch_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

const QDateTime kCheckedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5));

ycd_test::SegmentResult scored(double score, QList<ycd_test::Source> sources = {}, QStringList terms = {})
{
    ycd_test::SegmentResult result;
    result.score = score;
    result.sources = std::move(sources);
    result.terms = std::move(terms);
    return result;
}

// A report of `text` by the punctuation split whose first rows are reached with `results`.
ycd_report::Report reportOf(const QString& text, const QList<ycd_test::SegmentResult>& results)
{
    ycd_report::Report report = ycd_report::Report::start(text, std::nullopt, kCheckedAt);
    for (int i = 0; i < results.size() && i < report.rows.size(); ++i)
        report.rows[i] = { true, results.at(i) };
    report.originality = 50.0;
    return report;
}

// The CSV's lines without the byte-order mark, split at CR LF outside quotes.
QStringList csvLines(const QByteArray& bytes)
{
    QStringList lines;
    QString line;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes.mid(3));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            ++i;
            continue;
        }
        line += c;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

class TestYcdReport : public QObject
{
    Q_OBJECT

private slots:
    void bands_data()
    {
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("band");
        QTest::newRow("100%") << true << true << 1.0 << int(ycd_report::Band::High);
        QTest::newRow("70.01%") << true << true << 0.7001 << int(ycd_report::Band::High);
        QTest::newRow("70%") << true << true << 0.7 << int(ycd_report::Band::Middle);
        QTest::newRow("40.01%") << true << true << 0.4001 << int(ycd_report::Band::Middle);
        QTest::newRow("40%") << true << true << 0.4 << int(ycd_report::Band::Low);
        QTest::newRow("0%") << true << true << 0.0 << int(ycd_report::Band::Low);
        QTest::newRow("not checked") << true << false << 0.0 << int(ycd_report::Band::NotChecked);
        QTest::newRow("not reached") << false << true << 1.0 << int(ycd_report::Band::NotReached);
    }

    void bands()
    {
        QFETCH(bool, reached);
        QFETCH(bool, checked);
        QFETCH(double, score);
        QFETCH(int, band);
        const ycd_report::Row row { reached, checked ? scored(score) : ycd_test::SegmentResult::notChecked("x") };
        QCOMPARE(int(ycd_report::band(row)), band);
    }

    // Segments are the web's and the user's text: they stand in the page as text, never as markup.
    void htmlEscapesEverything()
    {
        const QString script = QStringLiteral("<script>alert(\"x\")</script>&lt");
        const ycd_test::Source hostile { QStringLiteral("<img src=x onerror=alert(1)>标题"),
            QStringLiteral("https://example.invalid/a?b=1&c=\"><script>") };
        const ycd_report::Report report = reportOf(script + QStringLiteral("，第二段"),
            { scored(0.5, { hostile, { QStringLiteral("脚本链接"), QStringLiteral("javascript:alert(1)") } },
                  { QStringLiteral("<b>词</b>") }),
                ycd_test::SegmentResult::notChecked(QStringLiteral("搜索请求失败：<tls>")) });
        const QString page = QString::fromUtf8(ycd_report::html(report));

        QVERIFY(!page.contains(QStringLiteral("<script")));
        QVERIFY(!page.contains(QStringLiteral("<img")));
        QVERIFY(!page.contains(QStringLiteral("<b>词")));
        QVERIFY(!page.contains(QStringLiteral("<tls>")));
        QVERIFY(!page.contains(QStringLiteral("javascript:")));
        QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;lt")));
        QVERIFY(page.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;标题")));
        QVERIFY(page.contains(QStringLiteral("href=\"https://example.invalid/a?b=1&amp;c=&quot;&gt;&lt;script&gt;\"")));
        // The other link stays a title without a link.
        QVERIFY(page.contains(QStringLiteral("<li>脚本链接</li>")));
    }

    // Nothing outside the file: no script, no stylesheet, image or font fetched, and a policy that forbids it.
    void htmlIsSelfContained()
    {
        const ycd_report::Report report = reportOf(QStringLiteral("甲，乙"),
            { scored(1.0, { { QStringLiteral("来源"), QStringLiteral("https://example.invalid/1") } }), scored(0.0) });
        const QString page = QString::fromUtf8(ycd_report::html(report));
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY(page.contains(QStringLiteral("content=\"default-src 'none'; style-src 'unsafe-inline'\"")));
        for (const char* fetching : { "<script", "<link", "<img", "src=", "url(", "@import" })
            QVERIFY2(!page.contains(QLatin1String(fetching)), fetching);
    }

    // What the page holds: the split settings, the date, the result, the marked text, the table and the sources.
    void htmlContents()
    {
        ycd_report::Report report
            = ycd_report::Report::start(QStringLiteral("春眠不觉晓。处处闻啼鸟！夜来风雨声"), std::nullopt, kCheckedAt);
        report.rows[0] = { true,
            scored(0.2, { { QStringLiteral("春晓 孟浩然"), QStringLiteral("https://example.invalid/chunxiao") } },
                { QStringLiteral("春眠不觉晓") }) };
        report.rows[1] = { true, ycd_test::SegmentResult::notChecked(QStringLiteral("搜索引擎要求安全验证")) };
        report.rows[1].result.cached = false;
        report.originality = 20.0;
        report.notChecked = 1;
        const QString page = QString::fromUtf8(ycd_report::html(report));

        QVERIFY(page.contains(QStringLiteral("<th>检测时间</th><td>2024-05-01 09:30:05</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>文本检测方式</th><td>符号拆分检测</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>文章原创度</th><td>20.0%</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>未能检测</th><td>1段</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>未检测</th><td>1段（检测已停止）</td>")));
        // The text whole, separators between the marked segments as they were, the one never reached unmarked.
        QVERIFY(page.contains(
            QStringLiteral("<div class=\"text\"><span class=\"low\" title=\"第1段：20.00%\">春眠不觉晓</span>。"
                           "<span class=\"unchecked\" title=\"第2段：未能检测\">处处闻啼鸟</span>！夜来风雨声</div>")));
        QVERIFY(page.contains(
            QStringLiteral("<td>1</td><td class=\"segment\">春眠不觉晓</td><td class=\"low\">20.00%</td>")));
        QVERIFY(page.contains(QStringLiteral(
            "<a href=\"https://example.invalid/chunxiao\" rel=\"noopener noreferrer\">春晓 孟浩然</a>")));
        QVERIFY(page.contains(QStringLiteral("标红词：春眠不觉晓")));
        QVERIFY(page.contains(QStringLiteral(
            "<td class=\"unchecked\">未能检测</td><td><span class=\"reason\">搜索引擎要求安全验证</span>")));
        QVERIFY(!page.contains(QStringLiteral("<td>3</td>")));

        report = ycd_report::Report::start(QStringLiteral("一二三四五"), 2, kCheckedAt);
        report.originality.reset();
        const QString bySplit = QString::fromUtf8(ycd_report::html(report));
        QVERIFY(bySplit.contains(QStringLiteral("<th>文本检测方式</th><td>字符拆分检测（每段2字）</td>")));
        QVERIFY(bySplit.contains(QStringLiteral("<th>文章原创度</th><td>未知</td>")));
        QVERIFY(bySplit.contains(QStringLiteral("<div class=\"text\">一二三四五</div>")));
    }

    // Blank segments are no segments of the report: not counted, not in its table; the text still stands whole.
    void blankSegmentsLeftOut()
    {
        ycd_report::Report report = reportOf(QStringLiteral("春眠。 。？！处处&闻。"), { scored(0.5), scored(1.0) });
        QCOMPARE(report.segments, (QStringList { QStringLiteral("春眠"), QStringLiteral("处处&闻") }));
        const QString page = QString::fromUtf8(ycd_report::html(report));
        QVERIFY(page.contains(QStringLiteral("<th>段落数</th><td>2段</td>")));
        QVERIFY(!page.contains(QStringLiteral("<th>未检测</th>")));
        QVERIFY(!page.contains(QStringLiteral("<td>3</td>")));
        QVERIFY(page.contains(
            QStringLiteral("<div class=\"text\"><span class=\"middle\" title=\"第1段：50.00%\">春眠</span>"
                           "。 。？！<span class=\"high\" title=\"第2段：100.00%\">处处&amp;闻</span>。</div>")));
        const QStringList lines = csvLines(ycd_report::csv(report));
        QCOMPARE(lines.size(), 3);
    }

    // Opens in a spreadsheet as UTF-8; one line per row, fields quoted where they must be.
    void csvTable()
    {
        // Cut by length, as a comma would cut it by punctuation.
        const QString awkward = QStringLiteral("他说：\"好,很好\"\n第二行");
        ycd_report::Report report = ycd_report::Report::start(
            QStringLiteral("普通一段") + awkward + QStringLiteral("=SUM(A1)最后\n一行未到"), 0, kCheckedAt);
        report.segments = QStringList { QStringLiteral("普通一段"), awkward, QStringLiteral("=SUM(A1)"),
            QStringLiteral("最后\n一行"), QStringLiteral("未到") };
        report.rows = QVector<ycd_report::Row>(report.segments.size()).toList();
        report.rows[0] = { true,
            scored(0.875,
                { { QStringLiteral("甲"), QString() },
                    { QStringLiteral("乙"), QStringLiteral("https://example.invalid/b") } }) };
        report.rows[1]
            = { true, scored(0.1234, { { QStringLiteral("丙"), QStringLiteral("https://example.invalid/c?x=1,2") } }) };
        report.rows[2] = { true, ycd_test::SegmentResult::notChecked(QStringLiteral("搜索引擎返回状态码403")) };
        report.rows[3] = { true, scored(0.5) };
        const QByteArray bytes = ycd_report::csv(report);

        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QTextCodec::ConverterState state;
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        QCOMPARE(state.invalidChars, 0);
        const QStringList expected = {
            QStringLiteral("序号,文本内容,段落原创度,首个来源"),
            QStringLiteral("1,普通一段,87.50%,https://example.invalid/b"),
            QStringLiteral("2,\"他说：\"\"好,很好\"\"\n第二行\",12.34%,\"https://example.invalid/c?x=1,2\""),
            // A spreadsheet would run a field that starts as a formula.
            QStringLiteral("3,'=SUM(A1),未能检测,"),
            // A line break alone is quoted too.
            QStringLiteral("4,\"最后\n一行\",50.00%,"),
        };
        QCOMPARE(csvLines(bytes), expected);
        QVERIFY(bytes.endsWith("\r\n"));
    }

    void writesTheFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("html") << int(ycd_report::Format::Html);
        QTest::newRow("csv") << int(ycd_report::Format::Csv);
    }

    // Written whole through a save file; a folder that does not exist gives the reason and no file.
    void writesTheFile()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        const ycd_report::Report report = reportOf(QStringLiteral("甲，乙"), { scored(1.0), scored(0.5) });
        const auto write = [&](const QString& path) {
            ycd_report::BackendThread writer(report, ycd_report::Format(format), path);
            QSignalSpy records(&writer, &ycd_report::BackendThread::data);
            writer.start();
            writer.wait();
            return records.value(0).value(0).toMap();
        };
        const QString path = dir.filePath(QStringLiteral("报告"));
        const QVariantMap written = write(path);
        QCOMPARE(written.value("msg").toString(), ycd_report::kWrittenMsg);
        QCOMPARE(written.value(ycd_report::kPathKey).toString(), path);
        QVERIFY(!written.contains(ycd_report::kErrorKey));
        QCOMPARE(readFile(path),
            format == int(ycd_report::Format::Html) ? ycd_report::html(report) : ycd_report::csv(report));

        const QString nowhere = dir.filePath(QStringLiteral("没有的文件夹/报告"));
        const QVariantMap failed = write(nowhere);
        QVERIFY(!failed.value(ycd_report::kErrorKey).toString().isEmpty());
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "报告" });
    }
};

QTEST_GUILESS_MAIN(TestYcdReport)
#include "test_report.moc"
