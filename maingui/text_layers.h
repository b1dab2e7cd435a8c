// text_layers: markings drawn over a text edit as its extra selections, one layer for each kind (a rewrite's
// changes, the highlighted segment, a source's shared passages), so that none of them edits the document, touches
// its undo history or its fonts, and one kind set or cleared leaves the others in place.
#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>

namespace text_layers {

// Replaces what the layer draws; the selections' cursors follow the user's edits as any cursor does.
void set(QTextEdit* edit, const QString& layer, const QList<QTextEdit::ExtraSelection>& selections);
// What the layer draws now.
QList<QTextEdit::ExtraSelection> get(const QTextEdit* edit, const QString& layer);
void clear(QTextEdit* edit, const QString& layer);

// One selection from position to position (document positions) drawn with the background colour.
QTextEdit::ExtraSelection span(QTextEdit* edit, int from, int to, const QColor& background);

} // namespace text_layers
