// Tests of drafts: a page's texts kept per account, written a moment after the last edit, back after a close and
// after the program was killed; a damaged file costs only its draft.
#include "function/drafts.h"

#include "support/scratch_files.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kKilledArgument[] = "--draft-until-killed";
const QString kPage = QStringLiteral("danpian");
const QString kAccount = QStringLiteral("writer01");
// Long enough for the tests to see that nothing is written before it.
constexpr int kShortDelayMs = 300;
constexpr int kWaitMs = 10000;

drafts::Texts kTexts()
{
    return { { QStringLiteral("textEdit"), QStringLiteral("原文第一段\n第二段😀") },
        { QStringLiteral("textEdit_6"), QStringLiteral("改写后的文章") } };
}

// The child: keeps a draft and waits to be killed.
int runChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    drafts::Store store(QString::fromLocal8Bit(argv[2]));
    store.setSaveDelay(kShortDelayMs);
    store.signIn(kAccount);
    store.change(kPage, kTexts());
    return app.exec();
}

} // namespace

class TestDrafts : public QObject
{
    Q_OBJECT

private slots:
    void keptAndReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese with line feeds") << QStringLiteral("第一段\n\n第三段\n");
        QTest::newRow("outside the BMP") << QStringLiteral("𠀀😀");
        QTest::newRow("markup stays text") << QStringLiteral("<b>&amp;</b>\"'");
        QTest::newRow("long") << QString(20000, QChar(0x4e2d));
    }

    void keptAndReadBack()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const drafts::Texts texts { { QStringLiteral("textEdit"), text }, { QStringLiteral("textEdit_6"), {} } };
        {
            drafts::Store store(dir.path());
            store.signIn(kAccount);
            store.change(kPage, texts);
            // Closing writes what still waits.
        }
        drafts::Store again(dir.path());
        again.signIn(kAccount);
        const drafts::Loaded loaded = again.load(kPage);
        QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
        QCOMPARE(loaded.texts, texts);
    }

    void writtenAMomentAfterTheLastEdit()
    {
        QTemporaryDir dir;
        drafts::Store store(dir.path());
        store.setSaveDelay(kShortDelayMs);
        store.signIn(kAccount);
        const QString path = drafts::draftPath(dir.path(), kAccount, kPage);
        store.change(kPage, { { QStringLiteral("textEdit"), QStringLiteral("一") } });
        QTest::qWait(kShortDelayMs / 2);
        // Typing on puts the write off again.
        store.change(kPage, { { QStringLiteral("textEdit"), QStringLiteral("一二") } });
        QTest::qWait(kShortDelayMs * 2 / 3);
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), kWaitMs);
        QCOMPARE(drafts::readDraft(path, kAccount).texts.value(QStringLiteral("textEdit")), QStringLiteral("一二"));
    }

    void accountsKeptApart()
    {
        QTemporaryDir dir;
        drafts::Store store(dir.path());
        store.signIn(QStringLiteral("alice"));
        store.change(kPage, { { QStringLiteral("textEdit"), QStringLiteral("甲的稿") } });
        store.signIn(QStringLiteral("bob"));
        QVERIFY(store.load(kPage).texts.isEmpty());
        store.change(kPage, { { QStringLiteral("textEdit"), QStringLiteral("乙的稿") } });
        store.flush();
        store.signIn(QStringLiteral("alice"));
        QCOMPARE(store.load(kPage).texts.value(QStringLiteral("textEdit")), QStringLiteral("甲的稿"));
        store.signIn(QStringLiteral("bob"));
        QCOMPARE(store.load(kPage).texts.value(QStringLiteral("textEdit")), QStringLiteral("乙的稿"));
        // A name that no file name could hold is still a folder of its own.
        store.signIn(QStringLiteral("a/b:c*?"));
        QVERIFY(store.load(kPage).texts.isEmpty());
    }

    void clearedDraftGoes()
    {
        QTemporaryDir dir;
        drafts::Store store(dir.path());
        store.signIn(kAccount);
        store.change(kPage, kTexts());
        store.flush();
        const QString path = drafts::draftPath(dir.path(), kAccount, kPage);
        QVERIFY(QFile::exists(path));
        store.clear(kPage);
        store.flush();
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.load(kPage).texts.isEmpty());
        // A change waiting when the page was cleared does not bring it back.
        store.change(kPage, kTexts());
        store.clear(kPage);
        QTest::qWait(50);
        store.flush();
        QVERIFY(!QFile::exists(path));
    }

    void damagedFileCostsOnlyItsDraft_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"account\":\"writer01\",\"texts\":{\"textEdit\":\"cut");
        QTest::newRow("no object") << QByteArray("[1,2,3]");
        QTest::newRow("a text not a string") << QByteArray("{\"account\":\"writer01\",\"texts\":{\"textEdit\":7}}");
        QTest::newRow("another account's") << QByteArray("{\"account\":\"other\",\"texts\":{\"textEdit\":\"x\"}}");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12);
    }

    void damagedFileCostsOnlyItsDraft()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = drafts::draftPath(dir.path(), kAccount, kPage);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, bytes));
        const QString other = drafts::draftPath(dir.path(), kAccount, QStringLiteral("czms"));
        QVERIFY(drafts::writeDraft(other, kAccount, { { QStringLiteral("lineEdit_9"), QStringLiteral("关键词") } })
                    .isEmpty());

        drafts::Store store(dir.path());
        store.signIn(kAccount);
        const drafts::Loaded loaded = store.load(kPage);
        QVERIFY(!loaded.problem.isEmpty());
        QVERIFY(loaded.texts.isEmpty());
        // The other page's draft is untouched, and the next edit makes a sound file again.
        QCOMPARE(
            store.load(QStringLiteral("czms")).texts.value(QStringLiteral("lineEdit_9")), QStringLiteral("关键词"));
        store.change(kPage, kTexts());
        store.flush();
        const drafts::Loaded mended = store.load(kPage);
        QVERIFY2(mended.problem.isEmpty(), qPrintable(mended.problem));
        QCOMPARE(mended.texts, kTexts());
    }

    void failedWriteSaidOnce()
    {
        QTemporaryDir dir;
        // A file where the account's folder would go: nothing can be written under it.
        const QString blocked = QFileInfo(drafts::draftPath(dir.path(), kAccount, kPage)).path();
        QVERIFY(writeFile(blocked, "in the way"));
        drafts::Store store(dir.path());
        QSignalSpy failed(&store, &drafts::Store::writeFailed);
        store.signIn(kAccount);
        store.change(kPage, kTexts());
        store.flush();
        store.change(QStringLiteral("czms"), kTexts());
        store.flush();
        QTRY_COMPARE(failed.count(), 1);
        QTest::qWait(50);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
    }

    void draftBackAfterTheProgramWasKilled()
    {
        QTemporaryDir dir;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kKilledArgument), dir.path() });
        QVERIFY(child.waitForStarted());
        const QString path = drafts::draftPath(dir.path(), kAccount, kPage);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), kWaitMs);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        drafts::Store store(dir.path());
        store.signIn(kAccount);
        const drafts::Loaded loaded = store.load(kPage);
        QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
        QCOMPARE(loaded.texts, kTexts());
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], kKilledArgument) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDrafts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_drafts.moc"
