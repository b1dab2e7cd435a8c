// Tests of net_address: address numbers in every spelling, which of them are public, and the check of a link.
#include "function/net_address.h"

#include <QtTest>

class TestNetAddress : public QObject
{
    Q_OBJECT
private slots:
    void parseIpAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address"); // as addressText gives it; empty: a host name, not a number

        QTest::newRow("dotted") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("one decimal number") << QStringLiteral("2130706433") << QStringLiteral("127.0.0.1");
        QTest::newRow("one hexadecimal number") << QStringLiteral("0x7f000001") << QStringLiteral("127.0.0.1");
        QTest::newRow("upper-case hexadecimal") << QStringLiteral("0X7F000001") << QStringLiteral("127.0.0.1");
        QTest::newRow("octal part") << QStringLiteral("0177.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("two parts") << QStringLiteral("127.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("three parts") << QStringLiteral("10.1.258") << QStringLiteral("10.1.1.2");
        QTest::newRow("mixed bases") << QStringLiteral("0xa9.0376.43518") << QStringLiteral("169.254.169.254");
        QTest::newRow("hexadecimal prefix alone") << QStringLiteral("0x.0.0.1") << QStringLiteral("0.0.0.1");
        QTest::newRow("IPv6") << QStringLiteral("2001:db8::1") << QStringLiteral("2001:db8:0:0:0:0:0:1");
        QTest::newRow("IPv6 in brackets") << QStringLiteral("[::1]") << QStringLiteral("0:0:0:0:0:0:0:1");
        QTest::newRow("IPv6 with a zone") << QStringLiteral("fe80::1%eth0") << QStringLiteral("fe80:0:0:0:0:0:0:1");
        QTest::newRow("IPv4-mapped") << QStringLiteral("::ffff:127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv4-mapped in hex groups") << QStringLiteral("::FFFF:7f00:1") << QStringLiteral("127.0.0.1");
        QTest::newRow("all eight groups") << QStringLiteral("1:2:3:4:5:6:7:8") << QStringLiteral("1:2:3:4:5:6:7:8");
        QTest::newRow("unspecified") << QStringLiteral("::") << QStringLiteral("0:0:0:0:0:0:0:0");

        QTest::newRow("name") << QStringLiteral("localhost") << QString();
        QTest::newRow("name of digits and letters") << QStringLiteral("127.0.0.1.example") << QString();
        QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << QString();
        QTest::newRow("part over a byte") << QStringLiteral("256.0.0.1") << QString();
        QTest::newRow("last part too large") << QStringLiteral("127.16777216") << QString();
        QTest::newRow("over 32 bits") << QStringLiteral("4294967296") << QString();
        QTest::newRow("octal with 8") << QStringLiteral("08.0.0.1") << QString();
        QTest::newRow("empty part") << QStringLiteral("127..1") << QString();
        QTest::newRow("two gaps") << QStringLiteral("1::2::3") << QString();
        QTest::newRow("nine groups") << QStringLiteral("1:2:3:4:5:6:7:8:9") << QString();
        QTest::newRow("group of five digits") << QStringLiteral("12345::1") << QString();
        QTest::newRow("seven groups, no gap") << QStringLiteral("1:2:3:4:5:6:7") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void parseIpAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        const std::optional<IpAddress> parsed = ::parseIpAddress(host);
        QCOMPARE(parsed ? addressText(*parsed) : QString(), address);
    }

    void isPublicAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");

        QTest::newRow("public IPv4") << QStringLiteral("8.8.8.8") << true;
        QTest::newRow("next to 172.16/12") << QStringLiteral("172.32.0.1") << true;
        QTest::newRow("next to 100.64/10") << QStringLiteral("100.128.0.1") << true;
        QTest::newRow("last before multicast") << QStringLiteral("223.255.255.255") << true;
        QTest::newRow("public IPv6") << QStringLiteral("2400:da00::6666") << true;
        QTest::newRow("public IPv4-mapped") << QStringLiteral("::ffff:8.8.8.8") << true;
        QTest::newRow("public NAT64") << QStringLiteral("64:ff9b::808:808") << true;
        QTest::newRow("public 6to4") << QStringLiteral("2002:808:808::1") << true;

