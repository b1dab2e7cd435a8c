// net_address: which addresses a link from an outside page may make the client connect to.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// An IP address in 16 bytes; an IPv4 address is held as its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
using IpAddress = std::array<quint8, 16>;

// The address a host names as a number, in any spelling a resolver takes: IPv4 as one to four parts, each
// decimal, octal (leading 0) or hexadecimal (0x), e.g. 127.1, 2130706433, 0x7f000001, 0177.0.0.1; IPv6 text, with
// or without brackets, a zone ("%eth0") and a dotted IPv4 tail. Nothing for a host name.
std::optional<IpAddress> parseIpAddress(const QString& host);

// The address of its 4 (IPv4) or 16 (IPv6) bytes in network order, as a socket address holds them.
std::optional<IpAddress> ipAddressOfBytes(const QByteArray& bytes);

// Whether the address is one of the public internet: not loopback, private, link-local, shared, multicast,
// documentation, reserved or unspecified, nor an IPv4-mapped, NAT64 or 6to4 form of such an address.
bool isPublicAddress(const IpAddress& address);

// The address as text: dotted IPv4 for an IPv4-mapped one, else eight IPv6 groups.
QString addressText(const IpAddress& address);

// The host of an absolute URL as libcurl reads it (an IPv4 number in its dotted form), lower-case and without
// brackets; empty when it has none or cannot be read.
QString urlHost(const QByteArray& url);

// What a request limited to public addresses makes of one address (an absolute URL as it goes on the wire).
struct AddressCheck
{
    QString refusal; // why it is refused before any connection is tried; empty when it may be tried
    bool exempt = false; // its host is the exempt host: wherever that resolves, it may be reached
};
// Refused: an address with a user name or password, one that cannot be read, and one whose host is a non-public
// address number. `exemptHost` ("host" or "host:port", e.g. a local stand-in's) is exempt from the address rule;
// with a port, only at that port.
AddressCheck checkPublicAddress(const QByteArray& url, const QString& exemptHost);
