// Tests of history: the entries of each tool kept per account and loaded back whole, the limits, and a file that
// is damaged, locked, read-only, shared by two programs, or whose program was killed while it wrote.
#include "maingui/history.h"

#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <optional>

namespace {

const char kWriterArgument[] = "--history-writer";
const QString kAccount = QStringLiteral("writer01");
constexpr int kWaitMs = 20000;
// The child writes until it is killed.
constexpr int kUntilKilled = -1;

const QDateTime kNow = QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);

history::Listing listOf(history::Store& store)
{
    std::optional<history::Listing> listing;
    QObject context;
    store.list(&context, [&listing](const history::Listing& given) { listing = given; });
    if (!QTest::qWaitFor([&listing] { return listing.has_value(); }, kWaitMs))
        qFatal("no listing");
    return *listing;
}

history::SearchTexts searchTextsOf(history::Store& store)
{
    std::shared_ptr<const history::SearchTexts> texts;
    QObject context;
    store.searchTexts(&context, [&texts](std::shared_ptr<const history::SearchTexts> given) { texts = given; });
    if (!QTest::qWaitFor([&texts] { return texts != nullptr; }, kWaitMs))
        qFatal("no texts");
    return *texts;
}

std::optional<history::Entry> loadOf(history::Store& store, qint64 id)
{
    std::optional<std::optional<history::Entry>> entry;
    QObject context;
    store.load(id, &context, [&entry](const std::optional<history::Entry>& given) { entry = given; });
    if (!QTest::qWaitFor([&entry] { return entry.has_value(); }, kWaitMs))
        qFatal("no entry");
    return *entry;
}

// A finished check of two segments, one scored with its hits, one that could not be checked.
ycd_report::Report aCheck()
{
    ycd_report::Report report = ycd_report::Report::start(QStringLiteral("第一句话。第二句话"), std::nullopt, kNow);
    report.rows[0].reached = true;
    report.rows[0].result.score = 0.875;
    report.rows[0].result.sources = { { QStringLiteral("标题<一>"), QStringLiteral("https://example.com/a?b=1&c") } };
    report.rows[0].result.terms = QStringList { QStringLiteral("第一"), QStringLiteral("话") };
    report.rows[1].reached = true;
    report.rows[1].result = ycd_test::SegmentResult::notChecked(QStringLiteral("搜索引擎要求安全验证"));
    report.originality = 43.75;
    report.notChecked = 1;
    report.fromCache = 0;
    return report;
}

