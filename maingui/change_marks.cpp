// change_marks: what a rewrite put into a text, marked in its document with a light background, and those marks
// taken away again; a background the user pasted in is no mark.
#include "maingui/change_marks.h"

#include <QColor>
#include <QPair>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace change_marks {

namespace {

// A reviewer's mark-up: a light background under what the rewrite put in; the property tells the page's own
// marks from any background pasted into the text.
const QColor kMarkColour(198, 239, 206);
constexpr int kMarkProperty = QTextFormat::UserProperty + 1;

// The marked fragments with their formats, gathered first: changing a format joins and splits the fragments being
// walked.
QVector<QPair<TextRun, QTextCharFormat>> markedFragments(const QTextDocument* document)
{
    QVector<QPair<TextRun, QTextCharFormat>> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(kMarkProperty))
                found.append({ { fragment.position(), fragment.length() }, fragment.charFormat() });
        }
    }
    return found;
}

} // namespace

void mark(QTextDocument* document, const QVector<TextRun>& runs)
{
    if (runs.isEmpty())
        return;
    QTextCharFormat format;
    format.setBackground(kMarkColour);
    format.setProperty(kMarkProperty, true);
    const bool undoable = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const TextRun& run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undoable);
}

QVector<TextRun> marked(const QTextDocument* document)
{
    QVector<TextRun> runs;
    for (const auto& [run, format] : markedFragments(document)) {
        // Neighbouring fragments of one mark (of different fonts, say) make one run.
        if (!runs.isEmpty() && runs.last().position + runs.last().length == run.position)
            runs.last().length += run.length;
        else
            runs.append(run);
    }
    return runs;
}

void clear(QTextDocument* document)
{
    const QVector<QPair<TextRun, QTextCharFormat>> found = markedFragments(document);
    if (found.isEmpty())
        return;
    const bool undoable = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto [run, format] : found) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        format.clearBackground();
        format.clearProperty(kMarkProperty);
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undoable);
}

} // namespace change_marks
