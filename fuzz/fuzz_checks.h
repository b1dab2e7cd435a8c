// fuzz_checks: the invariants of the parsers of outside input, shared by the fuzz targets and their fixture test.
#pragma once

#include "function/get_data.h"
#include "function/page_text.h"
#include "maingui/czms/czms.h"
#include "maingui/piliang/piliang.h"
#include "maingui/ycd/ycd_test.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace fuzz_checks {

// Each check runs one input through the functions under test and says what is wrong, or returns an empty string.
using Check = QString (*)(const QByteArray& input);

constexpr int kSuccessCode = 200;

// An input is cut at its first line feed into a short head (a segment, a charset) and a body (a page).
inline std::pair<QByteArray, QByteArray> splitFirstLine(const QByteArray& input)
{
    const int end = input.indexOf('\n');
    if (end < 0)
        return { input, QByteArray() };
    return { input.left(end), input.mid(end + 1) };
}

// UTF-8 as the standard defines it (shortest form, no surrogates, at most U+10FFFF), written apart from Qt's
// decoder so that the two can be held against each other.
inline bool isStrictUtf8(const QByteArray& bytes)
{
    constexpr uint kContinuationMask = 0xC0;
    constexpr uint kContinuationTag = 0x80;
    constexpr uint kPayloadBits = 6;
    constexpr uint kPayloadMask = 0x3F;
    constexpr uint kSurrogateFirst = 0xD800;
    constexpr uint kSurrogateLast = 0xDFFF;
    constexpr uint kMaxCodePoint = 0x10FFFF;
    struct Lead
    {
        uint first, last, valueMask;
        int trailing;
        uint smallest;
    };
    constexpr Lead kLeads[] = {
        { 0x00, 0x7F, 0x7F, 0, 0x0 },
        { 0xC2, 0xDF, 0x1F, 1, 0x80 },
        { 0xE0, 0xEF, 0x0F, 2, 0x800 },
        { 0xF0, 0xF4, 0x07, 3, 0x10000 },
    };
    int i = 0;
    while (i < bytes.size()) {
        const uint byte = uchar(bytes.at(i));
        const Lead* lead = nullptr;
        for (const Lead& candidate : kLeads) {
            if (byte >= candidate.first && byte <= candidate.last)
                lead = &candidate;
        }
        if (!lead || bytes.size() - i <= lead->trailing)
            return false;
        uint codePoint = byte & lead->valueMask;
        for (int k = 1; k <= lead->trailing; ++k) {
            const uint trail = uchar(bytes.at(i + k));
            if ((trail & kContinuationMask) != kContinuationTag)
                return false;
            codePoint = (codePoint << kPayloadBits) | (trail & kPayloadMask);
        }
        if (codePoint < lead->smallest || codePoint > kMaxCodePoint
            || (codePoint >= kSurrogateFirst && codePoint <= kSurrogateLast))
            return false;
        i += lead->trailing + 1;
    }
    return true;
}

// First line: the segment (UTF-8); the rest: the results page. A score is a number in [0, 1].
inline QString checkScore(const QByteArray& input)
{
    const auto [head, page] = splitFirstLine(input);
    const double score = ycd_test::scoreResultsPage(QString::fromUtf8(head), page);
    if (!std::isfinite(score) || score < 0.0 || score > 1.0)
        return QStringLiteral("score %1 outside [0, 1]").arg(score);
    return {};
}

// The article host the links are judged against: a name, so that no address number is exempt.
inline constexpr char kArticleHost[] = "baijiahao.baidu.com";

// Whether a host names a loopback, private, link-local or unspecified address, read by the C library's own
// parsers (every IPv4 spelling inet_aton takes, IPv6 text) and written apart from the client's own reading.
inline bool namesInnerAddress(const QString& host)
{
    QByteArray text = host.toLatin1();
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    // 0/8, 10/8, 127/8, 169.254/16, 192.168/16 and 172.16/12.
    const auto innerIpv4 = [](uint32_t address) {
        const uint32_t first = address >> 24;
        return first == 0 || first == 10 || first == 127 || (address >> 16) == 0xA9FE || (address >> 16) == 0xC0A8
            || (address >> 20) == 0xAC1;
    };
    in_addr ipv4 {};
    if (inet_aton(text.constData(), &ipv4))
        return innerIpv4(ntohl(ipv4.s_addr));
    in6_addr ipv6 {};
    if (inet_pton(AF_INET6, text.constData(), &ipv6) != 1)
        return false;
    const uint8_t* b = ipv6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6))
        return innerIpv4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
    return IN6_IS_ADDR_LOOPBACK(&ipv6) || IN6_IS_ADDR_UNSPECIFIED(&ipv6) || IN6_IS_ADDR_LINKLOCAL(&ipv6)
        || (b[0] & 0xFE) == 0xFC;
}

