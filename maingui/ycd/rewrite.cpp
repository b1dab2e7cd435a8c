// ycd/rewrite (改写低分段): the sentences of a checked text that hold a low segment, and their rewrite through the
// service, one request per sentence.
#include "maingui/ycd/rewrite.h"

#include <algorithm>
#include <utility>

namespace ycd_rewrite {

namespace {

constexpr double kPercent = 100.0;

// Every one is in the BMP, so a match on a UTF-16 unit is a match on a code point.
bool endsSentence(QChar c)
{
    static const QString kEnds = QStringLiteral("。！？；!?;");
    return kEnds.contains(c);
}

// Closing quotes and brackets after the end of a sentence still belong to it, as do further ends ("？！").
bool closesSentence(QChar c)
{
    static const QString kClosers = QStringLiteral("”’」』）)】》\"'");
    return endsSentence(c) || kClosers.contains(c);
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

// The piece [from, to) without the white space at its ends; nothing when that is all it holds.
void addTrimmed(const QString& text, int from, int to, QVector<TextRun>& runs)
{
    while (from < to && text.at(from).isSpace())
        ++from;
    while (to > from && text.at(to - 1).isSpace())
        --to;
    if (to > from)
        runs.append({ from, to - from });
}

} // namespace

QVector<TextRun> sentences(const QString& text)
{
    QVector<TextRun> runs;
    int start = 0;
    int i = 0;
    const int size = text.size();
    while (i < size) {
        const QChar c = text.at(i);
        if (isLineBreak(c)) {
            addTrimmed(text, start, i, runs);
            start = ++i;
        } else if (endsSentence(c)) {
            ++i;
            while (i < size && closesSentence(text.at(i)))
                ++i;
            addTrimmed(text, start, i, runs);
            start = i;
        } else {
            ++i;
        }
    }
    addTrimmed(text, start, size, runs);
    return runs;
}

QVector<TextRun> lowSentences(const QVector<TextRun>& sentenceRuns, const QList<ScoredSpan>& segments, int threshold)
{
    QVector<TextRun> low;
    for (const TextRun& sentence : sentenceRuns) {
        const bool holdsLow = std::any_of(segments.cbegin(), segments.cend(), [&](const ScoredSpan& segment) {
            // An empty segment (two separators in a row) holds no character of any sentence.
            return segment.score && *segment.score * kPercent < threshold && segment.span.length > 0
                && segment.span.position < sentence.position + sentence.length
                && sentence.position < segment.span.position + segment.span.length;
        });
        if (holdsLow)
            low.append(sentence);
    }
    return low;
}

std::optional<QString> replacementText(const QString& content)
{
    int from = 0;
    int to = content.size();
    while (from < to && isLineBreak(content.at(from)))
        ++from;
    while (to > from && isLineBreak(content.at(to - 1)))
        --to;
    const QString text = content.mid(from, to - from);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

BackendThread::BackendThread(DataPtr session, QString aitd, QStringList sentences, QObject* parent)
    : RewriteWorker(std::move(session), std::move(aitd), parent)
    , sentenceTexts(std::move(sentences))
    , token(std::make_shared<std::atomic<bool>>(false))
{ }

void BackendThread::run()
{
    int sent = 0;
    bool stopped = false;
    for (int index = 0; index < sentenceTexts.size(); ++index) {
        if (*token) {
            stopped = true;
            break;
        }
        if (signedIn())
            ++sent;
        const QVariantMap record = rewrite(sentenceTexts.at(index));
        const int code = record.value(QStringLiteral("code")).toInt();
        const std::optional<QString> replacement = code == kAcceptedCode
            ? replacementText(record.value(QStringLiteral("content")).toString())
            : std::nullopt;
        if (replacement) {
            emit data({ { QStringLiteral("msg"), kRewrittenMsg },
                { QStringLiteral("data"), QVariantList { index, *replacement } } });
            continue;
        }
        const QString message = code == kAcceptedCode ? QStringLiteral("服务器返回的改写内容为空")
                                                      : record.value(QStringLiteral("msg")).toString();
        emit data({ { QStringLiteral("msg"), kFailedMsg },
            { QStringLiteral("data"),
                QVariantList { index, code == kAcceptedCode ? kClientFailureCode : code, message } } });
        break;
    }
    emit data({ { QStringLiteral("msg"), kDoneMsg }, { kSentKey, sent }, { kStoppedKey, stopped } });
}

} // namespace ycd_rewrite
