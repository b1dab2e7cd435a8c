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

Q_DECLARE_METATYPE(ycd_report::Report)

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
        report.rows[0].result.cached = true;
        report.rows[1] = { true, ycd_test::SegmentResult::notChecked(QStringLiteral("搜索引擎要求安全验证")) };
        report.originality = 20.0;
        report.notChecked = 1;
        report.fromCache = 1;
        const QString page = QString::fromUtf8(ycd_report::html(report));

        QVERIFY(page.contains(QStringLiteral("<th>检测时间</th><td>2024-05-01 09:30:05</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>文本检测方式</th><td>符号拆分检测</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>文章原创度</th><td>20.0%</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>未能检测</th><td>1段</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>来自缓存</th><td>1段</td>")));
        QVERIFY(page.contains(QStringLiteral("<th>未检测</th><td>1段（检测已停止）</td>")));
        // The text whole, separators between the marked segments as they were, the one never reached unmarked.
        QVERIFY(page.contains(
            QStringLiteral("<div class=\"text\"><span class=\"low\" title=\"第1段：20.00%\">春眠不觉晓</span>。"
                           "<span class=\"unchecked\" title=\"第2段：未能检测\">处处闻啼鸟</span>！夜来风雨声</div>")));
        QVERIFY(page.contains(
            QStringLiteral("<td>1</td><td class=\"segment\">春眠不觉晓</td><td class=\"low\">20.00%<br><span "
                           "class=\"reason\">来自缓存</span></td>")));
        QVERIFY(page.contains(QStringLiteral(
            "<a href=\"https://example.invalid/chunxiao\" rel=\"noopener noreferrer\">春晓 孟浩然</a>")));
        QVERIFY(page.contains(QStringLiteral("标红词：春眠不觉晓")));
        // A row checked now says nothing of the cache.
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

    // After a comparison both forms list the pages, by share, with the passages each shares; none without one.
    void sourcesSection()
    {
        // 𠀀 stands outside the BMP: the passages are cut from the text by code points.
        const QString text = QStringLiteral("𠀀开头甲乙丙丁戊己庚辛，中间的话，子丑寅卯辰巳午未申酉结尾");
        ycd_report::Report report = reportOf(text, { scored(0.1) });
        QVERIFY(!ycd_report::html(report).contains("来源比对"));
        const int csvWithout = csvLines(ycd_report::csv(report)).size();

        ycd_sources::SourcePage first;
        first.url = QStringLiteral("https://example.invalid/a?x=1&y=2");
        first.title = QStringLiteral("<b>标题</b>");
        first.host = QStringLiteral("example.invalid");
        first.overlap = { { { 3, 8 }, { 17, 10 } }, 18, 18.0 / 27.0 };
        ycd_sources::SourcePage failed;
        failed.url = QStringLiteral("https://other.invalid/");
        failed.host = QStringLiteral("other.invalid");
        failed.reason = ycd_sources::kTooLargeReason;
        report.sources = ycd_report::SourceComparison { { first, failed }, first.overlap, true };

        const QString html = QString::fromUtf8(ycd_report::html(report));
        QVERIFY(html.contains(QStringLiteral("<h2>来源比对</h2>")));
        QVERIFY(html.contains(QStringLiteral("与来源重合 66.7%（18字）")));
        QVERIFY(html.contains(QStringLiteral("比对已停止")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;标题&lt;/b&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<b>标题")));
        QVERIFY(html.contains(QStringLiteral("https://example.invalid/a?x=1&amp;y=2")));
        QVERIFY(html.contains(QStringLiteral("<p class=\"passage\">甲乙丙丁戊己庚辛</p>")));
        QVERIFY(html.contains(QStringLiteral("<p class=\"passage\">子丑寅卯辰巳午未申酉</p>")));
        QVERIFY(html.contains(ycd_sources::kTooLargeReason));

        const QStringList lines = csvLines(ycd_report::csv(report));
        QCOMPARE(lines.mid(csvWithout),
            (QStringList { QString(), QStringLiteral("来源网页,网站,重合字数,占比,链接,重合内容"),
                QStringLiteral("<b>标题</b>,example.invalid,18,66.7%,https://example.invalid/a?x=1&y=2,"
                               "\"甲乙丙丁戊己庚辛\n子丑寅卯辰巳午未申酉\""),
                QStringLiteral(",other.invalid,,页面大于2 MB，未获取,https://other.invalid/,") }));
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
        const QByteArray bytes = readFile(path);
        if (format == int(ycd_report::Format::Csv)) {
            QCOMPARE(bytes,
                QByteArray("\xEF\xBB\xBF序号,文本内容,段落原创度,首个来源\r\n1,甲,100.00%,\r\n2,乙,50.00%,\r\n"));
        } else {
            QVERIFY(bytes.startsWith("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"));
            QVERIFY(bytes.contains("<tr><td>1</td><td class=\"segment\">甲</td><td class=\"high\">100.00%</td>"));
            QVERIFY(bytes.endsWith("<tr><td>2</td><td class=\"segment\">乙</td><td class=\"middle\">50.00%</td>"
                                   "<td>搜索结果中没有相关网页</td></tr>\n</table>\n</body>\n</html>\n"));
        }

        const QString nowhere = dir.filePath(QStringLiteral("没有的文件夹/报告"));
        const QVariantMap failed = write(nowhere);
        QVERIFY(!failed.value(ycd_report::kErrorKey).toString().isEmpty());
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "报告" });
    }
    // Each place where the check's text, the web's or the user's, enters the page: there it is text, never markup.
    void htmlEscapesEachPlace_data()
    {
        QTest::addColumn<ycd_report::Report>("report");
        QTest::addColumn<QString>("fragment");
        const QString h = QStringLiteral("<i>&\"x\"</i>");
        const QString e = QStringLiteral("&lt;i&gt;&amp;&quot;x&quot;&lt;/i&gt;");
        const auto source = [&](const QString& title, const QString& url) {
            return reportOf(QStringLiteral("甲"), { scored(0.5, { { title, url } }) });
        };
        QTest::newRow("a segment in the text") << reportOf(h + QStringLiteral("，乙"), { scored(0.5) })
                                               << QStringLiteral("title=\"第1段：50.00%\">") + e + "</span>，";
        QTest::newRow("a segment never reached")
            << reportOf(QStringLiteral("甲，") + h, { scored(0.5) }) << QStringLiteral("</span>，") + e + "</div>";
        ycd_report::Report between = reportOf(QStringLiteral("甲") + h + QStringLiteral("乙"), {});
        between.segments = QStringList { QStringLiteral("甲"), h.mid(1) + QStringLiteral("乙") };
        QTest::newRow("a separator between segments")
            << between << QStringLiteral("<div class=\"text\">甲&lt;") + e.mid(4) + "乙</div>";
        ycd_report::Report after = reportOf(QStringLiteral("甲") + h, { scored(0.5) });
        after.segments = QStringList { QStringLiteral("甲") };
        QTest::newRow("the text after the last segment") << after << QStringLiteral("甲</span>") + e + "</div>";
        QTest::newRow("a segment in the table")
            << reportOf(h, { scored(0.5) }) << QStringLiteral("<td class=\"segment\">") + e + "</td>";
        QTest::newRow("why a segment was not checked") << reportOf(QStringLiteral("甲"),
            { ycd_test::SegmentResult::notChecked(h) }) << QStringLiteral("<span class=\"reason\">") + e + "</span>";
        QTest::newRow("a source's title") << source(h, QStringLiteral("https://example.invalid/"))
                                          << QStringLiteral("rel=\"noopener noreferrer\">") + e + "</a>";
        QTest::newRow("a title without a link") << source(h, QString()) << QStringLiteral("<li>") + e + "</li>";
        QTest::newRow("a source's address")
            << source(QStringLiteral("标题"), QStringLiteral("https://example.invalid/?q=") + h)
            << QStringLiteral("<a href=\"https://example.invalid/?q=%1\" rel=\"noopener noreferrer\">标题</a><br><span "
                              "class=\"url\">https://example.invalid/?q=%1</span>")
                   .arg(e);
        QTest::newRow("a highlighted term")
            << reportOf(QStringLiteral("甲"), { scored(0.5, {}, { h, QStringLiteral("词") }) })
            << QStringLiteral("标红词：") + e + "、词</div>";
    }
    void htmlEscapesEachPlace()
    {
        QFETCH(ycd_report::Report, report);
        QFETCH(QString, fragment);
        const QString page = QString::fromUtf8(ycd_report::html(report));
        QVERIFY2(page.contains(fragment), qPrintable(page));
        QVERIFY(!page.contains(QStringLiteral("<i>")));
    }

    // Each rule of the table's quoting (RFC 4180) and of its guard against formulas, on a segment of its own.
    void csvQuotesAndGuards_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << QStringLiteral("普通 一段") << QStringLiteral("普通 一段");
        QTest::newRow("a comma") << QStringLiteral("甲,乙") << QStringLiteral("\"甲,乙\"");
        QTest::newRow("a quote, doubled") << QStringLiteral("甲\"乙") << QStringLiteral("\"甲\"\"乙\"");
        QTest::newRow("a line feed") << QStringLiteral("甲\n乙") << QStringLiteral("\"甲\n乙\"");
        QTest::newRow("a carriage return") << QStringLiteral("甲\r乙") << QStringLiteral("\"甲\r乙\"");
        QTest::newRow("=") << QStringLiteral("=1+1") << QStringLiteral("'=1+1");
        QTest::newRow("+") << QStringLiteral("+1") << QStringLiteral("'+1");
        QTest::newRow("-") << QStringLiteral("-1") << QStringLiteral("'-1");
        QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
        QTest::newRow("a tab first") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
        QTest::newRow("a carriage return first") << QStringLiteral("\r=1") << QStringLiteral("\"'\r=1\"");
        QTest::newRow("guarded and quoted") << QStringLiteral("=A1,\"B\"") << QStringLiteral("\"'=A1,\"\"B\"\"\"");
        QTest::newRow("a formula sign later") << QStringLiteral("甲=乙") << QStringLiteral("甲=乙");
        QTest::newRow("empty") << QString() << QString();
    }
    void csvQuotesAndGuards()
    {
        QFETCH(QString, segment);
        QFETCH(QString, field);
        ycd_report::Report report = reportOf(QStringLiteral("甲"), { scored(0.5) });
        report.segments = QStringList { segment };
        const QByteArray bytes = ycd_report::csv(report);
        QCOMPARE(bytes.mid(bytes.indexOf("\r\n") + 2), (QStringLiteral("1,") + field + ",50.00%,\r\n").toUtf8());
    }
    // The summary says what the check could not do, each only when there is something to say.
    void summaryLines_data()
    {
        QTest::addColumn<int>("reached"); // of the two segments
        QTest::addColumn<int>("notChecked");
        QTest::addColumn<int>("fromCache");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("said"); // of the lines below
        QTest::newRow("nothing to say") << 2 << 0 << 0 << false << QStringList {};
        QTest::newRow("one not checked") << 2 << 1 << 0 << false << QStringList { "<th>未能检测</th><td>1段</td>" };
        QTest::newRow("one from the cache") << 2 << 0 << 1 << false << QStringList { "<th>来自缓存</th><td>1段</td>" };
        QTest::newRow("stopped after one")
            << 1 << 0 << 0 << false << QStringList { "<th>未检测</th><td>1段（检测已停止）</td>" };
        QTest::newRow("refused after one")
            << 1 << 0 << 0 << true
            << QStringList { "<th>未检测</th><td>1段（检测已停止）</td>",
                   "<p class=\"note\">搜索引擎连续拒绝了检测请求，检测已停止，其余段落未检测。</p>" };
    }
    void summaryLines()
    {
        QFETCH(int, reached);
        QFETCH(int, notChecked);
        QFETCH(int, fromCache);
        QFETCH(bool, refused);
        QFETCH(QStringList, said);
        QList<ycd_test::SegmentResult> results { scored(1.0), scored(0.5) };
        ycd_report::Report report = reportOf(QStringLiteral("甲，乙"), results.mid(0, reached));
        report.notChecked = notChecked;
        report.fromCache = fromCache;
        report.refused = refused;
        const QString page = QString::fromUtf8(ycd_report::html(report));
        for (const QString& line : { QStringLiteral("<th>未能检测</th>"), QStringLiteral("<th>来自缓存</th>"),
                 QStringLiteral("<th>未检测</th>"), QStringLiteral("搜索引擎连续拒绝") }) {
            const QStringList saying = said.filter(line);
            QCOMPARE(page.contains(line), !saying.isEmpty());
            if (!saying.isEmpty())
                QVERIFY2(page.contains(saying.first()), qPrintable(saying.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestYcdReport)
#include "test_report.moc"
