// page_text (网页正文): the main text of a fetched web page, decoded by its charset and freed of its markup.
#pragma once

#include <QByteArray>
#include <QString>

namespace page_text {

// An article page is far below this; a larger body is not read further, as parsing costs many times its size.
constexpr qint64 kMaxPageBytes = 2LL * 1024 * 1024;
// A page's main text is kept up to this many characters: several long articles, more than any source compared.
constexpr int kMaxTextLength = 200000;
constexpr int kMaxTitleLength = 200;

inline const QString kNotHtmlReason = QStringLiteral("不是网页（%1）");
inline const QString kBinaryReason = QStringLiteral("不是网页（二进制内容）");

// What a page holds for a reader.
struct PageText
{
    QString title; // of its <title>, white space collapsed
    QString text; // its main text, one line per paragraph
    QByteArray charset; // the charset it was read in
    bool cut = false; // the body or the text was longer than its limit and was cut there
    QString refusal; // why it is no web page; empty when it is one

    bool ok() const { return refusal.isEmpty(); }
};

// The charset of a body: the declared one (of the response, else of the page's own meta tag) unless the bytes
// plainly say otherwise, else the one the bytes fit: UTF-8, else GBK (read as GB18030, its superset).
QByteArray pageCharset(const QByteArray& body, const QByteArray& declaredCharset);

// Why a response is no web page, from its Content-Type header value and its first bytes; empty when it is one.
QString notHtmlReason(const QByteArray& contentType, const QByteArray& body);

// The title and main text of a page: scripts, styles, forms, navigation, headers, footers and asides left out,
// each paragraph, heading, list item or table row a line of its own, white space inside a line collapsed.
PageText mainText(const QByteArray& body, const QByteArray& contentType);

} // namespace page_text
