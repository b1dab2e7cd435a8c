// ycd/report (原创度检测报告): a finished check as a file to keep or hand on: a self-contained web page, or a table
// for a spreadsheet.
#pragma once

#include "maingui/ycd/sources.h"
#include "maingui/ycd/ycd_test.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QVariantMap>

#include <optional>

namespace ycd_report {

// At or below this originality (in percent) a segment is marked low, and the page turns an overall figure red.
constexpr double kLowBand = 40.0;

// One segment's row: reached once its record came.
struct Row
{
    bool reached = false;
    ycd_test::SegmentResult result;
};

// What the pages of a check's hits share with its text, once compared (来源比对).
struct SourceComparison
{
    QList<ycd_sources::SourcePage> pages; // as the list shows them: by share, the highest first
    text_overlap::Overlap all; // of all pages together
    bool stopped = false; // the stop ended the fetching before every page was read
};

struct Report
{
    QString text; // as it was checked
    std::optional<int> pieceLength; // absent: the punctuation split
    QDateTime checkedAt;
    QStringList segments; // those the check searches, in text order
    QVector<int> positions; // where each segment starts in the text
    QList<Row> rows; // one per segment
    std::optional<double> originality; // nothing: no segment could be checked
    int notChecked = 0;
    int fromCache = 0;
    bool refused = false; // the search engine refused the check, which then stopped
    std::optional<SourceComparison> sources; // nothing: not compared

    // A report of `text` cut into the segments a check searches, with no row reached yet.
    static Report start(const QString& text, std::optional<int> pieceLength, const QDateTime& checkedAt);
    int reachedRows() const;
};

// The originality band a segment's row is marked with.
enum class Band { High, Middle, Low, NotChecked, NotReached };
Band band(const Row& row);

enum class Format { Html, Csv };

// A page that needs nothing but itself: no script, no outside resource; every text of the check escaped.
QByteArray html(const Report& report);
// UTF-8 with a byte-order mark, CR LF, fields quoted as RFC 4180 asks: one line per reached row (row, segment,
// originality or "未能检测", the link of its first hit that has one); after a comparison, an empty line and one line
// per compared page (title, host, shared characters, share or why it was not read, link, its shared passages).
QByteArray csv(const Report& report);

// Writes a report into a file, whole or not at all; its one record holds `msg` "导出报告", the `path` and, when the
// file could not be written, `error`.
class BackendThread : public QThread
{
    Q_OBJECT
public:
    BackendThread(Report report, Format format, QString path, QObject* parent = nullptr);

signals:
    void data(const QVariantMap& record);

protected:
    void run() override;

private:
    Report report;
    Format format;
    QString path;
};

inline const QString kWrittenMsg = QStringLiteral("导出报告");
inline const QString kPathKey = QStringLiteral("path");
inline const QString kErrorKey = QStringLiteral("error");

} // namespace ycd_report
