// Contract tests of lanbi-standin, the local stand-in service, through the client's own Data, search and extraction.
#include "function/get_data.h"
#include "function/html.h"
#include "function/settings.h"
#include "maingui/czms/czms.h"
#include "maingui/ycd/sources.h"
#include "maingui/ycd/ycd_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Generous bounds against a hung program; no test depends on how fast it is.
constexpr int kProcessBoundMs = 60000;
constexpr int kPollMs = 20;
constexpr int kCheckBoundMs = 120000;
constexpr int kTextLimit = 5000;
// A long body, well past the stand-in's refusal size.
constexpr int kHugeBodyBytes = 3 * 1024 * 1024;

const QString kUser = QStringLiteral("测试用户");
const QString kPassword = QStringLiteral("正确 horse&battery=staple");
const QString kSearchCookie = QStringLiteral("BAIDUID=standin-test");
const QString kCorpusDir = QStringLiteral(LANBI_SOURCE_DIR "/standin/corpus");

// Everyday words of every channel's lists, two paragraphs, several clauses per sentence.
const QString kSample = QStringLiteral("我们非常喜欢这个产品，因为它很好用，而且价格便宜。大家可以试试，"
                                       "如果觉得不错，就推荐给朋友。\n现在每天早上，我都会认真地准备早餐。"
                                       "这个方法很简单，效果也特别明显。");

struct RunResult
{
    int exitCode = -1;
    QString out;
};

QString standinExe()
{
    return QStringLiteral(LANBI_STANDIN_EXE);
}

// One command of the program, with `input` on its standard input.
RunResult runCommand(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(standinExe(), arguments);
    if (!process.waitForStarted(kProcessBoundMs))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kProcessBoundMs))
        process.kill();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()) };
}

// A stand-in running on a free port with its own data folder; stopped when destroyed.
class Standin
{
public:
    bool start(const QString& dataFolder, const QString& version = {}, const QStringList& options = {})
    {
        logFile = QDir(dataFolder).filePath(QStringLiteral("standin-%1.log").arg(++starts));
        process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!version.isEmpty())
            environment.insert(QStringLiteral("LANBI_STANDIN_VERSION"), version);
        process->setProcessEnvironment(environment);
        // A file rather than a pipe: nothing blocks the program while the test does not read.
        process->setStandardOutputFile(logFile);
        process->start(standinExe(),
            QStringList { QStringLiteral("--data"), dataFolder, QStringLiteral("--port"), "0" } + options);
        if (!process->waitForStarted(kProcessBoundMs))
            return false;
        const QRegularExpression listening(QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)/"));
        const QRegularExpression ca(QStringLiteral("CA file: (.+)\\n"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kProcessBoundMs && process->state() == QProcess::Running) {
            QFile log(logFile);
            const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
            const QRegularExpressionMatch portMatch = listening.match(text);
            if (portMatch.hasMatch()) {
                port = portMatch.captured(1).toInt();
                caFile = ca.match(text).captured(1);
                return true;
            }
            QThread::msleep(kPollMs);
        }
        return false;
    }

    ~Standin()
    {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(kProcessBoundMs))
            process->kill();
        process->waitForFinished(kProcessBoundMs);
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    std::unique_ptr<QProcess> process;
    QString logFile;
    QString caFile;
    int port = 0;
    int starts = 0;
};

struct CorpusArticle
{
    QString id; // the file's name without its suffix, as the article's address holds it
    QString title;
    QStringList paragraphs;
};

QList<CorpusArticle> readCorpus()
{
    QList<CorpusArticle> articles;
    const QDir dir(kCorpusDir);
    for (const QString& name : dir.entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        CorpusArticle article;
        article.id = QFileInfo(name).completeBaseName();
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString text = line.trimmed();
            if (text.isEmpty())
                continue;
            if (article.title.isEmpty())
                article.title = text;
            else
                article.paragraphs.append(text);
        }
        articles.append(article);
    }
    return articles;
}

QVariantMap jsonRecord(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().toVariantMap();
}

HttpResponse postRaw(HttpSession& http, const QString& url, const QByteArray& contentType, const QByteArray& body,
    const QByteArray& cookie = {})
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Content-Type", contentType } };
    request.body = body;
    request.cookie = cookie;
    return http.perform(request);
}

