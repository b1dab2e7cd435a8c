// ycd/report (原创度检测报告): a finished check as a file to keep or hand on: a self-contained web page, or a table
// for a spreadsheet.
#include "maingui/ycd/report.h"

#include "function/text_util.h"
#include "function/whole_file.h"

#include <algorithm>

namespace ycd_report {

namespace {

constexpr double kPercent = 100.0;
// Above this a segment is marked high.
constexpr double kHighBand = 70.0;

const QString kTitle = QStringLiteral("原创度检测报告");
const QString kUnknownText = QStringLiteral("未知");
const QString kNote = QStringLiteral("结果仅供参考!");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
const QByteArray kCsvLineEnd = "\r\n";

// Class and legend of each band, in the order the legend shows them.
struct BandLook
{
    Band band;
    const char* cssClass;
    QString legend;
};
const QList<BandLook> kBands = {
    { Band::High, "high", QStringLiteral("原创度高（70%以上）") },
    { Band::Middle, "middle", QStringLiteral("原创度中（40%至70%）") },
    { Band::Low, "low", QStringLiteral("原创度低（40%及以下）") },
    { Band::NotChecked, "unchecked", QStringLiteral("未能检测") },
    { Band::NotReached, "unreached", QStringLiteral("未检测") },
};

// Inline, and a policy that lets the page load nothing at all: it is opened from a disk, perhaps on another machine.
const QString kHead = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<title>%1</title>\n<style>\n"
    "body{font-family:'Microsoft YaHei','微软雅黑','SimSun',sans-serif;font-size:14px;color:#252525;margin:24px;}\n"
    "h1{font-size:22px;}h2{font-size:17px;margin-top:28px;}\n"
    "table{border-collapse:collapse;}th,td{border:1px solid #c8c8c8;padding:4px 8px;text-align:left;"
    "vertical-align:top;}\n"
    "th{background:#f0f0f0;}.rows td.segment{white-space:pre-wrap;max-width:480px;}\n"
    ".text{white-space:pre-wrap;line-height:1.9;border:1px solid #252525;border-radius:5px;padding:10px;}\n"
    ".note{color:#aa0000;font-size:12px;}.reason,.url,.terms{color:#808080;font-size:12px;}\n"
    ".passage{margin:0 0 4px 0;white-space:pre-wrap;background:#dcecff;}\n"
    ".high{background:#e3f4e5;}.middle{background:#fff1d6;}.low{background:#fbe0e0;color:#aa0000;}\n"
    ".unchecked{background:#e8e8e8;color:#808080;}.legend span{padding:2px 6px;margin-right:8px;}\n"
    "</style>\n</head>\n<body>\n");

QString percentText(double score)
{
    return QString::asprintf("%.2f%%", score * kPercent);
}

const BandLook& lookOf(Band band)
{
    for (const BandLook& look : kBands) {
        if (look.band == band)
            return look;
    }
    return kBands.last();
}

// A segment's originality, or that it was not checked.
QString scoreText(const ycd_test::SegmentResult& result)
{
    return result.checked() ? percentText(*result.score) : ycd_test::kNotCheckedMsg;
}

QString bandSpan(const QString& segment, int number, const Row& row)
{
    const Band b = band(row);
    if (b == Band::NotReached)
        return htmlEscape(segment);
    return QStringLiteral("<span class=\"%1\" title=\"第%2段：%3\">%4</span>")
        .arg(QLatin1String(lookOf(b).cssClass), QString::number(number), htmlEscape(scoreText(row.result)),
            htmlEscape(segment));
}

// The text as it was checked, each segment marked with its band and the separators between them as they were.
QString markedText(const Report& report)
{
    QString html;
    int at = 0;
    for (int i = 0; i < report.segments.size() && i < report.positions.size(); ++i) {
        const QString& segment = report.segments.at(i);
        const int position = report.positions.at(i);
        if (position < at || report.text.mid(position, segment.size()) != segment)
            break;
        // What lies between two segments (separators, pieces of white space) stands as it was.
        html += htmlEscape(report.text.mid(at, position - at));
        html += bandSpan(segment, i + 1, report.rows.value(i));
        at = position + int(segment.size());
    }
    return html + htmlEscape(report.text.mid(at));
}

QString sourcesCell(const ycd_test::SegmentResult& result)
{
    if (!result.checked())
        return QStringLiteral("<span class=\"reason\">%1</span>").arg(htmlEscape(result.reason));
    QString html;
    if (result.sources.isEmpty()) {
        html += QStringLiteral("搜索结果中没有相关网页");
    } else {
        html += QStringLiteral("<ol>");
        for (const ycd_test::Source& source : result.sources) {
            const QString title = source.title.isEmpty() ? QStringLiteral("（无标题）") : htmlEscape(source.title);
            if (ycd_test::isWebAddress(source.url)) {
                html += QStringLiteral("<li><a href=\"%1\" rel=\"noopener noreferrer\">%2</a><br><span class=\"url\">"
                                       "%1</span></li>")
                            .arg(htmlEscape(source.url), title);
            } else {
                html += QStringLiteral("<li>%1</li>").arg(title);
            }
        }
        html += QStringLiteral("</ol>");
    }
    if (!result.terms.isEmpty())
        html += QStringLiteral("<div class=\"terms\">标红词：%1</div>")
                    .arg(htmlEscape(result.terms.join(QStringLiteral("、"))));
    return html;
}

QString rowsTable(const Report& report)
{
    QString html = QStringLiteral(
        "<table class=\"rows\">\n<tr><th>序号</th><th>文本内容</th><th>段落原创度</th><th>相似来源</th></tr>\n");
    for (int i = 0; i < report.rows.size(); ++i) {
        const Row& row = report.rows.at(i);
        if (!row.reached)
            continue;
        const Band b = band(row);
        QString score = scoreText(row.result);
        if (row.result.cached)
            score += QStringLiteral("<br><span class=\"reason\">来自缓存</span>");
        html += QStringLiteral("<tr><td>%1</td><td class=\"segment\">%2</td><td class=\"%3\">%4</td><td>%5</td></tr>\n")
                    .arg(QString::number(i + 1), htmlEscape(report.segments.value(i)),
                        QLatin1String(lookOf(b).cssClass), score, sourcesCell(row.result));
    }
    return html + QStringLiteral("</table>\n");
}

QString summary(const Report& report)
{
    const auto line = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, value);
    };
    QString html = QStringLiteral("<table class=\"summary\">\n");
    html += line(QStringLiteral("检测时间"), htmlEscape(report.checkedAt.toLocalTime().toString(kDateFormat)));
    html += line(QStringLiteral("文本检测方式"),
        report.pieceLength ? QStringLiteral("字符拆分检测（每段%1字）").arg(*report.pieceLength)
                           : QStringLiteral("符号拆分检测"));
    html += line(QStringLiteral("段落数"), QStringLiteral("%1段").arg(report.segments.size()));
    html += line(QStringLiteral("文章原创度"),
        report.originality ? QString::asprintf("%.1f%%", *report.originality) : kUnknownText);
    if (report.notChecked > 0)
        html += line(QStringLiteral("未能检测"), QStringLiteral("%1段").arg(report.notChecked));
    if (report.fromCache > 0)
        html += line(QStringLiteral("来自缓存"), QStringLiteral("%1段").arg(report.fromCache));
    const int unreached = report.segments.size() - report.reachedRows();
    if (unreached > 0)
        html += line(QStringLiteral("未检测"), QStringLiteral("%1段（检测已停止）").arg(unreached));
    html += QStringLiteral("</table>\n");
    if (report.refused)
        html += QStringLiteral("<p class=\"note\">搜索引擎连续拒绝了检测请求，检测已停止，其余段落未检测。</p>\n");
    return html + QStringLiteral("<p class=\"note\">%1</p>\n").arg(kNote);
}

