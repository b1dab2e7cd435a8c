// notice: the service's notice (`tongzhi`) made safe to show as rich text.
#pragma once

#include <QString>

// The notice as rich text that keeps its look (paragraphs, line breaks, bold, italic, coloured and sized text)
// and can never make a label open a file or fetch anything: only p, span, b, strong, i, em, br and font survive,
// with style properties color, font-weight and font-size and font's color and size, each value checked; every
// other element, attribute and property goes (script and style blocks with their content), and text is escaped.
QString safeNotice(const QString& tongzhi);