// The records of a worker run to its end; the spy records on the emitting thread, so every record is in once the
// thread has ended. Empty when it did not end in time.
template <typename Worker> QList<QVariantMap> recordsOf(Worker& worker)
{
    QSignalSpy spy(&worker, &Worker::data);
    worker.start();
    QList<QVariantMap> records;
    if (!worker.wait(kCheckBoundMs))
        return records;
    for (const QList<QVariant>& arguments : qAsConst(spy))
        records << arguments.first().toMap();
    return records;
}

} // namespace

class TestStandin : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dataFolder;
    Standin standin;
    QList<CorpusArticle> corpus;

    QString dataFile(const QString& name) const { return QDir(dataFolder.path()).filePath(name); }

    // A service session signed in as the test user.
    DataPtr signedIn()
    {
        auto data = std::make_shared<Data>();
        const ServiceReply reply
            = data->post(QStringLiteral("login"), { { "username", kUser }, { "password", kPassword } });
        return reply.ok() && reply.record.value("code").toInt() == 200 ? data : nullptr;
    }

    QVariantMap rewrite(Data& data, const QString& channel, const QString& text)
    {
        return data.post(QStringLiteral("danpian"), { { "aitd", channel }, { "content", text } }).record;
    }

    QByteArray searchPage(const QString& words)
    {
        HttpSession http(HttpSession::Cookies::None);
        return http.get(standin.origin() + "/s", { { "wd", QUrl::toPercentEncoding(words) } }).body;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataFolder.isValid());
        const RunResult added
            = runCommand({ "--data", dataFolder.path(), "--add-user", kUser }, kPassword.toUtf8() + "\n");
        QCOMPARE(added.exitCode, 0);
        QVERIFY(standin.start(dataFolder.path()));
        QCOMPARE(QFileInfo(standin.caFile).canonicalFilePath(), QFileInfo(dataFile("ca.pem")).canonicalFilePath());
        qputenv("LANBI_BASE_URL", (standin.origin() + "/").toUtf8());
        qputenv("LANBI_CA_FILE", standin.caFile.toUtf8());
        qputenv("LANBI_SEARCH_URL", standin.origin().toUtf8());
        qputenv("LANBI_ARTICLE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(standin.port));
        qputenv("LANBI_CREATION_COOKIE", kSearchCookie.toUtf8());
        qputenv("LANBI_SEARCH_COOKIE", kSearchCookie.toUtf8());
        corpus = readCorpus();
        QVERIFY(corpus.size() >= 24);
    }

    void secretsStayPrivate()
    {
        QFile accounts(dataFile("accounts.txt"));
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        const QByteArray content = accounts.readAll();
        QVERIFY(content.contains(kUser.toUtf8()));
        QVERIFY(!content.contains(kPassword.toUtf8()));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const char* name : { "accounts.txt", "server-key.pem", "ca-key.pem" })
            QCOMPARE(
                QFileInfo(dataFile(name)).permissions() & ~QFileDevice::ReadUser & ~QFileDevice::WriteUser, ownerOnly);
    }

    void helpReadsLikeAManualPage()
    {
        const RunResult help = runCommand({ "--help" });
        QCOMPARE(help.exitCode, 0);
        int at = -1;
        for (const char* section :
            { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXAMPLES" }) {
            const int found = help.out.indexOf(QRegularExpression(
                QStringLiteral("^%1$").arg(QLatin1String(section)), QRegularExpression::MultilineOption));
            QVERIFY2(found > at, section);
            at = found;
        }
        for (const char* item : { "--port", "--data", "--add-user", "--replace", "--ensure-demo", "--reset-demo",
                 "LANBI_STANDIN_PORT", "LANBI_STANDIN_DATA", "LANBI_STANDIN_VERSION", "LANBI_STANDIN_NOTICE",
                 "LANBI_STANDIN_SEARCH_LIMIT", "ca.pem", "accounts.txt", "liuyan.jsonl" })
            QVERIFY2(help.out.contains(QLatin1String(item)), item);
        // The search limit has an entry of its own among the options, not only a place in the synopsis.
        QVERIFY(help.out.contains(
            QRegularExpression(QStringLiteral("^  --search-limit N$"), QRegularExpression::MultilineOption)));
    }

    void unknownOptionIsAUsageError()
    {
        QProcess process;
        process.start(standinExe(), { "--no-such-option" });
        QVERIFY(process.waitForFinished(kProcessBoundMs));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.contains(QLatin1String("--no-such-option")) && error.contains(QLatin1String("usage:"))
                && error.contains(QLatin1String("--help")),
            qPrintable(error));
    }

    void addUserRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("password on the command line") << QStringList { "--add-user", "甲", "secret" } << QByteArray();
        QTest::newRow("name with a control character") << QStringList { "--add-user", "a\tb" } << QByteArray("pw\n");
        QTest::newRow("empty password") << QStringList { "--add-user", "乙" } << QByteArray("\n");
        QTest::newRow("existing name") << QStringList { "--add-user", kUser } << QByteArray("other\n");
    }
    void addUserRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFile accounts(dataFile("accounts.txt"));
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        const QByteArray before = accounts.readAll();
        accounts.close();
        const RunResult result = runCommand(QStringList { "--data", dataFolder.path() } + arguments, input);
        QVERIFY(result.exitCode != 0);
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        QCOMPARE(accounts.readAll(), before);
    }

    void demoAccountShownOnceAndReset()
    {
        const QRegularExpression shown(
            QStringLiteral("^demo account: demo / (\\S+)$"), QRegularExpression::MultilineOption);
        const RunResult first = runCommand({ "--data", dataFolder.path(), "--ensure-demo" });
        QCOMPARE(first.exitCode, 0);
        const QString password = shown.match(first.out).captured(1);
        QVERIFY2(!password.isEmpty(), qPrintable(first.out));

        const RunResult again = runCommand({ "--data", dataFolder.path(), "--ensure-demo" });
        QCOMPARE(again.exitCode, 0);
        QVERIFY(!again.out.contains(password));
        QVERIFY(again.out.contains(QStringLiteral("exists")));

        Data data;
        QCOMPARE(
            data.post("login", { { "username", "demo" }, { "password", password } }).record.value("code").toInt(), 200);

        const RunResult reset = runCommand({ "--data", dataFolder.path(), "--reset-demo" });
        const QString renewed = shown.match(reset.out).captured(1);
        QVERIFY(!renewed.isEmpty() && renewed != password);
        Data later;
        QCOMPARE(later.post("login", { { "username", "demo" }, { "password", password } }).record.value("code").toInt(),
            400);
        QCOMPARE(
            later.post("login", { { "username", "demo" }, { "password", renewed } }).record.value("code").toInt(), 200);
    }

    void versionQuery()
    {
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response = http.get(Settings::current().versionUrl());
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body, QByteArray("3.21"));
    }

    void secondStartReusesCertificate()
    {
        QFile ca(dataFile("ca.pem"));
        QFile cert(dataFile("server.pem"));
        QVERIFY(ca.open(QIODevice::ReadOnly) && cert.open(QIODevice::ReadOnly));
        const QByteArray caBefore = ca.readAll();
        const QByteArray certBefore = cert.readAll();
        ca.close();
        cert.close();

        Standin second;
        QVERIFY(second.start(dataFolder.path(), QStringLiteral("4.5")));
        QVERIFY(ca.open(QIODevice::ReadOnly) && cert.open(QIODevice::ReadOnly));
        QCOMPARE(ca.readAll(), caBefore);
        QCOMPARE(cert.readAll(), certBefore);
        // The same CA file is trusted, so the second instance's TLS checks out too.
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response = http.get(second.origin() + "/guibanben");
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(response.body, QByteArray("4.5"));
    }

    void login_data()
    {
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::newRow("right password") << FormFields { { "username", kUser }, { "password", kPassword } } << 200
                                        << QStringLiteral("登录成功");
        QTest::newRow("wrong password") << FormFields { { "username", kUser }, { "password", "wrong" } } << 400
                                        << QStringLiteral("用户名或密码错误");
        QTest::newRow("unknown user") << FormFields { { "username", "无此人" }, { "password", kPassword } } << 400
                                      << QStringLiteral("用户名或密码错误");
        QTest::newRow("password missing")
            << FormFields { { "username", kUser } } << 400 << QStringLiteral("请求缺少字段：password");
    }
    void login()
    {
        QFETCH(FormFields, fields);
        QFETCH(int, code);
        QFETCH(QString, msg);
        Data data;
        const ServiceReply reply = data.post("login", fields);
        QVERIFY2(reply.ok(), qPrintable(reply.error));
        QCOMPARE(reply.record.value("code").toInt(), code);
        QCOMPARE(reply.record.value("msg").toString(), msg);
        const QVariantMap user = reply.record.value("list_data").toMap();
        QCOMPARE(user.value("username").toString(), code == 200 ? kUser : QString());
        QCOMPARE(user.value("tongzhi").toString().isEmpty(), code != 200);
        // Only a successful sign-in leaves a session cookie, and scripts in a page cannot read it.
        const QList<QByteArray> cookies = data.session.cookieLines();
        const bool hasSession = std::any_of(cookies.begin(), cookies.end(), [](const QByteArray& line) {
            return line.startsWith("#HttpOnly_127.0.0.1") && line.contains("\tlanbi_session\t");
        });
        QCOMPARE(hasSession, code == 200);
    }

    void sessionRequired_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<QByteArray>("cookie");
        const QByteArray forged = "lanbi_session=" + QByteArray(64, 'a');
        const QList<QPair<QString, FormFields>> endpoints = {
            { "userinfo", { { "username", kUser } } },
            { "danpian", { { "aitd", "Ai1" }, { "content", kSample } } },
            { "liuyan", { { "liuyan", "你好" } } },
        };
        for (const auto& [path, fields] : endpoints) {
            QTest::addRow("%s without cookie", qPrintable(path)) << path << fields << QByteArray();
            QTest::addRow("%s with unknown cookie", qPrintable(path)) << path << fields << forged;
        }
    }
    void sessionRequired()
    {
        QFETCH(QString, path);
        QFETCH(FormFields, fields);
        QFETCH(QByteArray, cookie);
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response = postRaw(http, Settings::current().apiUrl(path),
            "application/x-www-form-urlencoded", HttpSession::encodeForm(fields), cookie);
        QVERIFY2(response.ok(), qPrintable(response.error));
        const QVariantMap record = jsonRecord(response.body);
        QCOMPARE(record.value("code").toInt(), 401);
        QVERIFY(!record.value("msg").toString().isEmpty());
    }

    void userinfoAnswersTheSignedInAccount()
    {
        const DataPtr data = signedIn();
        QVERIFY(data);
        const ServiceReply reply = data->userinfo("userinfo", { { "username", "someone else" } });
        QVERIFY(reply.ok());
        const QVariantMap user = reply.record.value("list_data").toMap();
        QCOMPARE(user.value("username").toString(), kUser);
        QVERIFY(!user.value("tongzhi").toString().isEmpty());
    }

    void channelRewrites_data()
    {
        QTest::addColumn<QString>("channel");
        for (const char* channel : { "Ai1", "Ai2", "Ai3", "Ai4", "Ai5" })
            QTest::newRow(channel) << QString::fromLatin1(channel);
    }
    void channelRewrites()
    {
        QFETCH(QString, channel);
        const DataPtr data = signedIn();
        QVERIFY(data);
        const QVariantMap first = rewrite(*data, channel, kSample);
        QCOMPARE(first.value("code").toInt(), 200);
        const QString content = first.value("content").toString();
        QVERIFY(!content.isEmpty());
        QVERIFY(content != kSample);
        QCOMPARE(content.count(QLatin1Char('\n')), kSample.count(QLatin1Char('\n')));
        QCOMPARE(rewrite(*data, channel, kSample).value("content").toString(), content);
    }

    void channelsDifferFromEachOther()
    {
        const DataPtr data = signedIn();
        QVERIFY(data);
        QSet<QString> outputs;
        for (const char* channel : { "Ai1", "Ai2", "Ai3", "Ai4", "Ai5" })
            outputs.insert(rewrite(*data, QString::fromLatin1(channel), kSample).value("content").toString());
        QCOMPARE(outputs.size(), 5);
    }

    void rewriteLimits_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        // A character outside the BMP is one character, though two UTF-16 units.
        const QString astral = QString::fromUcs4(U"\U00020000");
        QTest::newRow("empty") << "Ai1" << QString() << 400;
        QTest::newRow("5000 characters") << "Ai2" << astral.repeated(kTextLimit) << 200;
        QTest::newRow("5001 characters") << "Ai2" << astral.repeated(kTextLimit + 1) << 400;
        QTest::newRow("unknown channel") << "Ai9" << kSample << 400;
    }
    void rewriteLimits()
    {
        QFETCH(QString, channel);
        QFETCH(QString, text);
        QFETCH(int, code);
        const DataPtr data = signedIn();
        QVERIFY(data);
        const QVariantMap record = rewrite(*data, channel, text);
        QCOMPARE(record.value("code").toInt(), code);
        QVERIFY(code == 200 || !record.value("msg").toString().isEmpty());
    }

    void liuyanAppendsALine()
    {
        const DataPtr data = signedIn();
        QVERIFY(data);
        const QString message = QStringLiteral("界面很好用\n希望增加\"导出\"功能");
        const ServiceReply reply = data->liuyan(message);
        QVERIFY(reply.ok());
        QCOMPARE(reply.record.value("code").toInt(), 200);
        QFile file(dataFile("liuyan.jsonl"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        const QVariantMap line = jsonRecord(lines.last());
        QCOMPARE(line.value("user").toString(), kUser);
        QCOMPARE(line.value("liuyan").toString(), message);
        QVERIFY(!line.value("time").toString().isEmpty());
    }

    void badRequestsGetJsonErrors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        const QByteArray form = "application/x-www-form-urlencoded";
        QTest::newRow("unknown path") << QByteArray("GET") << "/guiapi/nothing" << QByteArray() << QByteArray() << 404;
        QTest::newRow("unknown article") << QByteArray("GET") << "/article/999" << QByteArray() << QByteArray() << 404;
        QTest::newRow("malformed form") << QByteArray("POST") << "/guiapi/login" << form
                                        << QByteArray("username=%zz&password=x") << 400;
        QTest::newRow("not a form") << QByteArray("POST") << "/guiapi/login" << QByteArray("application/json")
                                    << QByteArray("{\"username\":\"a\"}") << 400;
        QTest::newRow("not UTF-8") << QByteArray("POST") << "/guiapi/login" << form
                                   << QByteArray("username=%C4%E3&password=x") << 400;
        QTest::newRow("huge body") << QByteArray("POST") << "/guiapi/login" << form
                                   << "username=" + QByteArray(kHugeBodyBytes, 'a') << 413;
    }
    void badRequestsGetJsonErrors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response = method == "GET" ? http.get(standin.origin() + path)
                                                      : postRaw(http, standin.origin() + path, contentType, body);
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(int(response.status), code);
        const QVariantMap record = jsonRecord(response.body);
        QCOMPARE(record.value("code").toInt(), code);
        QVERIFY(!record.value("msg").toString().isEmpty());
        // The stand-in is still there after it.
        QCOMPARE(http.get(standin.origin() + "/guibanben").body, QByteArray("3.21"));
    }

    void resultsPageHasTheStructureOfTheSearch()
    {
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response
            = http.get(standin.origin() + "/s", { { "ie", "utf-8" }, { "wd", QUrl::toPercentEncoding("番茄炒蛋") } });
        QCOMPARE(response.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        const HtmlDocument page = HtmlDocument::parse(response.body);
        const QStringList links = page.strings("//*[@id=\"content_left\"]/div/h3/a/@href");
        QVERIFY(!links.isEmpty());
        for (const QString& link : links)
            QVERIFY2(link.startsWith(standin.origin() + "/article/"), qPrintable(link));
        const QList<HtmlDocument::Node> blocks = page.nodes("//*[@id=\"content_left\"]");
        QCOMPARE(blocks.size(), 1);
        QVERIFY(page.strings(".//em/text()", blocks.first()).contains(QStringLiteral("番茄炒蛋")));
        QVERIFY(page.strings("./div/h3/a/em/text()", blocks.first()).contains(QStringLiteral("番茄炒蛋")));
    }

    void noHitStillHasTheResultsBlock()
    {
        const HtmlDocument page = HtmlDocument::parse(searchPage(QStringLiteral("zqxwvj")));
        QCOMPARE(page.nodes("//*[@id=\"content_left\"]").size(), 1);
        QVERIFY(page.strings("//*[@id=\"content_left\"]/div/h3/a/@href").isEmpty());
        QVERIFY(page.strings("//*[@id=\"content_left\"]//em/text()").isEmpty());
    }

    void segmentScores_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("corpus clause") << QStringLiteral("刷短视频更会让人越看越精神") << 0.0 << 0.05;
        // A length-split piece: it crosses a comma and starts mid-sentence.
        QTest::newRow("corpus piece across a comma")
            << QStringLiteral("不管前一天睡得多晚，第二天尽量在") << 0.0 << 0.1;
        QTest::newRow("fresh text") << QStringLiteral("量子计算机的纠错码研究取得进展") << 0.6 << 1.0;
    }
    void segmentScores()
    {
        QFETCH(QString, segment);
        QFETCH(double, low);
        QFETCH(double, high);
        const ycd_test::SearchContext context { Settings::current(), kSearchCookie };
        HttpSession http(HttpSession::Cookies::None);
        const double score = ycd_test::get_word(segment, http, context);
        QVERIFY2(score >= low && score <= high, qPrintable(QString::number(score)));
    }

    void originalityCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("corpus paragraph") << corpus.value(6).paragraphs.value(1) << 0.0 << 10.0;
        QTest::newRow("fresh paragraph") << QStringLiteral(
            "傍晚的操场上，几个学生正在练习接力赛跑。教练吹响哨子，提醒大家交接棒时不要回头。"
            "远处的篮球架下，两只麻雀啄食着散落的饼干屑。")
                                         << 40.0 << 100.0;
    }
    void originalityCheck()
    {
        QFETCH(QString, text);
        QFETCH(double, low);
        QFETCH(double, high);
        QVERIFY(!text.isEmpty());
        ycd_test::flag = true;
        ycd_test::BackendThread check(text, std::nullopt);
        const QList<QVariantMap> records = recordsOf(check);
        QVERIFY(!records.isEmpty());
        const QVariantMap done = records.last();
        QCOMPARE(done.value("msg").toString(), ycd_test::kDoneMsg);
        const double percent = done.value("data").toDouble();
        QVERIFY2(percent >= low && percent <= high, qPrintable(QString::number(percent)));
    }

    // A paragraph of the corpus, checked and compared with its hits' pages: one page, its article, shares it whole.
    void sourceComparisonFindsTheArticle()
    {
        const QString text = corpus.value(6).paragraphs.value(1);
        QVERIFY(!text.isEmpty());
        ycd_test::flag = true;
        ycd_test::BackendThread check(text, std::nullopt);
        QList<ycd_test::SegmentResult> results;
        for (const QVariantMap& record : recordsOf(check)) {
            if (record.value("msg") != ycd_test::kProgressMsg)
                continue;
            ycd_test::SegmentResult result;
            result.score = record.value("data").toList().value(2).toDouble();
            result.sources = ycd_test::sourcesFromVariant(record.value(ycd_test::kSourcesKey));
            results << result;
        }
        const QStringList addresses = ycd_sources::sourceAddresses(results, 100);
        QVERIFY(!addresses.isEmpty());

        ycd_sources::BackendThread comparison(text, addresses);
        const QList<QVariantMap> compared = recordsOf(comparison);
        QVERIFY(!compared.isEmpty());
        QList<ycd_sources::SourcePage> sharing;
        for (const QVariantMap& record : compared) {
            if (record.value("msg") != ycd_sources::kPageMsg)
                continue;
            const ycd_sources::SourcePage page
                = ycd_sources::SourcePage::fromVariant(record.value(ycd_sources::kPageKey));
            QVERIFY2(page.read(), qPrintable(page.url + ": " + page.reason));
            if (page.overlap.shared > 0)
                sharing << page;
        }
        QCOMPARE(sharing.size(), 1);
        QCOMPARE(sharing.first().url, standin.origin() + "/article/" + corpus.value(6).id);
        QCOMPARE(sharing.first().title, corpus.value(6).title);
        QCOMPARE(sharing.first().overlap.share, 1.0);
        QCOMPARE(compared.last().value(ycd_sources::kShareKey).toDouble(), 1.0);
    }

    void siteQueryFindsArticlesThatExtract_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::newRow("title words") << QStringLiteral("番茄炒蛋");
        QTest::newRow("body words") << QStringLiteral("旧书交换");
        QTest::newRow("single characters only") << QStringLiteral("茶杯");
    }
    void siteQueryFindsArticlesThatExtract()
    {
        QFETCH(QString, keyword);
        QSet<QString> bodies;
        for (const CorpusArticle& article : corpus)
            bodies.insert(article.paragraphs.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        const czms::Article article = czms::get_article(keyword);
        QCOMPARE(int(article.outcome), int(czms::Article::Outcome::Found));
        QVERIFY2(bodies.contains(article.text), qPrintable(article.text.left(80)));
    }

    void siteQueryKeepsToItsHost()
    {
        const QString origin = standin.origin();
        const QStringList own = czms::hitLinks(searchPage(QStringLiteral("散步 inurl:127.0.0.1:%1").arg(standin.port)));
        QVERIFY(!own.isEmpty());
        for (const QString& link : own)
            QVERIFY(link.startsWith(origin + "/article/"));
        QVERIFY(czms::hitLinks(searchPage(QStringLiteral("散步 inurl:example.com"))).isEmpty());
        // A bare restriction lists the articles of that host.
        QVERIFY(!czms::hitLinks(searchPage(QStringLiteral("inurl:127.0.0.1"))).isEmpty());
    }

    // A search holding the trigger word gets the verification page, which the check does not score.
    void verificationPageOnRequest()
    {
        HttpSession http(HttpSession::Cookies::None);
        const HttpResponse response = http.get(
            standin.origin() + "/s", { { "wd", QUrl::toPercentEncoding(QStringLiteral("番茄炒蛋触发验证")) } });
        QCOMPARE(response.status, 200L);
        QCOMPARE(response.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        const HtmlDocument page = HtmlDocument::parse(response.body);
        QVERIFY(page.isValid());
        QVERIFY(page.nodes("//*[@id=\"content_left\"]").isEmpty());
        QVERIFY(QString::fromUtf8(response.body).contains(QStringLiteral("安全验证")));

        const ycd_test::SearchContext context { Settings::current(), kSearchCookie };
        const ycd_test::SegmentResult refused
            = ycd_test::checkSegment(QStringLiteral("番茄炒蛋触发验证"), http, context);
        QVERIFY(!refused.checked());
        QCOMPARE(refused.reason, ycd_test::kVerificationReason);
        QVERIFY(ycd_test::checkSegment(QStringLiteral("番茄炒蛋"), http, context).checked());
    }

    // With a search limit, the searches past it within ten seconds get the verification page: a check stops after
    // three of them.
    void searchLimit_data()
    {
        QTest::addColumn<bool>("byVariable");
        QTest::newRow("option") << false;
        QTest::newRow("variable") << true;
    }

    void searchLimit()
    {
        QFETCH(bool, byVariable);
        QTemporaryDir limitedData;
        QVERIFY(limitedData.isValid());
        Standin limited;
        if (byVariable)
            qputenv("LANBI_STANDIN_SEARCH_LIMIT", "2");
        const bool started = limited.start(limitedData.path(), {},
            byVariable ? QStringList() : QStringList { QStringLiteral("--search-limit"), QStringLiteral("2") });
        qunsetenv("LANBI_STANDIN_SEARCH_LIMIT");
        QVERIFY(started);
        qputenv("LANBI_SEARCH_URL", limited.origin().toUtf8());
        qputenv("LANBI_CA_FILE", limited.caFile.toUtf8());
        const auto restore = qScopeGuard([this] {
            qputenv("LANBI_SEARCH_URL", standin.origin().toUtf8());
            qputenv("LANBI_CA_FILE", standin.caFile.toUtf8());
        });
        ycd_test::flag = true;
        ycd_test::BackendThread check(QStringLiteral("番茄炒蛋，阳台种菜，养猫，博物馆，记账，睡眠"), std::nullopt);
        QSignalSpy records(&check, &ycd_test::BackendThread::data);
        check.start();
        QVERIFY(check.wait(kCheckBoundMs));
        QStringList kinds;
        for (const QList<QVariant>& record : qAsConst(records))
            kinds << record.first().toMap().value("msg").toString();
        QCOMPARE(kinds, QStringList({ "原创率", "原创率", "未能检测", "未能检测", "未能检测", "未能检测", "完成" }));
        const QVariantMap done = records.last().first().toMap();
        QCOMPARE(done.value(ycd_test::kRefusedKey).toBool(), true);
        QCOMPARE(
            records.at(2).first().toMap().value("data").toList().value(2).toString(), ycd_test::kVerificationReason);
        // Five searches reached the stand-in: two answered, three refused.
        QFile log(limited.logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("GET /s 200")), 5);
    }

    void searchLimitRefusals_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "ten";
        QTest::newRow("negative") << "-3";
    }

    void searchLimitRefusals()
    {
        QFETCH(QString, value);
        QTemporaryDir limitedData;
        const RunResult refused = runCommand({ "--data", limitedData.path(), "--port", "0", "--search-limit", value });
        QCOMPARE(refused.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestStandin)
#include "test_standin.moc"
