// Tests of the settings, the credential store and the text helpers.
#include "function/credential_store.h"
#include "function/settings.h"
#include "function/text_util.h"

#include "support/private_keyring.h"
#include "support/scratch_files.h"

#include <QTextCodec>
#include <QtTest>
#include <QUrl>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requirePrivateKeyring(); }
    void init()
    {
        for (const char* name : { "LANBI_BASE_URL", "LANBI_CA_FILE", "LANBI_SEARCH_URL", "LANBI_ARTICLE_HOST",
                 "LANBI_SEARCH_ISID", "LANBI_SEARCH_RSV_T", "LANBI_TIMEOUT_MS", "LANBI_SEARCH_COOKIE",
                 "LANBI_CREATION_COOKIE", "LANBI_CONTACT_EMAIL", "LANBI_CONTACT_WECHAT", "LANBI_HISTORY_DAYS" })
            qunsetenv(name);
    }

    void defaultsAreSound()
    {
        const Settings s = Settings::current();
        QVERIFY2(s.problems().isEmpty(), qPrintable(s.problems().join('\n')));
        QCOMPARE(s.apiUrl("login"), s.baseUrl + "guiapi/login");
        QCOMPARE(s.versionUrl(), s.baseUrl + "guibanben");
        QCOMPARE(s.registerUrl(), s.baseUrl + "login");
        QCOMPARE(s.resetUrl(), s.baseUrl + "forgetpwd");
        QCOMPARE(s.websiteUrl(), s.baseUrl);
    }

    void environmentOverrides()
    {
        qputenv("LANBI_BASE_URL", "https://example.test:9443/");
        qputenv("LANBI_SEARCH_URL", "https://search.test:8443");
        qputenv("LANBI_TIMEOUT_MS", "1500");
        qputenv("LANBI_CONTACT_EMAIL", "mail@contact.test");
        qputenv("LANBI_CONTACT_WECHAT", "wechat_contact_test");
        const Settings s = Settings::current();
        QVERIFY(s.problems().isEmpty());
        QCOMPARE(s.apiUrl("danpian"), QStringLiteral("https://example.test:9443/guiapi/danpian"));
        QCOMPARE(s.searchHost(), QStringLiteral("search.test:8443"));
        QCOMPARE(s.searchPageUrl(), QStringLiteral("https://search.test:8443/s"));
        QCOMPARE(s.timeoutMs, 1500);
        QCOMPARE(s.contactEmail, QStringLiteral("mail@contact.test"));
        QCOMPARE(s.contactWechat, QStringLiteral("wechat_contact_test"));
        qputenv("LANBI_SEARCH_URL", "https://www.baidu.com/");
        QVERIFY(Settings::current().problems().isEmpty());
        QCOMPARE(Settings::current().searchHost(), QStringLiteral("www.baidu.com"));
        QCOMPARE(Settings::current().searchPageUrl(), QStringLiteral("https://www.baidu.com/s"));
    }

    void malformedValuesNameTheirVariable_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("base not https") << QByteArray("LANBI_BASE_URL") << QByteArray("http://example.test/");
        QTest::newRow("base without slash") << QByteArray("LANBI_BASE_URL") << QByteArray("https://example.test");
        QTest::newRow("base garbage") << QByteArray("LANBI_BASE_URL") << QByteArray("not a url/");
        QTest::newRow("ca missing") << QByteArray("LANBI_CA_FILE") << QByteArray("/nonexistent/ca.pem");
        QTest::newRow("ca not pem") << QByteArray("LANBI_CA_FILE") << QByteArray(LANBI_SOURCE_DIR "/CMakeLists.txt");
        QTest::newRow("search not https") << QByteArray("LANBI_SEARCH_URL") << QByteArray("ftp://search.test");
        QTest::newRow("search with path") << QByteArray("LANBI_SEARCH_URL") << QByteArray("https://search.test/s");
        QTest::newRow("article host with path") << QByteArray("LANBI_ARTICLE_HOST") << QByteArray("a.test/x");
        QTest::newRow("isid upper case") << QByteArray("LANBI_SEARCH_ISID") << QByteArray("9F3C6A1E2B4D7085");
        QTest::newRow("isid one digit short") << QByteArray("LANBI_SEARCH_ISID") << QByteArray("9f3c6a1e2b4d708");
        QTest::newRow("isid one digit long") << QByteArray("LANBI_SEARCH_ISID") << QByteArray("9f3c6a1e2b4d70851");
        QTest::newRow("rsv_t short") << QByteArray("LANBI_SEARCH_RSV_T") << QByteArray("abc");
        QTest::newRow("timeout zero") << QByteArray("LANBI_TIMEOUT_MS") << QByteArray("0");
        QTest::newRow("timeout negative") << QByteArray("LANBI_TIMEOUT_MS") << QByteArray("-5");
        QTest::newRow("timeout text") << QByteArray("LANBI_TIMEOUT_MS") << QByteArray("soon");
        QTest::newRow("history days zero") << QByteArray("LANBI_HISTORY_DAYS") << QByteArray("0");
        QTest::newRow("history days past the most") << QByteArray("LANBI_HISTORY_DAYS") << QByteArray("91");
        QTest::newRow("history days text") << QByteArray("LANBI_HISTORY_DAYS") << QByteArray("ever");
    }
    void malformedValuesNameTheirVariable()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        qputenv(name.constData(), value);
        const QStringList problems = Settings::current().problems();
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().startsWith(QString::fromLatin1(name)), qPrintable(problems.first()));
    }

    void secretsFromEnvironmentElseStore()
    {
        QCOMPARE(searchCookie(), QString());
        QVERIFY(credential_store::write(credential_store::kSecretService, "LANBI_SEARCH_COOKIE", "BDUSS=stored"));
        QCOMPARE(searchCookie(), QStringLiteral("BDUSS=stored"));
        qputenv("LANBI_SEARCH_COOKIE", "BDUSS=env");
        QCOMPARE(searchCookie(), QStringLiteral("BDUSS=env"));
        QCOMPARE(creationCookie(), QString());
        QVERIFY(credential_store::remove(credential_store::kSecretService, "LANBI_SEARCH_COOKIE"));
        qunsetenv("LANBI_SEARCH_COOKIE");
        QCOMPARE(searchCookie(), QString());
    }

    void credentialStoreFromAWorkerThread()
    {
        bool written = false;
        std::optional<QString> back;
        const QString user = uniqueName(QStringLiteral("worker-"));
        QThread* thread = QThread::create([&] {
            written = credential_store::write(credential_store::kPasswordService, user, "密码 1");
            back = credential_store::read(credential_store::kPasswordService, user);
        });
        // The store answers through the application thread, so this one keeps its event loop running.
        QSignalSpy finished(thread, &QThread::finished);
        thread->start();
        QVERIFY(finished.wait(20000));
        delete thread;
        QVERIFY(written);
        QCOMPARE(back.value_or("none"), QStringLiteral("密码 1"));
        QVERIFY(credential_store::remove(credential_store::kPasswordService, user));
        QVERIFY(!credential_store::read(credential_store::kPasswordService, "nobody-has-this-name").has_value());
    }

    void codePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("chinese") << QStringLiteral("今天天气很好") << 6;
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U0001F600") << 1;
        QTest::newRow("mixed") << QString::fromUcs4(U"a\U00020000b\n") << 4;
    }
    void codePoints()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QCOMPARE(codePointLength(text), length);
    }

    void percentEncoding()
    {
        QCOMPARE(percentEncode("a&b#c=d+e f~-._"), QByteArray("a%26b%23c%3Dd%2Be%20f~-._"));
        QCOMPARE(percentEncode(QStringLiteral("天")), QByteArray("%E5%A4%A9"));
        QCOMPARE(
            percentEncode(QString::fromLatin1(percentEncode(QStringLiteral("天")))), QByteArray("%25E5%25A4%25A9"));
        QCOMPARE(formEncode(QStringLiteral("a b+天")), QByteArray("a+b%2B%E5%A4%A9"));
    }

    // QUrl's encoder is the reference: every ASCII character, and characters of two to four UTF-8 bytes.
    void percentEncodingMatchesQUrl_data()
    {
        QTest::addColumn<QString>("text");
        QString ascii;
        for (char16_t c = 1; c < 0x80; ++c)
            ascii.append(QChar(c));
        QTest::newRow("ascii") << ascii;
        QTest::newRow("multi-byte") << QString::fromUcs4(U"\u00E9\u4E2D\uFF0C\U0001F600\U00020000 \u3002");
        QTest::newRow("empty") << QString();
    }
    void percentEncodingMatchesQUrl()
    {
        QFETCH(QString, text);
        QCOMPARE(percentEncode(text), QUrl::toPercentEncoding(text));
        QCOMPARE(formEncode(text), QUrl::toPercentEncoding(text, " ").replace(' ', '+'));
    }

    void lineEnds()
    {
        QCOMPARE(normalizeLineEnds("a\r\nb\rc\n\r\n"), QStringLiteral("a\nb\nc\n\n"));
        // Tested here on every platform, though only Windows writes it.
        QCOMPARE(crLfLineEnds(QStringLiteral("甲\n乙\n\n")), QStringLiteral("甲\r\n乙\r\n\r\n"));
        QCOMPARE(crLfLineEnds(QString()), QString());
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("gbk");
        const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("中文测试"));
        QTest::newRow("ascii") << QByteArray("plain") << true << true;
        QTest::newRow("utf-8, not gbk") << QStringLiteral("中文测试。").toUtf8() << true << false;
        QTest::newRow("gbk") << gbk << false << true;
        QTest::newRow("truncated utf-8") << QStringLiteral("中。").toUtf8().left(5) << false << false;
        QTest::newRow("lone 0xff") << QByteArray("a\xff") << false << false;
        QTest::newRow("gbk cut in a character") << gbk.left(3) << false << false;
        QTest::newRow("stray 0x80") << QByteArray("euro \x80") << false << false;
        QTest::newRow("gbk user-defined area") << QByteArray("\xAA\xA1") << false << false;
    }
    void strictDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(bool, gbk);
        QCOMPARE(decodeStrictUtf8(bytes).has_value(), utf8);
        QCOMPARE(decodeStrictGbk(bytes).has_value(), gbk);
    }

    void bomStaysInTheText()
    {
        const auto text = decodeStrictUtf8(QByteArray("\xEF\xBB\xBFhi"));
        QVERIFY(text.has_value());
        QCOMPARE(text->size(), 3);
        QCOMPARE(text->at(0), QChar(0xFEFF));
    }

    // Well-formed input comes back as it is; each ill-formed piece becomes one U+FFFD, as Unicode recommends:
    // a lead byte with what of its sequence is sound, or a byte that can begin nothing.
    void utf8ForTheParser_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ascii = "<html><body>plain text, long enough for whole words</body></html>";
        const QByteArray fffd = "\xEF\xBF\xBD";
        QTest::newRow("ascii") << ascii << QByteArray() << ascii;
        const QByteArray multiByte = ascii + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" + ascii;
        QTest::newRow("two to four bytes") << multiByte << QByteArray("utf-8") << multiByte;
        QTest::newRow("highest code point")
            << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("UTF8") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF"
                                                            "abc")
                                              << QByteArray()
                                              << QByteArray("\xEF\xBB\xBF"
                                                            "abc");
        QTest::newRow("overlong two bytes") << ascii + "\xC0\xAF" << QByteArray() << ascii + fffd + fffd;
        QTest::newRow("overlong three bytes") << QByteArray("a\xE0\x80\xAF"
                                                            "b")
                                              << QByteArray() << "a" + fffd + fffd + fffd + "b";
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80"
                                                 "b")
                                   << QByteArray() << "a" + fffd + fffd + fffd + "b";
        QTest::newRow("above U+10FFFF") << QByteArray("a\xF4\x90\x80\x80") << QByteArray()
                                        << "a" + fffd + fffd + fffd + fffd;
        // Here the decoder departs from the recommendation: one U+FFFD for each byte of the cut sequence.
        QTest::newRow("cut short at the end") << ascii + "\xE4\xB8" << QByteArray() << ascii + fffd + fffd;
        QTest::newRow("stray continuation")
            << QByteArray("abcdefgh\x80ijklmnop") << QByteArray() << "abcdefgh" + fffd + "ijklmnop";
        QTest::newRow("lead byte F5") << QByteArray("\xF5\x80\x80\x80") << QByteArray() << fffd + fffd + fffd + fffd;
        QTest::newRow("unknown charset is UTF-8")
            << QByteArray("\xE4\xB8\xAD") << QByteArray("x-none") << QByteArray("\xE4\xB8\xAD");
        // 中文 in GBK, and the same two characters in UTF-8.
        QTest::newRow("GBK declared") << QByteArray("\xD6\xD0\xCE\xC4") << QByteArray("gbk")
                                      << QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
    }
    void utf8ForTheParser()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, expected);
        QCOMPARE(utf8ByCharset(bytes, charset), expected);
        QCOMPARE(decodeByCharset(bytes, charset), QString::fromUtf8(expected));
    }

    void charsetDecoding()
    {
        const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("文章"));
        QCOMPARE(decodeByCharset(gbk, "gbk"), QStringLiteral("文章"));
        QCOMPARE(decodeByCharset(QStringLiteral("文章").toUtf8(), ""), QStringLiteral("文章"));
        QCOMPARE(decodeByCharset(QStringLiteral("文章").toUtf8(), "no-such-charset"), QStringLiteral("文章"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