// First line: the declared charset (empty for none); the rest: the page. The article is one line per block, so it
// is empty or ends with a line feed, with or without a declared charset. The same page is also read as a results
// page, and its links are put to the follow check as the creation run does.
inline QString checkArticle(const QByteArray& input)
{
    const auto [charset, page] = splitFirstLine(input);
    for (const QByteArray& declared : { charset, QByteArray() }) {
        const QString article = czms::extractArticle(page, declared);
        if (!article.isEmpty() && !article.endsWith(QLatin1Char('\n')))
            return QStringLiteral("article with charset \"%1\" does not end with a line feed")
                .arg(QString::fromLatin1(declared));
    }
    for (const QString& link : czms::hitLinks(page)) {
        const std::optional<QString> address = czms::fetchAddress(link, QString::fromLatin1(kArticleHost));
        if (!address)
            continue;
        // What is fetched for a followable link must be a web address, read strictly as it goes on the wire, with
        // no user name or password and no address of this machine or its network as its host.
        const QUrl fetched(*address, QUrl::StrictMode);
        const QString scheme = fetched.scheme().toLower();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || fetched.host().isEmpty())
            return QStringLiteral("followable link \"%1\" is fetched as \"%2\"").arg(link, fetched.toString());
        if (!fetched.userInfo().isEmpty() || fetched.authority().contains(QLatin1Char('@')))
            return QStringLiteral("followable link \"%1\" carries a user").arg(link);
        if (namesInnerAddress(fetched.host()))
            return QStringLiteral("followable link \"%1\" reaches an inner address").arg(link);
    }
    return {};
}

// The whole input is a source file. Its text never holds a CR, and a UTF-8 file reads as exactly its UTF-8 text,
// a leading byte-order mark included, with LF line ends.
inline QString checkSourceFile(const QByteArray& input)
{
    const std::optional<QString> text = piliang::decodeSourceFile(input);
    if (text && text->contains(QLatin1Char('\r')))
        return QStringLiteral("decoded text holds a CR");
    if (!isStrictUtf8(input))
        return {};
    if (!text)
        return QStringLiteral("valid UTF-8 refused");
    // Qt's decoder drops a leading byte-order mark and keeps any other; the batch keeps every one, so the input is
    // decoded behind a leading character that is then taken off.
    const QByteArray shielded = ' ' + input;
    QString expected = QString::fromUtf8(shielded.constData(), shielded.size()).mid(1);
    expected.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (*text != expected)
        return QStringLiteral("valid UTF-8 decoded to a different text");
    return {};
}

// The whole input is a reply body. Whatever it holds, a rewrite record has an int `code`, the service's own unless
// it is a client failure record, which says what failed; a success carries the text, and a refusal its reason when
// one is asked for.
inline QString checkReply(const QByteArray& input)
{
    const ServiceReply reply = decodeReply(input);
    if (!reply.ok() && reply.userMessage().isEmpty())
        return QStringLiteral("failed decoding without a message");
    for (const bool needReason : { true, false }) {
        const QVariantMap record = rewriteRecord(reply, needReason);
        const QString which = needReason ? QStringLiteral("with reason") : QStringLiteral("without reason");
        const QVariant code = record.value(QStringLiteral("code"));
        if (code.userType() != QMetaType::Int)
            return QStringLiteral("record %1: code is not an int").arg(which);
        // A reply passed on keeps the service's number: a wrapped code could read as another answer, even success.
        if (reply.ok() && code.toInt() != kClientFailureCode
            && reply.record.value(QStringLiteral("code")).toDouble() != code.toInt())
            return QStringLiteral("record %1: code changed from the reply's").arg(which);
        const QVariant msg = record.value(QStringLiteral("msg"));
        const bool hasMsg = msg.userType() == QMetaType::QString;
        if (code.toInt() == kClientFailureCode && (!hasMsg || msg.toString().isEmpty()))
            return QStringLiteral("record %1: client failure without a message").arg(which);
        if (code.toInt() == kSuccessCode && record.value(QStringLiteral("content")).userType() != QMetaType::QString)
            return QStringLiteral("record %1: success without content").arg(which);
        if (needReason && code.toInt() != kSuccessCode && !hasMsg)
            return QStringLiteral("record %1: refusal without a reason").arg(which);
    }
    return {};
}

// First line: the Content-Type header value (may be empty); the rest: the page. A page's text is lines without
// white space at either end and no empty line, within its limit; a title is one line within its own.
inline QString checkPageText(const QByteArray& input)
{
    const auto [contentType, body] = splitFirstLine(input);
    const page_text::PageText page = page_text::mainText(body, contentType);
    if (!page.ok())
        return page.text.isEmpty() ? QString() : QStringLiteral("refused page with a text");
    if (page.text.size() > page_text::kMaxTextLength + 1)
        return QStringLiteral("text of %1 characters").arg(page.text.size());
    if (!page.text.isEmpty() && !page.text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("text does not end with a line feed");
    for (const QString& line : page.text.split(QLatin1Char('\n'))) {
        if (line != line.trimmed())
            return QStringLiteral("line with white space at an end");
    }
    if (page.text.contains(QStringLiteral("\n\n")) || page.text.startsWith(QLatin1Char('\n')))
        return QStringLiteral("empty line");
    if (page.title.size() > page_text::kMaxTitleLength || page.title.contains(QLatin1Char('\n')))
        return QStringLiteral("title longer than its limit or of several lines");
    return {};
}

struct Target
{
    const char* name;
    Check check;
};

// The name is that of the corpus folder (fuzz/corpus/<name>), the fixture folder (tests/data/fuzz/<name>) and the
// executable (fuzz_<name>).
inline constexpr std::array<Target, 5> kTargets = { {
    { "ycd_score", checkScore },
    { "czms_article", checkArticle },
    { "piliang_decode", checkSourceFile },
    { "reply_decode", checkReply },
    { "page_text", checkPageText },
} };

inline const Target* findTarget(const QString& name)
{
    for (const Target& target : kTargets) {
        if (name == QLatin1String(target.name))
            return &target;
    }
    return nullptr;
}

} // namespace fuzz_checks
