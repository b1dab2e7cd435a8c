// Tests of piliang/journal: a batch's journal written from a thread of its own, read back whole, and a journal that
// cannot be read or written said so rather than used.
#include "maingui/piliang/journal.h"

#include "function/kept_data.h"
#include "support/journal_edit.h"
#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using piliang::FileState;
using piliang::RunState;

Q_DECLARE_METATYPE(FileState)
Q_DECLARE_METATYPE(RunState)

namespace {

const QString kChannel = QStringLiteral("Ai3");

piliang::Journal threeFiles(const QString& dir)
{
    piliang::Journal journal;
    journal.channel = kChannel;
    journal.outputFolder = dir;
    journal.began = 1700000000123;
    for (const char* name : { "/src/一.txt", "/src/二.txt", "/src/三.txt" }) {
        piliang::JournalFile file;
        file.source = QString::fromUtf8(name);
        journal.files.append(file);
    }
    return journal;
}

piliang::JournalFile converted()
{
    piliang::JournalFile file;
    file.source = QStringLiteral("/src/二.txt");
    file.state = FileState::Converted;
    file.size = 12;
    file.modified = 1699999999000;
    file.hash = QCryptographicHash::hash("十二个字节的原文", QCryptographicHash::Sha256);
    file.output = QStringLiteral("二.txt");
    file.time = 1700000000456;
    return file;
}

} // namespace

