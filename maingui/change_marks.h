// change_marks: what a rewrite put into a text, marked in its document with a light background, and those marks
// taken away again; a background the user pasted in is no mark.
#pragma once

#include "function/text_diff.h"

#include <QVector>

class QTextDocument;

namespace change_marks {

// Marks the runs (document positions); the marking is no edit of the user's to undo.
void mark(QTextDocument* document, const QVector<TextRun>& runs);
// The runs that are marked, in order.
QVector<TextRun> marked(const QTextDocument* document);
// Takes every mark away, leaving the rest of each format as it was.
void clear(QTextDocument* document);

} // namespace change_marks