// The passages a page shares with the text, as the text holds them.
QStringList sharedPassages(const QString& text, const ycd_sources::SourcePage& page)
{
    QStringList passages;
    for (const auto& [start, length] : text_overlap::utf16Ranges(text, page.overlap.runs))
        passages << text.mid(start, length);
    return passages;
}

QString sourcesSection(const Report& report)
{
    const SourceComparison& compared = *report.sources;
    QString html = QStringLiteral("<h2>来源比对</h2>\n<p>与来源重合 %1（%2字）</p>\n")
                       .arg(ycd_sources::shareText(compared.all.share), QString::number(compared.all.shared));
    if (compared.stopped)
        html += QStringLiteral("<p class=\"note\">比对已停止，部分来源网页未获取。</p>\n");
    html += QStringLiteral("<table class=\"sources\">\n<tr><th>序号</th><th>来源网页</th><th>网站</th><th>重合字数</th>"
                           "<th>占比</th><th>重合内容</th></tr>\n");
    for (int i = 0; i < compared.pages.size(); ++i) {
        const ycd_sources::SourcePage& page = compared.pages.at(i);
        const QString title = page.title.isEmpty() ? QStringLiteral("（无标题）") : htmlEscape(page.title);
        const QString link = ycd_test::isWebAddress(page.url)
            ? QStringLiteral("%2<br><span class=\"url\">%1</span>").arg(htmlEscape(page.url), title)
            : title;
        QString passages;
        for (const QString& passage : sharedPassages(report.text, page))
            passages += QStringLiteral("<p class=\"passage\">%1</p>").arg(htmlEscape(passage));
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
                    .arg(QString::number(i + 1), link, htmlEscape(page.host),
                        page.read() ? QString::number(page.overlap.shared) : QString(),
                        page.read() ? ycd_sources::shareText(page.overlap.share)
                                    : QStringLiteral("<span class=\"reason\">%1</span>").arg(htmlEscape(page.reason)),
                        passages);
    }
    return html + QStringLiteral("</table>\n");
}

