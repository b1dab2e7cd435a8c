// text_util: text helpers shared by the pages and workers.
#include "function/text_util.h"

#include <QTextCodec>
#include <QUrl>

int codePointLength(const QString& text)
{
    return text.toUcs4().size();
}

QByteArray percentEncode(const QString& text)
{
    // QUrl keeps exactly the unreserved characters A-Z a-z 0-9 - . _ ~ and encodes every other byte.
    return QUrl::toPercentEncoding(text);
}

QString normalizeLineEnds(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString toPlatformLineEnds(const QString& text)
{
#ifdef Q_OS_WIN
    QString result = text;
    return result.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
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

std::optional<QString> decodeStrictGbk(const QByteArray& bytes)
{
    return decodeStrict("GBK", bytes);
}

QString decodeByCharset(const QByteArray& bytes, const QByteArray& charset)
{
    QTextCodec* codec = charset.isEmpty() ? nullptr : QTextCodec::codecForName(charset);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(bytes);
}

QString htmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}
