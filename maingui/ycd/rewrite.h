// ycd/rewrite (改写低分段): the sentences of a checked text that hold a low segment, and their rewrite through the
// service, one request per sentence.
#pragma once

#include "function/text_diff.h"
#include "maingui/rewrite_worker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <memory>
#include <optional>

namespace ycd_rewrite {

// A rewrite's own token: set to stop it before its next sentence (the stop button, or the window closing).
using StopToken = std::shared_ptr<std::atomic<bool>>;

// The records of a rewrite. A sentence rewritten: `data` [index, new text]. A sentence the service did not rewrite,
// which ends the rewrite: `data` [index, code, message] (kClientFailureCode when no usable reply came). The last
// record: how many requests were sent, and whether the stop ended it early.
inline const QString kRewrittenMsg = QStringLiteral("改写");
inline const QString kFailedMsg = QStringLiteral("改写失败");
inline const QString kDoneMsg = QStringLiteral("完成");
inline const QString kSentKey = QStringLiteral("sent");
inline const QString kStoppedKey = QStringLiteral("stopped");

// The sentences of a text: cut after each of "。！？；!?;" and at line breaks, which belong to no sentence. Pieces
// of nothing but white space are no sentences. Positions and lengths in UTF-16 units, as a text document counts.
QVector<TextRun> sentences(const QString& text);

// A segment of the last check: its place in the checked text, and its score when it was checked.
struct ScoredSpan
{
    TextRun span;
    std::optional<double> score; // nothing: not checked, or not reached
};

// The sentences (of `sentenceRuns`) that overlap a checked segment scoring below `threshold` percent, in text order.
QVector<TextRun> lowSentences(const QVector<TextRun>& sentenceRuns, const QList<ScoredSpan>& segments, int threshold);

// What a rewrite of one sentence may put in its place: the service's text without the line breaks at its ends,
// which would cut the text anew; nothing when that leaves no text at all, as the sentence would then be lost.
std::optional<QString> replacementText(const QString& content);

class BackendThread : public RewriteWorker
{
    Q_OBJECT
public:
    // Each sentence is sent once, in order, through the channel `aitd`.
    BackendThread(DataPtr session, QString aitd, QStringList sentences, QObject* parent = nullptr);

    StopToken stopToken() const { return token; }

protected:
    void run() override;

private:
    QStringList sentenceTexts;
    StopToken token;
};

} // namespace ycd_rewrite
