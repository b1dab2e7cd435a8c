// change_marks: what a rewrite put into a text, marked over its edit with a light background, and those marks taken
// away again.
#include "maingui/change_marks.h"

#include "maingui/text_layers.h"

#include <QColor>
#include <QTextEdit>

namespace change_marks {

namespace {

// A reviewer's mark-up: a light background under what the rewrite put in.
const QColor kMarkColour(198, 239, 206);
// The rewrite's changes, a layer of their own over the edit, apart from the other markings.
const QString kLayer = QStringLiteral("changes");

} // namespace

void mark(QTextEdit* edit, const QVector<TextRun>& runs)
{
    QList<QTextEdit::ExtraSelection> selections;
    for (const TextRun& run : runs) {
        if (run.length > 0)
            selections << text_layers::span(edit, run.position, run.position + run.length, kMarkColour);
    }
    text_layers::set(edit, kLayer, selections);
}

QVector<TextRun> marked(const QTextEdit* edit)
{
    QVector<TextRun> runs;
    for (const QTextEdit::ExtraSelection& selection : text_layers::get(edit, kLayer)) {
        const int from = selection.cursor.selectionStart();
        const int length = selection.cursor.selectionEnd() - from;
        // A marked run the user has deleted is no mark, and marks the user's edits brought together make one.
        if (length == 0)
            continue;
        if (!runs.isEmpty() && runs.last().position + runs.last().length == from)
            runs.last().length += length;
        else
            runs.append({ from, length });
    }
    return runs;
}

void clear(QTextEdit* edit)
{
    text_layers::clear(edit, kLayer);
}

} // namespace change_marks
