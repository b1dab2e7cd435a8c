// change_marks: what a rewrite put into a text, marked over its edit with a light background, and those marks taken
// away again; the marks are drawn over the text and are no part of it, so the text and its undo stay the user's.
#pragma once

#include "function/text_diff.h"

#include <QVector>

class QTextEdit;

namespace change_marks {

// Marks the runs (document positions) in place of the marks before; they follow the user's edits of the text.
void mark(QTextEdit* edit, const QVector<TextRun>& runs);
// The runs that are marked, in order.
QVector<TextRun> marked(const QTextEdit* edit);
// Takes every mark away; the other markings of the edit stay.
void clear(QTextEdit* edit);

} // namespace change_marks
