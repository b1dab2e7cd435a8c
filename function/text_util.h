// text_util: text helpers shared by the pages and workers.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Length in Unicode code points (a character outside the BMP counts 1).
int codePointLength(const QString& text);

// Every byte of the UTF-8 form outside the unreserved characters as %XX (upper-case hex).
QByteArray percentEncode(const QString& text);
// The same for a form field, with a space as "+".
QByteArray formEncode(const QString& text);

// CR LF and lone CR become LF.
QString normalizeLineEnds(const QString& text);

// LF becomes CR LF.
QString crLfLineEnds(const QString& text);
// LF becomes the platform's line end: CR LF on Windows, LF elsewhere.
QString toPlatformLineEnds(const QString& text);

// Strict UTF-8 of the whole input (a BOM stays in the text), or nothing.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);
// Strict GBK of the whole input, or nothing.
std::optional<QString> decodeStrictGbk(const QByteArray& bytes);

// Decodes bytes by a declared charset name; empty or unknown names give UTF-8.
QString decodeByCharset(const QByteArray& bytes, const QByteArray& charset);
// The same as UTF-8 bytes, for the HTML parser: stray bytes become U+FFFD; well-formed UTF-8 comes back
// unchanged (a byte-order mark included, which the parser skips).
QByteArray utf8ByCharset(const QByteArray& bytes, const QByteArray& charset);

// A paragraph-safe HTML escape of plain text.
QString htmlEscape(const QString& text);
