// text_layers: markings drawn over a text edit as its extra selections, one layer for each kind.
#include "maingui/text_layers.h"

#include <QMap>
#include <QTextCursor>
#include <QVariant>

namespace {

using Layers = QMap<QString, QList<QTextEdit::ExtraSelection>>;

// The layers live on the edit itself, so that they go with it and no page keeps a table of edits.
const char* const kLayersProperty = "lanbi_text_layers";

Layers layersOf(const QTextEdit* edit)
{
    return edit->property(kLayersProperty).value<Layers>();
}

void draw(QTextEdit* edit, const Layers& layers)
{
    QList<QTextEdit::ExtraSelection> all;
    for (const auto& selections : layers)
        all += selections;
    edit->setExtraSelections(all);
}

} // namespace

Q_DECLARE_METATYPE(Layers)

namespace text_layers {

void set(QTextEdit* edit, const QString& layer, const QList<QTextEdit::ExtraSelection>& selections)
{
    Layers layers = layersOf(edit);
    if (selections.isEmpty())
        layers.remove(layer);
    else
        layers.insert(layer, selections);
    // With no layer left the property goes too: an edit without markings holds nothing of them.
    edit->setProperty(kLayersProperty, layers.isEmpty() ? QVariant() : QVariant::fromValue(layers));
    draw(edit, layers);
}

QList<QTextEdit::ExtraSelection> get(const QTextEdit* edit, const QString& layer)
{
    return layersOf(edit).value(layer);
}

void clear(QTextEdit* edit, const QString& layer)
{
    set(edit, layer, {});
}

QTextEdit::ExtraSelection span(QTextEdit* edit, int from, int to, const QColor& background)
{
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(edit->document());
    selection.cursor.setPosition(from);
    selection.cursor.setPosition(to, QTextCursor::KeepAnchor);
    selection.format.setBackground(background);
    return selection;
}

} // namespace text_layers
