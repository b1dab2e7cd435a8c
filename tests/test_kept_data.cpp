// Tests of kept_data: the application data folder and SQLite databases kept between runs, whole or said broken.
#include "function/kept_data.h"

#include "support/scratch_files.h"

#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

const QStringList kSchema = { QStringLiteral("CREATE TABLE IF NOT EXISTS kept (k TEXT PRIMARY KEY, v TEXT)") };

bool store(KeptDatabase& db, const QString& key, const QString& value)
{
    QSqlQuery query(db.database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO kept (k, v) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(value);
    return query.exec();
}

QString fetch(KeptDatabase& db, const QString& key)
{
    QSqlQuery query(db.database());
    query.prepare(QStringLiteral("SELECT v FROM kept WHERE k = ?"));
    query.addBindValue(key);
    return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

} // namespace

class TestKeptData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void appDataFolderIsMade()
    {
        const QString folder = appDataFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }

    void keptAcrossOpenings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.sqlite");
        {
            KeptDatabase db(path, kSchema);
            QVERIFY2(db.isOpen(), qPrintable(db.error()));
            QVERIFY(store(db, QStringLiteral("段落"), QStringLiteral("原创")));
        }
        KeptDatabase again(path, kSchema);
        QVERIFY2(again.isOpen(), qPrintable(again.error()));
        QCOMPARE(fetch(again, QStringLiteral("段落")), QStringLiteral("原创"));
    }

    void eachThreadHasItsOwnConnection()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.sqlite");
        KeptDatabase here(path, kSchema);
        QVERIFY(here.isOpen());
        bool storedThere = false;
        std::thread other([&] {
            KeptDatabase there(path, kSchema);
            storedThere = there.isOpen() && store(there, QStringLiteral("线程"), QStringLiteral("二"));
        });
        other.join();
        QVERIFY(storedThere);
        QCOMPARE(fetch(here, QStringLiteral("线程")), QStringLiteral("二"));
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("pages broken") << "broken";
        QTest::newRow("folder missing") << "missing";
    }

    void unusableFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("kept.sqlite");
        if (kind == "garbage") {
            QVERIFY(writeFile(path, QByteArray(8192, 'x')));
        } else if (kind == "broken") {
            {
                KeptDatabase db(path, kSchema);
                QVERIFY(db.isOpen());
                for (int i = 0; i < 200; ++i)
                    QVERIFY(store(db, QString::number(i), QString(200, QLatin1Char('v'))));
            }
            QByteArray bytes = readFile(path);
            QVERIFY(bytes.size() > 3 * 4096);
            // The header stays; the pages after it do not.
            bytes.replace(4096, 4096, QByteArray(4096, '\xff'));
            QVERIFY(writeFile(path, bytes));
        } else {
            path = dir.filePath("no/such/folder/kept.sqlite");
        }
        KeptDatabase db(path, kSchema);
        QVERIFY(!db.isOpen());
        QVERIFY(!db.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeptData)
#include "test_kept_data.moc"
