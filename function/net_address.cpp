// net_address: which addresses a link from an outside page may make the client connect to.
#include "function/net_address.h"

#include <QStringList>
#include <QVector>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int kIpv4Bytes = 4;
constexpr int kIpv6Groups = 8;
constexpr int kMaxGroupDigits = 4;
constexpr int kBitsPerByte = 8;
constexpr int kMappedPrefixBits = 96; // where an IPv4 address sits in its IPv4-mapped form
constexpr int kMaxIpv4Parts = 4;
constexpr quint64 kMaxIpv4Value = 0xFFFFFFFFULL;
constexpr int kHexBase = 16;
constexpr int kOctalBase = 8;
constexpr int kDecimalBase = 10;
constexpr quint64 kMaxDottedPart = 255;
constexpr quint64 kMaxGroup = 0xFFFF;

struct Block
{
    const char* prefix;
    int bits;
};

// IPv4 blocks that are not the public internet: "this network", private, shared (carrier NAT), loopback,
// link-local, protocol assignments, documentation, the old 6to4 relay, benchmarking, multicast and reserved.
const Block kNonPublicIpv4[] = {
    { "0.0.0.0", 8 },
    { "10.0.0.0", 8 },
    { "100.64.0.0", 10 },
    { "127.0.0.0", 8 },
    { "169.254.0.0", 16 },
    { "172.16.0.0", 12 },
    { "192.0.0.0", 24 },
    { "192.0.2.0", 24 },
    { "192.88.99.0", 24 },
    { "192.168.0.0", 16 },
    { "198.18.0.0", 15 },
    { "198.51.100.0", 24 },
    { "203.0.113.0", 24 },
    { "224.0.0.0", 4 },
    { "240.0.0.0", 4 },
};
// Public IPv6 addresses are global unicast ones...
const Block kGlobalUnicast = { "2000::", 3 };
// ...outside protocol assignments (Teredo among them) and documentation.
const Block kNonPublicIpv6[] = {
    { "2001::", 23 },
    { "2001:db8::", 32 },
    { "3fff::", 20 },
};
// IPv6 forms that carry an IPv4 address, judged by that address: IPv4-mapped, NAT64 (last four bytes) and 6to4
// (bytes 2 to 5).
const Block kMapped = { "::ffff:0.0.0.0", 96 };
const Block kNat64 = { "64:ff9b::", 96 };
const Block kSixToFour = { "2002::", 16 };
constexpr int kSixToFourOffset = 2;

// The value of a run of digits in `base`, when every character is one and the value is at most `max`.
std::optional<quint64> digitsValue(const QString& digits, int base, quint64 max)
{
    quint64 value = 0;
    for (const QChar c : digits) {
        const char latin = c.toLatin1();
        int digit = -1;
        if (latin >= '0' && latin <= '9')
            digit = latin - '0';
        else if (latin >= 'a' && latin <= 'f')
            digit = latin - 'a' + kDecimalBase;
        else if (latin >= 'A' && latin <= 'F')
            digit = latin - 'A' + kDecimalBase;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        if (value > max)
            return std::nullopt;
    }
    return value;
}

std::optional<quint64> ipv4Part(const QString& part)
{
    if (part.isEmpty())
        return std::nullopt;
    if (part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return digitsValue(part.mid(2), kHexBase, kMaxIpv4Value); // "0x" alone is 0, as the resolver reads it
    if (part.size() > 1 && part.startsWith(QLatin1Char('0')))
        return digitsValue(part.mid(1), kOctalBase, kMaxIpv4Value);
    return digitsValue(part, kDecimalBase, kMaxIpv4Value);
}

IpAddress mapped(quint32 ipv4)
{
    IpAddress address {};
    address[10] = 0xff;
    address[11] = 0xff;
    for (int i = 0; i < kIpv4Bytes; ++i)
        address[kIpv6Groups + kIpv4Bytes + i] = quint8(ipv4 >> (kBitsPerByte * (kIpv4Bytes - 1 - i)));
    return address;
}

// One to four parts; all but the last are one byte each, the last fills the bytes that are left.
std::optional<IpAddress> parseIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > kMaxIpv4Parts)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> part = ipv4Part(parts[i]);
        if (!part)
            return std::nullopt;
        const bool last = i == parts.size() - 1;
        const int bits = last ? kBitsPerByte * (kIpv4Bytes - i) : kBitsPerByte;
        if (*part >> bits)
            return std::nullopt;
        value = last ? (value << bits) | *part : (value << kBitsPerByte) | *part;
    }
    return mapped(quint32(value));
}