QString legend()
{
    QString html = QStringLiteral("<p class=\"legend\">");
    for (const BandLook& look : kBands)
        html += QStringLiteral("<span class=\"%1\">%2</span>").arg(QLatin1String(look.cssClass), look.legend);
    return html + QStringLiteral("</p>\n");
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled. A field that a
// spreadsheet would take for a formula gets an apostrophe before it, so that opening a report runs nothing.
QByteArray csvField(const QString& value)
{
    QString field = value;
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.at(0)))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field.toUtf8();
}

QByteArray csvLine(const QStringList& fields)
{
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(fields.at(i));
    }
    return line + kCsvLineEnd;
}

} // namespace

Report Report::start(const QString& text, std::optional<int> pieceLength, const QDateTime& checkedAt)
{
    Report report;
    report.text = text;
    report.pieceLength = pieceLength;
    report.checkedAt = checkedAt;
    for (const ycd_test::Segment& segment : ycd_test::checkedSegments(text, pieceLength)) {
        report.segments.append(segment.text);
        report.positions.append(segment.position);
        report.rows.append(Row {});
    }
    return report;
}

int Report::reachedRows() const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const Row& row) { return row.reached; }));
}

Band band(const Row& row)
{
    if (!row.reached)
        return Band::NotReached;
    if (!row.result.checked())
        return Band::NotChecked;
    const double percent = *row.result.score * kPercent;
    if (percent <= kLowBand)
        return Band::Low;
    return percent <= kHighBand ? Band::Middle : Band::High;
}

QByteArray html(const Report& report)
{
    QString page = kHead.arg(kTitle);
    page += QStringLiteral("<h1>%1</h1>\n").arg(kTitle);
    page += summary(report);
    page += QStringLiteral("<h2>全文</h2>\n") + legend();
    page += QStringLiteral("<div class=\"text\">%1</div>\n").arg(markedText(report));
    page += QStringLiteral("<h2>分段结果</h2>\n") + rowsTable(report);
    if (report.sources)
        page += sourcesSection(report);
    page += QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

QByteArray csv(const Report& report)
{
    QByteArray table = kByteOrderMark;
    table += csvLine({ QStringLiteral("序号"), QStringLiteral("文本内容"), QStringLiteral("段落原创度"),
        QStringLiteral("首个来源") });
    for (int i = 0; i < report.rows.size(); ++i) {
        const Row& row = report.rows.at(i);
        if (!row.reached)
            continue;
        const ycd_test::SegmentResult& result = row.result;
        const auto linked = std::find_if(result.sources.cbegin(), result.sources.cend(),
            [](const ycd_test::Source& source) { return !source.url.isEmpty(); });
        table += csvLine({ QString::number(i + 1), report.segments.value(i), scoreText(result),
            linked == result.sources.cend() ? QString() : linked->url });
    }
    if (!report.sources)
        return table;
    table += kCsvLineEnd;
    table += csvLine({ QStringLiteral("来源网页"), QStringLiteral("网站"), QStringLiteral("重合字数"),
        QStringLiteral("占比"), QStringLiteral("链接"), QStringLiteral("重合内容") });
    for (const ycd_sources::SourcePage& page : report.sources->pages) {
        table += csvLine({ page.title, page.host, page.read() ? QString::number(page.overlap.shared) : QString(),
            page.read() ? ycd_sources::shareText(page.overlap.share) : page.reason, page.url,
            sharedPassages(report.text, page).join(QLatin1Char('\n')) });
    }
    return table;
}

BackendThread::BackendThread(Report report, Format format, QString path, QObject* parent)
    : QThread(parent)
    , report(std::move(report))
    , format(format)
    , path(std::move(path))
{ }

void BackendThread::run()
{
    const QByteArray bytes = format == Format::Html ? html(report) : csv(report);
    const QString error = writeWhole(path, bytes);
    QVariantMap record { { QStringLiteral("msg"), kWrittenMsg }, { kPathKey, path } };
    if (!error.isEmpty())
        record.insert(kErrorKey, error);
    emit data(record);
}

} // namespace ycd_report
