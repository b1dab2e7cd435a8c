// text_util: text helpers shared by the pages and workers.
#include "function/text_util.h"

#include <QTextCodec>

#include <cstring>

int codePointLength(const QString& text)
{
    return text.toUcs4().size();
}

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// A direct encoder: a batch posts thousands of texts, and QUrl's general one costs several times as much.
QByteArray encodePercent(const QString& text, bool spaceAsPlus)
{
    static const char kHex[] = "0123456789ABCDEF";
    constexpr int kEncodedBytes = 3;
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded(utf8.size() * kEncodedBytes, Qt::Uninitialized);
    char* out = encoded.data();
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c)) {
            *out++ = char(c);
        } else if (spaceAsPlus && c == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        }
    }
    encoded.truncate(int(out - encoded.constData()));
    return encoded;
}

} // namespace

QByteArray percentEncode(const QString& text)
{
    return encodePercent(text, false);
}

QByteArray formEncode(const QString& text)
{
    return encodePercent(text, true);
}

QString normalizeLineEnds(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString crLfLineEnds(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

QString toPlatformLineEnds(const QString& text)
{
#ifdef Q_OS_WIN
    return crLfLineEnds(text);
#else
    return text;
#endif
}

namespace {

std::optional<QString> decodeStrict(const char* codecName, const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec)
        return std::nullopt;
    // IgnoreHeader keeps a byte-order mark as part of the text.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes)
{
    return decodeStrict("UTF-8", bytes);
}

namespace {

// GBK's structure: ASCII bytes alone, else a lead byte 0x81-0xFE and a trail byte 0x40-0xFE
// without 0x7F. The codec alone is too lenient: it maps stray bytes such as 0x80 and 0xFF.
bool isGbkStructure(const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

bool hasPrivateUse(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_PrivateUse)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> decodeStrictGbk(const QByteArray& bytes)
{
    if (!isGbkStructure(bytes))
        return std::nullopt;
    // User-defined areas decode to private-use characters: no real GBK text holds them.
    const std::optional<QString> text = decodeStrict("GBK", bytes);
    if (!text || text->contains(QChar::ReplacementCharacter) || hasPrivateUse(*text))
        return std::nullopt;
    return text;
}

namespace {

constexpr int kUtf8Mib = 106;

QTextCodec* codecForCharset(const QByteArray& charset)
{
    QTextCodec* codec = charset.isEmpty() ? nullptr : QTextCodec::codecForName(charset);
    return codec ? codec : QTextCodec::codecForMib(kUtf8Mib);
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(const QByteArray& bytes)
{
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, the bulk of a page, eight bytes at a time.
        while (end - p >= qint64(sizeof(quint64))) {
            quint64 word = 0;
            std::memcpy(&word, p, sizeof word);
            if (word & kHighBits)
                break;
            p += sizeof word;
        }
        if (p == end)
            break;
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2
            : lead >= 0xE0 && lead <= 0xEF              ? 3
            : lead >= 0xF0 && lead <= 0xF4              ? 4
                                                        : 0;
        if (length == 0 || end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        const unsigned second = p[1];
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
            || (lead == 0xF4 && second > 0x8F))
            return false;
        p += length;
    }
    return true;
}

} // namespace

QString decodeByCharset(const QByteArray& bytes, const QByteArray& charset)
{
    return codecForCharset(charset)->toUnicode(bytes);
}

QByteArray utf8ByCharset(const QByteArray& bytes, const QByteArray& charset)
{
    // Decoding and encoding again would give the same bytes: a page's worth of copies saved.
    if (codecForCharset(charset)->mibEnum() == kUtf8Mib && isWellFormedUtf8(bytes))
        return bytes;
    return decodeByCharset(bytes, charset).toUtf8();
}

QString htmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}