int countRows(const QString& path, const QString& account)
{
    KeptDatabase db(path);
    QSqlQuery query(db.database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM entries WHERE account = ?"));
    query.addBindValue(account);
    return db.isOpen() && query.exec() && query.next() ? query.value(0).toInt() : -1;
}

// The child: keeps `count` entries (or goes on until it is killed), saying after each that it is in the file.
int runWriter(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    history::Store store(QString::fromLocal8Bit(argv[2]));
    store.signIn(QString::fromLocal8Bit(argv[3]));
    const int count = QByteArray(argv[4]).toInt();
    for (int i = 0; count == kUntilKilled || i < count; ++i) {
        store.add(history::creationEntry(QStringLiteral("关键词%1").arg(i), QString(2000, QChar(0x6587))));
        store.wait();
        std::printf("kept %d\n", i + 1);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void entriesOfEachTool_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("single rewrite") << int(history::Tool::Danpian);
        QTest::newRow("creation") << int(history::Tool::Czms);
        QTest::newRow("check") << int(history::Tool::Ycd);
    }

    void entriesOfEachTool()
    {
        QFETCH(int, tool);
        QTemporaryDir dir;
        history::Entry entry;
        switch (history::Tool(tool)) {
        case history::Tool::Danpian:
            entry = history::rewriteEntry(
                QStringLiteral("Ai3"), QStringLiteral("\n  原文标题  \n正文"), QStringLiteral("改写"), 37);
            break;
        case history::Tool::Czms:
            entry = history::creationEntry(QStringLiteral("旅游 攻略"), QStringLiteral("创作的文章\n第二段"));
            break;
        case history::Tool::Ycd:
            entry = history::checkEntry(aCheck());
            break;
        }
        entry.time = kNow;
        {
            history::Store store(dir.filePath(history::kFileName));
            store.signIn(kAccount);
            store.add(entry);
        }
        // Read by the next program.
        history::Store store(dir.filePath(history::kFileName));
        store.signIn(kAccount);
        const history::Listing listing = listOf(store);
        QVERIFY2(listing.problem.isEmpty(), qPrintable(listing.problem));
        QCOMPARE(int(listing.entries.size()), 1);
        const history::Summary& summary = listing.entries.front();
        QCOMPARE(int(summary.tool), tool);
        QCOMPARE(summary.time, kNow);
        QCOMPARE(summary.figure, entry.figure);
        QCOMPARE(summary.firstLine, history::firstLine(entry.source));
        const history::SearchTexts texts = searchTextsOf(store);
        QCOMPARE(int(texts.size()), 1);
        QCOMPARE(texts.front().id, summary.id);
        QCOMPARE(texts.front().source, entry.source.toCaseFolded());
        QCOMPARE(texts.front().result, entry.result.toCaseFolded());

        const std::optional<history::Entry> loaded = loadOf(store, summary.id);
        QVERIFY(loaded);
        QCOMPARE(loaded->source, entry.source);
        QCOMPARE(loaded->result, entry.result);
        QCOMPARE(loaded->channel, entry.channel);
        QCOMPARE(loaded->figure, entry.figure);
        QCOMPARE(loaded->check.has_value(), entry.check.has_value());
        if (entry.check) {
            const ycd_report::Report& kept = *loaded->check;
            const ycd_report::Report given = aCheck();
            QCOMPARE(kept.text, given.text);
            QCOMPARE(kept.pieceLength, given.pieceLength);
            QCOMPARE(kept.segments, given.segments);
            QCOMPARE(kept.originality, given.originality);
            QCOMPARE(kept.notChecked, given.notChecked);
            QCOMPARE(kept.checkedAt, given.checkedAt);
            QCOMPARE(kept.rows.size(), given.rows.size());
            for (int i = 0; i < given.rows.size(); ++i) {
                QCOMPARE(kept.rows[i].reached, given.rows[i].reached);
                QCOMPARE(kept.rows[i].result.score, given.rows[i].result.score);
                QCOMPARE(kept.rows[i].result.reason, given.rows[i].result.reason);
                QCOMPARE(kept.rows[i].result.sources, given.rows[i].result.sources);
                QCOMPARE(kept.rows[i].result.terms, given.rows[i].result.terms);
            }
        }
    }

    void previewAndCopiedResult()
    {
        const history::Entry rewrite
            = history::rewriteEntry(QStringLiteral("Ai2"), QStringLiteral("原文%1"), QStringLiteral("结果%2"), 12);
        QCOMPARE(history::resultText(rewrite), QStringLiteral("结果%2"));
        const QString shown = history::previewText(rewrite);
        QVERIFY(shown.contains(QStringLiteral("通道Ai2")));
        QVERIFY(shown.contains(QStringLiteral("改动12%")));
        QVERIFY(shown.contains(QStringLiteral("原文%1")));
        QVERIFY(shown.contains(QStringLiteral("结果%2")));

        const history::Entry check = history::checkEntry(aCheck());
        const QString lines = QStringLiteral("1. 87.50%  第一句话\n2. 未能检测  第二句话");
        QCOMPARE(history::resultText(check), lines);
        QVERIFY(history::previewText(check).contains(lines));
        QVERIFY(history::previewText(check).contains(QStringLiteral("原创度43.8%")));
        QVERIFY(history::previewText(check).contains(QStringLiteral("符号拆分")));
    }

    void firstLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank lines before") << "\n \n  标题 \n正文"
                                            << "标题";
        QTest::newRow("nothing") << " \n\t"
                                 << "";
        QTest::newRow("cut in code points")
            << QString(59, QChar(0x4e00)) + QStringLiteral("😀😀") << QString(59, QChar(0x4e00)) + "😀…";
    }

    void firstLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(history::firstLine(text), expected);
    }

    void signInAloneMakesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        history::Store store(path);
        store.signIn(kAccount);
        store.wait();
        QVERIFY(!QFile::exists(path));
        QVERIFY(listOf(store).entries.empty());
        QVERIFY(QFile::exists(path));
    }

    void newestFirstAndAccountsApart()
    {
        QTemporaryDir dir;
        history::Store store(dir.filePath(history::kFileName), [] { return kNow; });
        store.signIn(QStringLiteral("alice"));
        for (int i = 0; i < 3; ++i) {
            history::Entry entry = history::creationEntry(QString::number(i), QStringLiteral("文"));
            entry.time = kNow.addSecs(-60 * (2 - i));
            store.add(entry);
        }
        store.signIn(QStringLiteral("bob"));
        store.add(history::creationEntry(QStringLiteral("乙"), QStringLiteral("文")));
        QCOMPARE(int(listOf(store).entries.size()), 1);
        store.clear();
        QCOMPARE(int(listOf(store).entries.size()), 0);

        store.signIn(QStringLiteral("alice"));
        const history::Listing listing = listOf(store);
        QCOMPARE(int(listing.entries.size()), 3);
        QCOMPARE(listing.entries[0].firstLine, QStringLiteral("2"));
        QCOMPARE(listing.entries[2].firstLine, QStringLiteral("0"));
        // Another account's entry cannot be read or removed through it.
        store.remove(listing.entries[1].id);
        QCOMPARE(int(listOf(store).entries.size()), 2);
        QVERIFY(!loadOf(store, listing.entries[1].id));
    }

    void limits_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("daysBack"); // of the oldest; the others a minute apart up to now
        QTest::addColumn<QByteArray>("keptDays"); // the setting; none when empty
        QTest::addColumn<int>("kept");
        QTest::newRow("all young, too many") << history::kKeptEntries + 3 << 4 << QByteArray() << history::kKeptEntries;
        QTest::newRow("few, some too old") << 10 << int(history::kKeptDays) + 1 << QByteArray() << 10 - 1;
        QTest::newRow("few, young") << 10 << int(history::kKeptDays) - 1 << QByteArray() << 10;
        QTest::newRow("kept shorter by the setting") << 10 << 31 << QByteArray("30") << 10 - 1;
        QTest::newRow("a setting past the most") << 10 << int(history::kKeptDays) + 1 << QByteArray("365") << 10 - 1;
    }

    void limits()
    {
        QFETCH(int, entries);
        QFETCH(int, daysBack);
        QFETCH(QByteArray, keptDays);
        QFETCH(int, kept);
        if (keptDays.isEmpty())
            qunsetenv("LANBI_HISTORY_DAYS");
        else
            qputenv("LANBI_HISTORY_DAYS", keptDays);
        const auto unset = qScopeGuard([] { qunsetenv("LANBI_HISTORY_DAYS"); });
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        {
            history::Store store(path, [] { return kNow; });
            store.signIn(QStringLiteral("other"));
            store.add(history::creationEntry(QStringLiteral("别人的"), {}));
        }
        {
            // Written straight into the file: one transaction, not one a row.
            KeptDatabase db(path);
            QVERIFY(db.isOpen());
            QSqlDatabase sql = db.database();
            QVERIFY(sql.transaction());
            QSqlQuery insert(sql);
            insert.prepare(QStringLiteral("INSERT INTO entries (account, tool, time, channel, source, result, "
                                          "first_line) VALUES (?, 'czms', ?, '', ?, '', ?)"));
            for (int i = 0; i < entries; ++i) {
                insert.addBindValue(kAccount);
                insert.addBindValue(
                    (i == 0 ? kNow.addDays(-daysBack) : kNow.addSecs(-60LL * (entries - i))).toMSecsSinceEpoch());
                insert.addBindValue(QString::number(i));
                insert.addBindValue(QString::number(i));
                QVERIFY(insert.exec());
            }
            QVERIFY(sql.commit());
        }
        history::Store store(path, [] { return kNow; });
        // The sign-in drops what is past its time; a new entry what is past the count.
        store.signIn(kAccount);
        store.add(history::creationEntry(QStringLiteral("新的"), {}));
        const history::Listing listing = listOf(store);
        const int expected = std::min(kept + 1, history::kKeptEntries);
        QCOMPARE(int(listing.entries.size()), expected);
        QCOMPARE(listing.entries.front().firstLine, QStringLiteral("新的"));
        // The oldest went first.
        QCOMPARE(listing.entries.back().firstLine, QString::number(entries - expected + 1));
        QCOMPARE(countRows(path, QStringLiteral("other")), 1);
    }

    void damagedFileSetAsideAndStartedAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        QVERIFY(writeFile(path, QByteArray(8192, 'x')));
        history::Store store(path);
        QSignalSpy problem(&store, &history::Store::problem);
        store.signIn(kAccount);
        store.add(history::creationEntry(QStringLiteral("关键词"), QStringLiteral("文章")));
        store.add(history::creationEntry(QStringLiteral("又一个"), QStringLiteral("文章")));
        QCOMPARE(int(listOf(store).entries.size()), 2);
        QTRY_COMPARE(problem.count(), 1);
        QVERIFY(problem.first().first().toString().contains(history::kDamagedSuffix));
        QCOMPARE(readFile(path + history::kDamagedSuffix), QByteArray(8192, 'x'));
    }

    void lockedFileSaidOnceThenUsedAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        history::Store store(path);
        QSignalSpy problem(&store, &history::Store::problem);
        store.signIn(kAccount);
        store.add(history::creationEntry(QStringLiteral("一"), {}));
        store.wait();
        {
            // Another program holds the file for writing, longer than the store waits.
            KeptDatabase other(path);
            QSqlQuery lock(other.database());
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            store.add(history::creationEntry(QStringLiteral("二"), {}));
            store.add(history::creationEntry(QStringLiteral("三"), {}));
            store.wait();
            QTRY_COMPARE(problem.count(), 1);
            QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        }
        store.add(history::creationEntry(QStringLiteral("四"), {}));
        const history::Listing listing = listOf(store);
        QVERIFY2(listing.problem.isEmpty(), qPrintable(listing.problem));
        QCOMPARE(int(listing.entries.size()), 2);
        QCOMPARE(listing.entries.front().firstLine, QStringLiteral("四"));
        QCOMPARE(problem.count(), 1);
    }

    void readOnlyFileSaidOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        {
            history::Store store(path);
            store.signIn(kAccount);
            store.add(history::creationEntry(QStringLiteral("一"), {}));
        }
        WithoutDacOverride asUser;
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        {
            history::Store store(path);
            QSignalSpy problem(&store, &history::Store::problem);
            store.signIn(kAccount);
            store.add(history::creationEntry(QStringLiteral("二"), {}));
            store.add(history::creationEntry(QStringLiteral("三"), {}));
            store.wait();
            QTRY_COMPARE(problem.count(), 1);
            QTest::qWait(50);
            QCOMPARE(problem.count(), 1);
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(countRows(path, kAccount), 1);
    }

    void twoProgramsShareTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        constexpr int kEach = 40;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QString::fromLatin1(kWriterArgument), path, QStringLiteral("child"), QString::number(kEach) });
        QVERIFY(child.waitForStarted());
        {
            history::Store store(path);
            store.signIn(QStringLiteral("parent"));
            for (int i = 0; i < kEach; ++i)
                store.add(history::creationEntry(QString::number(i), QString(2000, QChar(0x6587))));
        }
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitCode(), 0);
        KeptDatabase db(path);
        QVERIFY2(db.isOpen(), qPrintable(db.error()));
        QCOMPARE(countRows(path, QStringLiteral("parent")), kEach);
        QCOMPARE(countRows(path, QStringLiteral("child")), kEach);
    }

    void killedWhileWritingLosesAtMostTheEntryUnderWay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(history::kFileName);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QString::fromLatin1(kWriterArgument), path, kAccount, QString::number(kUntilKilled) });
        QVERIFY(child.waitForStarted());
        int told = 0;
        while (told < 20) {
            QVERIFY(child.waitForReadyRead(kWaitMs));
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("kept "))
                    told = line.mid(5).toInt();
            }
        }
        child.kill();
        QVERIFY(child.waitForFinished());
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("kept "))
                told = line.mid(5).toInt();
        }
        history::Store store(path);
        QSignalSpy problem(&store, &history::Store::problem);
        store.signIn(kAccount);
        const int kept = int(listOf(store).entries.size());
        QVERIFY2(kept == told || kept == told + 1, qPrintable(QStringLiteral("told %1, kept %2").arg(told).arg(kept)));
        QCOMPARE(problem.count(), 0);
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 5 && qstrcmp(argv[1], kWriterArgument) == 0)
        return runWriter(argc, argv);
    QCoreApplication app(argc, argv);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history.moc"