class TestPiliangJournal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;

    QString journalPath() const { return dir->filePath(piliang::kJournalName); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    void noJournal()
    {
        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY(!read.exists);
        QVERIFY(!read.usable());
        QVERIFY(!read.unfinished());
        // Looking makes none.
        QVERIFY(QDir(dir->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void writtenAndReadBack_data()
    {
        QTest::addColumn<RunState>("end");
        QTest::addColumn<FileState>("unreached"); // what the files never recorded are after the end
        QTest::newRow("stopped") << RunState::Stopped << FileState::NotStarted;
        QTest::newRow("aborted") << RunState::Aborted << FileState::NotStarted;
        QTest::newRow("finished") << RunState::Finished << FileState::Pending;
    }
    void writtenAndReadBack()
    {
        QFETCH(RunState, end);
        QFETCH(FileState, unreached);
        {
            piliang::JournalWriter writer(dir->path());
            QVERIFY2(writer.error().isEmpty(), qPrintable(writer.error()));
            writer.replace(threeFiles(dir->path()));
            writer.record(1, converted());
            piliang::JournalFile failed;
            failed.state = FileState::Failed;
            failed.reason = QStringLiteral("服务器返回状态码500");
            failed.output = QStringLiteral("转换失败文件/一.txt");
            failed.size = 3;
            failed.modified = 5;
            writer.record(0, failed);
            writer.end(end);
        }

        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.unfinished(), end != RunState::Finished);
        const piliang::Journal& journal = read.journal;
        QCOMPARE(journal.channel, kChannel);
        QCOMPARE(journal.outputFolder, dir->path());
        QCOMPARE(journal.state, end);
        QCOMPARE(journal.began, qint64(1700000000123));
        QCOMPARE(journal.files.size(), 3);
        const piliang::JournalFile& first = journal.files.at(0);
        QCOMPARE(first.source, QStringLiteral("/src/一.txt"));
        QCOMPARE(first.state, FileState::Failed);
        QCOMPARE(first.reason, QStringLiteral("服务器返回状态码500"));
        QCOMPARE(first.output, QStringLiteral("转换失败文件/一.txt"));
        QVERIFY(first.hash.isEmpty());
        const piliang::JournalFile& second = journal.files.at(1);
        const piliang::JournalFile expected = converted();
        QCOMPARE(second.source, expected.source);
        QCOMPARE(second.state, FileState::Converted);
        QCOMPARE(second.size, expected.size);
        QCOMPARE(second.modified, expected.modified);
        QCOMPARE(second.hash, expected.hash);
        QCOMPARE(second.output, expected.output);
        QCOMPARE(second.time, expected.time);
        QCOMPARE(journal.files.at(2).state, unreached);
        QCOMPARE(journal.files.at(2).size, qint64(-1));
        QCOMPARE(journal.files.at(2).modified, piliang::kNoFileTime);
        QCOMPARE(read.count(FileState::Converted), 1);
        QCOMPARE(read.failedCount(), 1);
        // At rest: the journal alone, no log of its transactions beside it.
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { piliang::kJournalName });
    }

    // A new run replaces all of the old one; a run that goes on keeps what it had and takes the given files up again.
    void replacedOrReopened()
    {
        {
            piliang::JournalWriter writer(dir->path());
            writer.replace(threeFiles(dir->path()));
            piliang::JournalFile refused = converted();
            refused.state = FileState::Failed;
            refused.reason = QStringLiteral("服务器返回状态码500");
            writer.record(0, refused);
            writer.record(1, converted());
            writer.end(RunState::Stopped);
        }
        {
            piliang::JournalWriter writer(dir->path());
            writer.reopen(QStringLiteral("Ai5"), QStringLiteral("/elsewhere"), 42, { 0 });
        }
        piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, RunState::Running);
        QCOMPARE(read.journal.channel, QStringLiteral("Ai5"));
        QCOMPARE(read.journal.outputFolder, QStringLiteral("/elsewhere"));
        QCOMPARE(read.journal.began, qint64(42));
        QCOMPARE(read.journal.files.at(0).state, FileState::Pending);
        // Taken up again: why it failed before is no longer so.
        QCOMPARE(read.journal.files.at(0).reason, QString());
        QCOMPARE(read.journal.files.at(1).state, FileState::Converted);
        QCOMPARE(read.journal.files.at(2).state, FileState::NotStarted);

        {
            piliang::Journal other = threeFiles(dir->path());
            other.files.removeLast();
            piliang::JournalWriter writer(dir->path());
            writer.replace(other);
        }
        read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.files.size(), 2);
        QCOMPARE(read.count(FileState::Pending), 2);
        QCOMPARE(read.journal.channel, kChannel);
    }

    // Updates that come faster than the journal writes go in together, in the order they came.
    void manyUpdatesInOrder()
    {
        piliang::Journal journal = threeFiles(dir->path());
        piliang::JournalWriter writer(dir->path());
        writer.replace(journal);
        constexpr int kUpdates = 3000;
        for (int n = 0; n < kUpdates; ++n) {
            piliang::JournalFile file = converted();
            file.size = n;
            writer.record(n % 3, file);
        }
        writer.flush();
        QVERIFY(writer.error().isEmpty());
        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        for (int position = 0; position < 3; ++position)
            QCOMPARE(read.journal.files.at(position).size, qint64(kUpdates - 3 + position));
    }

    void unusable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writable"); // a writer can still open it (and mend what is missing)
        QTest::newRow("not a database") << "garbage" << false;
        QTest::newRow("a folder of that name") << "folder" << false;
        QTest::newRow("a database of another kind") << "foreign" << false;
        QTest::newRow("tables without a run") << "empty" << true;
        QTest::newRow("a gap in the files") << "gap" << true;
        // Only a file of its own is read; to write, a link gives way to a journal of the folder's own.
        QTest::newRow("a link to a journal elsewhere") << "link" << true;
        QTest::newRow("a link to nothing") << "dangling" << true;
    }
    void unusable()
    {
        QFETCH(QString, kind);
        QFETCH(bool, writable);
        const QByteArray garbage = QByteArray("这不是数据库").repeated(700);
        if (kind == "garbage") {
            QVERIFY(writeFile(journalPath(), garbage));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir->path()).mkdir(piliang::kJournalName));
        } else if (kind == "link") {
            QVERIFY(QDir(dir->path()).mkdir("elsewhere"));
            {
                piliang::JournalWriter writer(dir->filePath("elsewhere"));
                writer.replace(threeFiles(dir->path()));
            }
            QVERIFY(piliang::readJournal(dir->filePath("elsewhere")).usable());
            QVERIFY(QFile::link(dir->filePath("elsewhere/") + piliang::kJournalName, journalPath()));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(dir->filePath("elsewhere/") + piliang::kJournalName, journalPath()));
        } else if (kind == "foreign") {
            KeptDatabase other(journalPath(), { QStringLiteral("CREATE TABLE notes (t TEXT)") });
            QSqlQuery query(other.database());
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 7")));
        } else {
            {
                piliang::JournalWriter writer(dir->path());
            }
            if (kind == "gap") {
                {
                    piliang::JournalWriter writer(dir->path());
                    writer.replace(threeFiles(dir->path()));
                }
                QVERIFY(alterJournal(dir->path(), QStringLiteral("DELETE FROM files WHERE position = 1")));
            }
        }
        const QByteArray before = readFile(journalPath());
        const QByteArray elsewhere = readFile(dir->filePath("elsewhere/") + piliang::kJournalName);

        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY(read.exists);
        QVERIFY(!read.error.isEmpty());
        QVERIFY(!read.usable());
        QVERIFY(!read.unfinished());
        QCOMPARE(read.failedCount(), 0);
        piliang::JournalWriter writer(dir->path());
        QCOMPARE(writer.error().isEmpty(), writable);
        if (!writable) {
            // Said once.
            QVERIFY(!writer.takeNewError().isEmpty());
            QVERIFY(writer.takeNewError().isEmpty());
            writer.replace(threeFiles(dir->path()));
            writer.flush();
            QCOMPARE(readFile(journalPath()), before);
        }
        if (kind == "link" || kind == "dangling") {
            QVERIFY(!QFileInfo(journalPath()).isSymLink());
            QCOMPARE(readFile(dir->filePath("elsewhere/") + piliang::kJournalName), elsewhere);
        }
    }

    // A journal that breaks while it is written: the error is said once, and nothing more is written.
    void breaksWhileWritten()
    {
        piliang::JournalWriter writer(dir->path());
        writer.replace(threeFiles(dir->path()));
        writer.flush();
        QVERIFY(writer.error().isEmpty());
        QVERIFY(alterJournal(dir->path(), QStringLiteral("DROP TABLE files")));
        writer.record(0, converted());
        writer.flush();
        const QString error = writer.takeNewError();
        QVERIFY(!error.isEmpty());
        QCOMPARE(writer.error(), error);
        QVERIFY(writer.takeNewError().isEmpty());
    }

    // A journal left by a run can be read where it can no longer be written.
    void readInAFolderMadeReadOnly()
    {
        {
            piliang::JournalWriter writer(dir->path());
            writer.replace(threeFiles(dir->path()));
            writer.record(1, converted());
            writer.end(RunState::Stopped);
        }
        const QByteArray before = readFile(journalPath());
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        const auto writableAgain = qScopeGuard(
            [this] { QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        std::optional<WithoutDacOverride> readOnly;
        readOnly.emplace();
        QVERIFY2(!QFile(dir->filePath("probe")).open(QIODevice::WriteOnly), "the folder should not be writable");

        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        QVERIFY(read.unfinished());
        QCOMPARE(read.count(FileState::Converted), 1);
        QCOMPARE(readFile(journalPath()), before);
    }

    // A state the journal does not know (a later version's, or a damaged row) reads as pending and running: such
    // a file is taken up again, and such a run is offered to go on.
    void unknownStatesReadAsPending()
    {
        {
            piliang::JournalWriter writer(dir->path());
            writer.replace(threeFiles(dir->path()));
            writer.record(1, converted());
        }
        QVERIFY(alterJournal(dir->path(), "UPDATE files SET state = 'queued' WHERE position = 1"));
        QVERIFY(alterJournal(dir->path(), "UPDATE run SET state = 'paused'"));
        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY2(read.usable(), qPrintable(read.error));
        QCOMPARE(read.journal.state, RunState::Running);
        QVERIFY(read.unfinished());
        QCOMPARE(read.journal.files.at(1).state, FileState::Pending);
        QCOMPARE(read.count(FileState::Pending), 3);
    }

    // A named pipe at the journal's name, or at a file kept beside it, is no journal: neither read nor written (it
    // would hold the run, or feed it without end), and said so.
    void namedPipeAtItsPlace_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the journal") << QString();
        QTest::newRow("its log") << "-wal";
    }
    void namedPipeAtItsPlace()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, suffix);
        if (!suffix.isEmpty()) {
            piliang::JournalWriter writer(dir->path());
            writer.replace(threeFiles(dir->path()));
        }
        const QString pipe = journalPath() + suffix;
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString said = QStringLiteral("“%1”不是文件").arg(QDir::toNativeSeparators(pipe));
        // Should the pipe be opened after all, it is fed what no journal holds, so that the test ends.
        std::atomic<bool> done { false };
        std::thread feeder([&done, name = QFile::encodeName(pipe)] {
            const QByteArray garbage(4096, 'x');
            while (!done) {
                const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    (void)::write(writer, garbage.constData(), size_t(garbage.size()));
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto stopFeeding = qScopeGuard([&] {
            done = true;
            feeder.join();
        });

        const piliang::JournalRead read = piliang::readJournal(dir->path());
        QVERIFY(read.exists);
        QCOMPARE(read.error, said);
        piliang::JournalWriter writer(dir->path());
        QCOMPARE(writer.error(), said);
#else
        QSKIP("named pipes of a POSIX system");
#endif
    }
};

QTEST_GUILESS_MAIN(TestPiliangJournal)
#include "test_journal.moc"