// Strict dotted decimal, as the tail of an IPv6 address.
std::optional<quint32> dottedQuad(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != kMaxIpv4Parts)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        const std::optional<quint64> byte = digitsValue(part, kDecimalBase, kMaxDottedPart);
        if (part.isEmpty() || !byte)
            return std::nullopt;
        value = (value << kBitsPerByte) | quint32(*byte);
    }
    return value;
}

// Groups of one side of "::" as 16-bit values; a dotted IPv4 tail counts as two groups.
std::optional<QVector<quint16>> ipv6Groups(const QString& text, bool mayEndInIpv4)
{
    QVector<quint16> groups;
    if (text.isEmpty())
        return groups;
    const QStringList parts = text.split(QLatin1Char(':'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (mayEndInIpv4 && i == parts.size() - 1 && part.contains(QLatin1Char('.'))) {
            const std::optional<quint32> tail = dottedQuad(part);
            if (!tail)
                return std::nullopt;
            groups << quint16(*tail >> (2 * kBitsPerByte)) << quint16(*tail);
            continue;
        }
        const std::optional<quint64> group = digitsValue(part, kHexBase, kMaxGroup);
        if (part.isEmpty() || part.size() > kMaxGroupDigits || !group)
            return std::nullopt;
        groups << quint16(*group);
    }
    return groups;
}

std::optional<IpAddress> parseIpv6(QString text)
{
    if (const int zone = text.indexOf(QLatin1Char('%')); zone >= 0)
        text.truncate(zone);
    const int gap = text.indexOf(QLatin1String("::"));
    if (gap >= 0 && text.indexOf(QLatin1String("::"), gap + 1) >= 0)
        return std::nullopt;
    const QString head = gap >= 0 ? text.left(gap) : text;
    const QString tail = gap >= 0 ? text.mid(gap + 2) : QString();
    const std::optional<QVector<quint16>> before = ipv6Groups(head, gap < 0);
    const std::optional<QVector<quint16>> after = ipv6Groups(tail, true);
    if (!before || !after)
        return std::nullopt;
    const int given = before->size() + after->size();
    if (gap < 0 ? given != kIpv6Groups : given >= kIpv6Groups)
        return std::nullopt;
    QVector<quint16> groups = *before;
    groups.resize(kIpv6Groups - after->size());
    groups += *after;
    IpAddress address {};
    for (int i = 0; i < kIpv6Groups; ++i) {
        address[2 * i] = quint8(groups[i] >> kBitsPerByte);
        address[2 * i + 1] = quint8(groups[i]);
    }
    return address;
}

bool inBlock(const IpAddress& address, const IpAddress& prefix, int bits)
{
    for (int i = 0; i < int(address.size()) && bits > 0; ++i, bits -= kBitsPerByte) {
        const quint8 mask = bits >= kBitsPerByte ? 0xff : quint8(0xff << (kBitsPerByte - bits));
        if ((address[i] & mask) != (prefix[i] & mask))
            return false;
    }
    return true;
}

bool inBlock(const IpAddress& address, const Block& block)
{
    const std::optional<IpAddress> prefix = parseIpAddress(QString::fromLatin1(block.prefix));
    // An IPv4 block's prefix is held in its mapped form, after the 96 bits that make it one.
    const bool ipv4 = !QByteArray(block.prefix).contains(':');
    return prefix && inBlock(address, *prefix, ipv4 ? kMappedPrefixBits + block.bits : block.bits);
}

bool isPublicIpv4(const IpAddress& mappedAddress)
{
    for (const Block& block : kNonPublicIpv4) {
        if (inBlock(mappedAddress, block))
            return false;
    }
    return true;
}

// The IPv4 address an IPv6 form carries from byte `offset` on, in its mapped form.
IpAddress carried(const IpAddress& address, int offset)
{
    quint32 ipv4 = 0;
    for (int i = 0; i < kIpv4Bytes; ++i)
        ipv4 = (ipv4 << kBitsPerByte) | address[offset + i];
    return mapped(ipv4);
}

using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// A part of a parsed address, or nothing when the address has none.
std::optional<QString> urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    const CurlText owned(value, &curl_free);
    return QString::fromUtf8(value);
}

using ParsedUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Parsed as libcurl parses what it is asked to fetch, so that the host judged is the host connected to.
ParsedUrl parseUrl(const QByteArray& url)
{
    ParsedUrl parsed(curl_url(), &curl_url_cleanup);
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        parsed.reset();
    return parsed;
}

QString bare(QString host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host.toLower();
}

bool isExempt(const QString& host, const std::optional<QString>& port, const QString& exemptHost)
{
    if (exemptHost.isEmpty())
        return false;
    const ParsedUrl exempt = parseUrl("https://" + exemptHost.toUtf8() + "/");
    if (!exempt)
        return false;
    const std::optional<QString> exemptName = urlPart(exempt.get(), CURLUPART_HOST);
    const std::optional<QString> exemptPort = urlPart(exempt.get(), CURLUPART_PORT);
    return exemptName && bare(*exemptName) == bare(host) && (!exemptPort || exemptPort == port);
}

} // namespace

std::optional<IpAddress> parseIpAddress(const QString& host)
{
    const QString text = bare(host);
    if (text.isEmpty())
        return std::nullopt;
    return text.contains(QLatin1Char(':')) ? parseIpv6(text) : parseIpv4(text);
}

std::optional<IpAddress> ipAddressOfBytes(const QByteArray& bytes)
{
    if (bytes.size() == kIpv4Bytes) {
        quint32 ipv4 = 0;
        for (const char byte : bytes)
            ipv4 = (ipv4 << kBitsPerByte) | quint8(byte);
        return mapped(ipv4);
    }
    IpAddress address {};
    if (bytes.size() != int(address.size()))
        return std::nullopt;
    std::copy(bytes.cbegin(), bytes.cend(), address.begin());
    return address;
}

bool isPublicAddress(const IpAddress& address)
{
    if (inBlock(address, kMapped) || inBlock(address, kNat64))
        return isPublicIpv4(carried(address, kIpv6Groups + kIpv4Bytes));
    if (inBlock(address, kSixToFour))
        return isPublicIpv4(carried(address, kSixToFourOffset));
    if (!inBlock(address, kGlobalUnicast))
        return false;
    for (const Block& block : kNonPublicIpv6) {
        if (inBlock(address, block))
            return false;
    }
    return true;
}

QString addressText(const IpAddress& address)
{
    QStringList parts;
    if (inBlock(address, kMapped)) {
        for (int i = kIpv6Groups + kIpv4Bytes; i < int(address.size()); ++i)
            parts << QString::number(address[i]);
        return parts.join(QLatin1Char('.'));
    }
    for (int i = 0; i < kIpv6Groups; ++i)
        parts << QString::number((address[2 * i] << kBitsPerByte) | address[2 * i + 1], kHexBase);
    return parts.join(QLatin1Char(':'));
}

QString urlHost(const QByteArray& url)
{
    const ParsedUrl parsed = parseUrl(url);
    const std::optional<QString> host = parsed ? urlPart(parsed.get(), CURLUPART_HOST) : std::nullopt;
    return host ? bare(*host) : QString();
}

AddressCheck checkPublicAddress(const QByteArray& url, const QString& exemptHost)
{
    AddressCheck check;
    const ParsedUrl parsed = parseUrl(url);
    if (!parsed) {
        check.refusal = QStringLiteral("address cannot be read");
        return check;
    }
    if (urlPart(parsed.get(), CURLUPART_USER) || urlPart(parsed.get(), CURLUPART_PASSWORD)
        || urlPart(parsed.get(), CURLUPART_OPTIONS)) {
        check.refusal = QStringLiteral("address with a user name or password refused");
        return check;
    }
    const std::optional<QString> host = urlPart(parsed.get(), CURLUPART_HOST);
    if (!host)
        return check; // no host to reach (a file address): the scheme check refuses it
    check.exempt = isExempt(*host, urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT), exemptHost);
    if (check.exempt)
        return check;
    if (const std::optional<IpAddress> address = parseIpAddress(*host); address && !isPublicAddress(*address))
        check.refusal = QStringLiteral("non-public address %1 refused").arg(addressText(*address));
    return check;
}
