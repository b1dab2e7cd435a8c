// Tests of LoginThread, the sign-in worker, against the test HTTPS server and the real credential store.
#include "logingui/loginthread.h"

#include "function/credential_store.h"
#include "support/private_keyring.h"
#include "support/scratch_files.h"
#include "support/stdout_capture.h"
#include "support/test_server.h"
#include "support/without_dac_override.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

namespace {

constexpr double kClientVersion = 3.21;
// Far beyond the bound within which a discarded attempt must have ended.
constexpr int kLongTimeLimitMs = 120000;
constexpr int kDiscardBoundMs = 30000;
// Far beyond any attempt here (each request has its time limit), short of the test runner's own limit.
constexpr int kWorkerBoundMs = 300000;
const QByteArray kSignedInReply
    = "{ \"code\": 200, \"msg\": \"ok\", \"list_data\": { \"username\": \"账号甲\", \"tongzhi\": \"今日通知\" } }";

QString uniqueUser()
{
    return uniqueName(QStringLiteral("lt-"));
}

} // namespace

class TestLoginThread : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> workDir;
    QString startDir;
    QTextCodec* localeCodec = nullptr;

    void serve(const QByteArray& version, const ScriptedReply& login)
    {
        server->route("/guibanben", [version](const RecordedRequest&) { return ScriptedReply::text(version); });
        server->route("/guiapi/login", [login](const RecordedRequest&) { return login; });
    }

    // The version query or the login request never answers; returns its path.
    QByteArray serveHanging(bool versionHangs)
    {
        ScriptedReply hanging;
        hanging.hang = true;
        const QByteArray path = versionHangs ? "/guibanben" : "/guiapi/login";
        // The first route of a path wins, so the hanging one goes in before the others.
        server->route(path, [hanging](const RecordedRequest&) { return hanging; });
        serve("3.21", ScriptedReply::json(kSignedInReply));
        return path;
    }

    // Runs one attempt to its end and returns every record it emitted, delivered queued as to a window.
    QList<QVariantMap> attempt(const QString& user, const QString& password, double banben = kClientVersion)
    {
        QList<QVariantMap> records;
        QObject receiver;
        LoginThread worker(user, password, banben);
        connect(&worker, &LoginThread::data, &receiver, [&records](const QVariantMap& record) { records << record; });
        worker.start();
        // The credential store is served on this thread, so its events must keep flowing.
        const QDeadlineTimer bound(kWorkerBoundMs);
        while (!worker.wait(10)) {
            if (bound.hasExpired())
                qFatal("the sign-in worker did not end");
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return records;
    }

private slots:
    void initTestCase()
    {
        requirePrivateKeyring();
        qRegisterMetaType<DataPtr>("DataPtr");
        startDir = QDir::currentPath();
        localeCodec = QTextCodec::codecForLocale();
    }

    void init()
    {
        server = freshServer();
        workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(workDir->isValid());
        QVERIFY(QDir::setCurrent(workDir->path()));
    }

    void cleanup()
    {
        QTextCodec::setCodecForLocale(localeCodec);
        QFile::setPermissions(workDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir::setCurrent(startDir);
        workDir.reset();
        server.reset();
    }

    void parseVersion_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("number");
        QTest::newRow("plain") << QByteArray("3.21") << true << 3.21;
        QTest::newRow("white space around") << QByteArray(" \t3.3\r\n") << true << 3.3;
        QTest::newRow("3.100 is 3.1") << QByteArray("3.100") << true << 3.1;
        QTest::newRow("integer") << QByteArray("4") << true << 4.0;
        QTest::newRow("leading point") << QByteArray(".5") << true << 0.5;
        QTest::newRow("exponent") << QByteArray("3.21e0") << true << 3.21;
        QTest::newRow("empty") << QByteArray() << false << 0.0;
        QTest::newRow("blank") << QByteArray(" \n") << false << 0.0;
        QTest::newRow("html") << QByteArray("<html><body>502</body></html>") << false << 0.0;
        QTest::newRow("trailing text") << QByteArray("3.21abc") << false << 0.0;
        QTest::newRow("dotted parts") << QByteArray("3.21.1") << false << 0.0;
        QTest::newRow("decimal comma") << QByteArray("3,21") << false << 0.0;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false << 0.0;
        QTest::newRow("infinity") << QByteArray("inf") << false << 0.0;
        QTest::newRow("nan") << QByteArray("nan") << false << 0.0;
        QTest::newRow("too large") << QByteArray("1e999") << false << 0.0;
    }
    void parseVersion()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(double, number);
        const std::optional<double> parsed = LoginThread::parseVersion(body);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, number);
    }

    void versionGate_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("3.21 proceeds") << QByteArray("3.21") << 200 << QStringLiteral("登录成功");
        QTest::newRow("3.100 proceeds") << QByteArray("3.100") << 200 << QStringLiteral("登录成功");
        QTest::newRow("older proceeds") << QByteArray("\n3.2\n") << 200 << QStringLiteral("登录成功");
        QTest::newRow("3.22 is newer") << QByteArray("3.22") << 201 << QStringLiteral("发现新版本");
        QTest::newRow("3.3 is newer") << QByteArray("3.3") << 201 << QStringLiteral("发现新版本");
        // Rows where the order of the texts is not the order of the numbers.
        QTest::newRow("10.0 is newer") << QByteArray("10.0") << 201 << QStringLiteral("发现新版本");
        QTest::newRow("3.210 is 3.21") << QByteArray("3.210") << 200 << QStringLiteral("登录成功");
        QTest::newRow("03.21 is 3.21") << QByteArray("03.21") << 200 << QStringLiteral("登录成功");
        QTest::newRow("03.3 is newer") << QByteArray("03.3") << 201 << QStringLiteral("发现新版本");
        QTest::newRow("3.21e0 is 3.21") << QByteArray(" 3.21e0") << 200 << QStringLiteral("登录成功");
        QTest::newRow("4e0 is newer") << QByteArray("4e0") << 201 << QStringLiteral("发现新版本");
        QTest::newRow("empty body") << QByteArray() << 404 << QStringLiteral("服务器未响应");
        QTest::newRow("html body") << QByteArray("<html><body>Bad Gateway</body></html>") << 404
                                   << QStringLiteral("服务器未响应");
    }
    void versionGate()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, code);
        QFETCH(QString, msg);
        serve(version, ScriptedReply::json(kSignedInReply));
        const QList<QVariantMap> records = attempt(uniqueUser(), QStringLiteral("pw"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value("code").toInt(), code);
        QCOMPARE(records[0].value("msg").toString(), msg);
        QCOMPARE(server->requests("/guiapi/login").size(), code == 200 ? 1 : 0);
        const QList<RecordedRequest> versionRequests = server->requests("/guibanben");
        QCOMPARE(versionRequests.size(), 1);
        QCOMPARE(versionRequests[0].method, QByteArray("GET"));
    }

    void loginReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("signed in") << 200 << kSignedInReply << 200;
        QTest::newRow("signed in, error status") << 500 << kSignedInReply << 200;
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":400,\"msg\":\"密码错误\"}") << 400;
        QTest::newRow("other code") << 200 << QByteArray("{\"code\":0}") << 400;
        QTest::newRow("code as text") << 200 << QByteArray("{\"code\":\"200\"}") << 400;
        QTest::newRow("no code") << 200 << QByteArray("{\"msg\":\"登录成功\"}") << 404;
        QTest::newRow("null code") << 200 << QByteArray("{\"code\":null}") << 404;
        QTest::newRow("not json") << 502 << QByteArray("<html>Bad Gateway</html>") << 404;
        QTest::newRow("json array") << 200 << QByteArray("[200]") << 404;
    }
    void loginReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        serve("3.21", ScriptedReply::json(body, status));
        const QString user = uniqueUser();
        const QString password = QStringLiteral("pw-") + user;
        const QList<QVariantMap> records = attempt(user, password);
        QCOMPARE(records.size(), 1);
        const QVariantMap record = records[0];
        QCOMPARE(record.value("code").toInt(), code);
        if (code != 200) {
            QCOMPARE(record.keys(), QStringList({ "code", "msg" }));
            QCOMPARE(record.value("msg").toString(),
                code == 400 ? QStringLiteral("登录失败") : QStringLiteral("服务器未响应"));
            return;
        }
        QCOMPARE(record.keys(), QStringList({ "code", "data_list", "msg", "session", "username" }));
        QCOMPARE(record.value("msg").toString(), QStringLiteral("登录成功"));
        QCOMPARE(record.value("username").toString(), user);
        QCOMPARE(record.value("data_list").toMap(), QJsonDocument::fromJson(body).object().toVariantMap());
        QVERIFY(record.value("session").value<DataPtr>());
    }

    void unreachableService()
    {
        QString closedAddress;
        {
            TestServer gone;
            closedAddress = gone.baseUrl();
        }
        qputenv("LANBI_BASE_URL", closedAddress.toUtf8());
        const QList<QVariantMap> records = attempt(uniqueUser(), QStringLiteral("pw"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value("code").toInt(), 404);
        QCOMPARE(records[0].value("msg").toString(), QStringLiteral("服务器未响应"));
    }

    void timeLimit_data()
    {
        QTest::addColumn<bool>("versionHangs");
        QTest::newRow("version query") << true;
        QTest::newRow("login request") << false;
    }
    void timeLimit()
    {
        QFETCH(bool, versionHangs);
        qputenv("LANBI_TIMEOUT_MS", "300");
        serveHanging(versionHangs);
        const QList<QVariantMap> records = attempt(uniqueUser(), QStringLiteral("pw"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value("code").toInt(), 404);
        QCOMPARE(server->requests("/guiapi/login").size(), versionHangs ? 0 : 1);
    }

    // A discarded attempt ends its request under way well before the time limit and sends no login.
    void discardEndsRequestUnderWay_data() { timeLimit_data(); }
    void discardEndsRequestUnderWay()
    {
        QFETCH(bool, versionHangs);
        qputenv("LANBI_TIMEOUT_MS", QByteArray::number(kLongTimeLimitMs));
        const QByteArray hangingPath = serveHanging(versionHangs);
        QVERIFY(writeFile("user.ini", "before"));
        const QString user = uniqueUser();
        LoginThread worker(user, QStringLiteral("pw"), kClientVersion);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(server->requests(hangingPath).size(), 1, kDiscardBoundMs);
        worker.discard();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), kDiscardBoundMs);
        QCOMPARE(server->requests("/guiapi/login").size(), versionHangs ? 0 : 1);
        QCOMPARE(readFile("user.ini"), QByteArray("before"));
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::nullopt);
    }

    void credentialsSentAsTyped_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("spaces and signs kept") << QStringLiteral(" 张三 &x ") << QStringLiteral(" p=w+d ");
        QTest::newRow("empty fields") << QString() << QString();
    }
    void credentialsSentAsTyped()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        serve("3.21", ScriptedReply::json("{\"code\":400}"));
        attempt(user, password);
        const QList<RecordedRequest> logins = server->requests("/guiapi/login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].method, QByteArray("POST"));
        QCOMPARE(logins[0].form.size(), 2);
        QCOMPARE(logins[0].form[0].first, QByteArray("username"));
        QCOMPARE(logins[0].form[1].first, QByteArray("password"));
        QCOMPARE(logins[0].formValue("username"), user);
        QCOMPARE(logins[0].formValue("password"), password);
    }

    // The version query keeps no cookies; the session in the record is the one that signed in.
    void sessionOfTheRecord()
    {
        server->route("/guibanben", [](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text("3.21");
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("version_cookie=1; Path=/")));
            return reply;
        });
        server->route("/guiapi/login", [](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::json(kSignedInReply);
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/")));
            return reply;
        });
        server->route("/guiapi/userinfo", [](const RecordedRequest&) { return ScriptedReply::json(kSignedInReply); });
        const QList<QVariantMap> records = attempt(uniqueUser(), QStringLiteral("pw"));
        QCOMPARE(records.size(), 1);
        const DataPtr session = records[0].value("session").value<DataPtr>();
        QVERIFY(session);
        QVERIFY(session->userinfo("userinfo", {}).ok());
        const RecordedRequest login = server->requests("/guiapi/login").first();
        QVERIFY(login.cookie("version_cookie").isEmpty());
        const RecordedRequest later = server->requests("/guiapi/userinfo").first();
        QCOMPARE(later.cookie("sid"), QByteArray("abc123"));
        QVERIFY(later.cookie("version_cookie").isEmpty());
    }

    void successReplacesRememberedSignIn()
    {
        serve("3.21", ScriptedReply::json(kSignedInReply));
        QVERIFY(writeFile("user.ini", "old-user\r\nold-password"));
        const QString user = uniqueUser();
        const QString password = QStringLiteral("新密码-") + user;
        const QList<QVariantMap> records = attempt(user, password);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value("code").toInt(), 200);
        QCOMPARE(readFile("user.ini"), QTextCodec::codecForLocale()->fromUnicode(user));
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::optional<QString>(password));
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList({ "user.ini" }));
        const auto remembered = LoginThread::readRemembered();
        QVERIFY(remembered);
        QCOMPARE(remembered->user, user);
        QCOMPARE(remembered->password, password);
    }

    void failureLeavesRememberedSignIn_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("login");
        QTest::newRow("refused") << QByteArray("3.21") << QByteArray("{\"code\":400,\"msg\":\"密码错误\"}");
        QTest::newRow("newer version") << QByteArray("3.22") << kSignedInReply;
        QTest::newRow("not json") << QByteArray("3.21") << QByteArray("<html></html>");
    }
    void failureLeavesRememberedSignIn()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, login);
        serve(version, ScriptedReply::json(login));
        const QByteArray before = "keep-user\r\nkeep-password";
        QVERIFY(writeFile("user.ini", before));
        const QString user = uniqueUser();
        const QList<QVariantMap> records = attempt(user, QStringLiteral("pw"));
        QCOMPARE(records.size(), 1);
        QVERIFY(records[0].value("code").toInt() != 200);
        QCOMPARE(readFile("user.ini"), before);
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::nullopt);
    }

    void readRemembered_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("content"); // "USER" stands for the row's user name
        QTest::addColumn<QByteArray>("storedFor"); // the name the store holds the password "s" under, if not empty
        QTest::addColumn<QByteArray>("expectedUser");
        QTest::addColumn<QString>("password");
        QTest::newRow("no file") << false << QByteArray() << QByteArray("USER") << QByteArray() << QString();
        QTest::newRow("name, store") << true << QByteArray("USER") << QByteArray("USER") << QByteArray("USER")
                                     << QStringLiteral("s");
        QTest::newRow("name and line break, store")
            << true << QByteArray("USER\r\n") << QByteArray("USER") << QByteArray("USER") << QStringLiteral("s");
        QTest::newRow("name and LF, store")
            << true << QByteArray("USER\n") << QByteArray("USER") << QByteArray("USER") << QStringLiteral("s");
        QTest::newRow("name, nothing stored")
            << true << QByteArray("USER") << QByteArray() << QByteArray("USER") << QString();
        QTest::newRow("two lines CR LF") << true << QByteArray("USER\r\nfile-pw") << QByteArray("USER")
                                         << QByteArray("USER") << QStringLiteral("file-pw");
        QTest::newRow("two lines LF, spaces kept") << true << QByteArray("  USER \t\n  file pw  ") << QByteArray()
                                                   << QByteArray("  USER \t") << QStringLiteral("  file pw  ");
        // The store is asked for the name as written, not for a trimmed one.
        QTest::newRow("trailing space, store")
            << true << QByteArray("USER ") << QByteArray("USER ") << QByteArray("USER ") << QStringLiteral("s");
        QTest::newRow("leading spaces, store")
            << true << QByteArray("  USER") << QByteArray("  USER") << QByteArray("  USER") << QStringLiteral("s");
        QTest::newRow("trailing space and CR LF, store")
            << true << QByteArray("USER \r\n") << QByteArray("USER ") << QByteArray("USER ") << QStringLiteral("s");
        QTest::newRow("empty file") << true << QByteArray() << QByteArray() << QByteArray() << QString();
    }
    void readRemembered()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, storedFor);
        QFETCH(QByteArray, expectedUser);
        QFETCH(QString, password);
        const QByteArray user = uniqueUser().toUtf8();
        if (!storedFor.isEmpty())
            QVERIFY(credential_store::write(credential_store::kPasswordService,
                QString::fromUtf8(storedFor.replace("USER", user)), QStringLiteral("s")));
        if (fileExists)
            QVERIFY(writeFile("user.ini", content.replace("USER", user)));
        const auto remembered = LoginThread::readRemembered();
        QCOMPARE(remembered.has_value(), fileExists);
        if (!fileExists)
            return;
        QCOMPARE(remembered->user, QString::fromUtf8(expectedUser.replace("USER", user)));
        QCOMPARE(remembered->password, password);
    }

    // A name signed in with spaces around it comes back as it was typed, with its own password.
    void spacedNameRemembered_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("trailing space") << QString() << QStringLiteral(" ");
        QTest::newRow("leading spaces") << QStringLiteral("  ") << QString();
        QTest::newRow("tab and space around") << QStringLiteral("\t") << QStringLiteral(" ");
    }
    void spacedNameRemembered()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        serve("3.21", ScriptedReply::json(kSignedInReply));
        const QString bare = uniqueUser();
        const QString user = before + bare + after;
        QVERIFY(credential_store::write(credential_store::kPasswordService, bare, QStringLiteral("bare-pw")));
        QCOMPARE(attempt(user, QStringLiteral("spaced-pw")).value(0).value("code").toInt(), 200);
        QCOMPARE(readFile("user.ini"), user.toUtf8());
        const auto remembered = LoginThread::readRemembered();
        QVERIFY(remembered);
        QCOMPARE(remembered->user, user);
        QCOMPARE(remembered->password, QStringLiteral("spaced-pw"));
    }

    // user.ini is in the desktop's narrow code page, GBK on a Simplified-Chinese Windows.
    void userFileInLocaleCodePage()
    {
        QTextCodec* gbk = QTextCodec::codecForName("GBK");
        QVERIFY(gbk);
        QTextCodec::setCodecForLocale(gbk);
        serve("3.21", ScriptedReply::json(kSignedInReply));
        const QString user = QStringLiteral("张三") + uniqueUser();
        QCOMPARE(attempt(user, QStringLiteral("pw")).value(0).value("code").toInt(), 200);
        const QByteArray written = readFile("user.ini");
        QCOMPARE(written, gbk->fromUnicode(user));
        QVERIFY(written != user.toUtf8());
        const auto remembered = LoginThread::readRemembered();
        QVERIFY(remembered);
        QCOMPARE(remembered->user, user);
        QCOMPARE(remembered->password, QStringLiteral("pw"));
    }

    // A name the code page cannot hold would come back as another name: the old file stays.
    // The earlier name stays, but never an old password line in the clear.
    void unencodableNameKeepsName_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("name alone") << QByteArray("earlier") << QByteArray("earlier");
        QTest::newRow("name and line break") << QByteArray("earlier\r\n") << QByteArray("earlier\r\n");
        QTest::newRow("password line, CR LF") << QByteArray("earlier\r\nold-pw") << QByteArray("earlier");
        QTest::newRow("password line, LF") << QByteArray("earlier\nold-pw\n") << QByteArray("earlier");
    }
    void unencodableNameKeepsName()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        serve("3.21", ScriptedReply::json(kSignedInReply));
        QVERIFY(writeFile("user.ini", before));
        QCOMPARE(
            attempt(QStringLiteral("张三") + uniqueUser(), QStringLiteral("pw")).value(0).value("code").toInt(), 200);
        QCOMPARE(readFile("user.ini"), after);
    }

    void readOnlyWorkingDirectory()
    {
        serve("3.21", ScriptedReply::json(kSignedInReply));
        QVERIFY(writeFile("user.ini", "before\r\nbefore-pw"));
        QVERIFY(QFile::setPermissions(workDir->path(), QFile::ReadOwner | QFile::ExeOwner));
        const QString user = uniqueUser();
        QList<QVariantMap> records;
        {
            WithoutDacOverride readOnly;
            QFile probe(QStringLiteral("probe"));
            QVERIFY2(!probe.open(QIODevice::WriteOnly), "the working directory should not be writable");
            records = attempt(user, QStringLiteral("pw"));
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].value("code").toInt(), 200);
        QCOMPARE(readFile("user.ini"), QByteArray("before\r\nbefore-pw"));
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList({ "user.ini" }));
        QCOMPARE(credential_store::read(credential_store::kPasswordService, user), std::optional<QString>("pw"));
    }

    void passwordNeverOnStandardOutput_data()
    {
        QTest::addColumn<QByteArray>("login");
        QTest::newRow("signed in") << kSignedInReply;
        QTest::newRow("refused") << QByteArray("{ \"code\": 400, \"msg\": \"密码错误\" }");
        QTest::newRow("not json") << QByteArray("<html>oops</html>");
    }
    void passwordNeverOnStandardOutput()
    {
        QFETCH(QByteArray, login);
        serve("3.21", ScriptedReply::json(login));
        const QString user = uniqueUser();
        const QString password = QStringLiteral("Secret-%1-密码").arg(user);
        QByteArray output;
        {
            StdoutCapture capture;
            attempt(user, password);
            output = capture.text();
        }
        // The raw body and, for JSON, the decoded record are printed; the password never is.
        QVERIFY(output.contains(login));
        const QJsonDocument decoded = QJsonDocument::fromJson(login);
        if (decoded.isObject())
            QVERIFY(output.contains(QJsonDocument(decoded.object()).toJson(QJsonDocument::Compact)));
        QVERIFY(!output.contains(password.toUtf8()));
        QVERIFY(!output.contains(QUrl::toPercentEncoding(password)));
    }
};

QTEST_GUILESS_MAIN(TestLoginThread)
#include "test_loginthread.moc"