        for (const char* address :
            { "0.0.0.0", "0.1.2.3", "10.0.0.1", "100.64.0.1", "100.127.255.255", "127.0.0.1", "127.255.255.254",
                "169.254.169.254", "172.16.0.1", "172.31.255.255", "192.0.0.8", "192.0.2.1", "192.168.1.1",
                "198.18.0.1", "198.19.255.255", "198.51.100.1", "203.0.113.1", "224.0.0.1", "239.255.255.250",
                "240.0.0.1", "255.255.255.255", "::", "::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::127.0.0.1",
                "64:ff9b::7f00:1", "64:ff9b:1::1", "2002:7f00:1::1", "2002:c0a8:101::1", "2001::1", "2001:db8::1",
                "3fff::1", "fc00::1", "fd12:3456::1", "fe80::1", "febf::1", "fec0::1", "ff02::1", "100::1" })
            QTest::newRow(address) << QString::fromLatin1(address) << false;
    }
    void isPublicAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        const std::optional<IpAddress> parsed = ::parseIpAddress(address);
        QVERIFY(parsed);
        QCOMPARE(::isPublicAddress(*parsed), isPublic);
    }

    void ipAddressOfBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << QByteArray("\x7f\x00\x00\x01", 4) << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QByteArray("\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16)
                              << QStringLiteral("fe80:0:0:0:0:0:0:1");
        QTest::newRow("neither") << QByteArray("\x7f\x00\x01", 3) << QString();
    }
    void ipAddressOfBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, address);
        const std::optional<IpAddress> made = ::ipAddressOfBytes(bytes);
        QCOMPARE(made ? addressText(*made) : QString(), address);
    }

    void checkPublicAddress_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("exemptHost");
        QTest::addColumn<QString>("refusal"); // a word of the refusal; empty: may be tried
        QTest::addColumn<bool>("exempt");

        QTest::newRow("public name") << QByteArray("https://baijiahao.baidu.com/s?id=1") << QString() << QString()
                                     << false;
        QTest::newRow("name resolved later") << QByteArray("https://localhost/") << QString() << QString() << false;
        QTest::newRow("public number") << QByteArray("http://8.8.8.8/") << QString() << QString() << false;
        QTest::newRow("loopback") << QByteArray("https://127.0.0.1:8443/") << QString() << QStringLiteral("127.0.0.1")
                                  << false;
        QTest::newRow("hexadecimal loopback")
            << QByteArray("http://0x7f000001:631/") << QString() << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("IPv6 link-local") << QByteArray("http://[fe80::1%25eth0]/") << QString()
                                         << QStringLiteral("fe80:0:0:0:0:0:0:1") << false;
        QTest::newRow("user and password")
            << QByteArray("https://user:pw@10.0.0.1/") << QString() << QStringLiteral("user name") << false;
        QTest::newRow("empty user") << QByteArray("https://@baijiahao.baidu.com/") << QString()
                                    << QStringLiteral("user name") << false;
        QTest::newRow("unreadable") << QByteArray("https://[::1/") << QString() << QStringLiteral("cannot be read")
                                    << false;
        QTest::newRow("no host") << QByteArray("file:///etc/passwd") << QString() << QString() << false;

        QTest::newRow("exempt host and port")
            << QByteArray("https://127.0.0.1:8443/a") << QStringLiteral("127.0.0.1:8443") << QString() << true;
        QTest::newRow("exempt host in another spelling")
            << QByteArray("https://0x7f000001:8443/a") << QStringLiteral("127.0.0.1:8443") << QString() << true;
        QTest::newRow("exempt host at another port")
            << QByteArray("https://127.0.0.1:9/a") << QStringLiteral("127.0.0.1:8443") << QStringLiteral("127.0.0.1")
            << false;
        QTest::newRow("exempt host at its default port")
            << QByteArray("https://127.0.0.1/a") << QStringLiteral("127.0.0.1:443") << QString() << true;
        QTest::newRow("exempt host at any port")
            << QByteArray("https://127.0.0.1:9/a") << QStringLiteral("127.0.0.1") << QString() << true;
        QTest::newRow("exempt name, other case")
            << QByteArray("https://LocalHost:8443/a") << QStringLiteral("localhost") << QString() << true;
        QTest::newRow("exempt IPv6 host")
            << QByteArray("https://[::1]:8443/a") << QStringLiteral("[::1]:8443") << QString() << true;
        QTest::newRow("exempt host with a user")
            << QByteArray("https://u@127.0.0.1:8443/a") << QStringLiteral("127.0.0.1:8443")
            << QStringLiteral("user name") << false;
    }
    void checkPublicAddress()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, exemptHost);
        QFETCH(QString, refusal);
        QFETCH(bool, exempt);
        const AddressCheck check = ::checkPublicAddress(url, exemptHost);
        QCOMPARE(check.refusal.isEmpty(), refusal.isEmpty());
        QVERIFY2(check.refusal.contains(refusal), qPrintable(check.refusal));
        QCOMPARE(check.exempt, exempt);
    }

    void urlHost_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("name and port") << QByteArray("https://Example.COM:8443/x") << QStringLiteral("example.com");
        QTest::newRow("number in another spelling") << QByteArray("https://2130706433/") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QByteArray("https://[::1]:8443/") << QStringLiteral("::1");
        QTest::newRow("no host") << QByteArray("file:///etc/passwd") << QString();
        QTest::newRow("not an address") << QByteArray("not an address") << QString();
    }
    void urlHost()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, host);
        QCOMPARE(::urlHost(url), host);
    }
};

QTEST_GUILESS_MAIN(TestNetAddress)
#include "test_net_address.moc"
