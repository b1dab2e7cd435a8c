// Tests of piliang/time_left: the time a batch run may still take, from the times of its last files.
#include "maingui/piliang/time_left.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)

class TestPiliangTimeLeft : public QObject
{
    Q_OBJECT

private slots:
    void timeLeftMs_data()
    {
        QTest::addColumn<QVector<qint64>>("fileMs");
        QTest::addColumn<int>("filesLeft");
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        QTest::newRow("no file done") << QVector<qint64> {} << 5 << none;
        QTest::newRow("one file done") << QVector<qint64> { 800 } << 5 << none;
        QTest::newRow("none left") << QVector<qint64> { 800, 700 } << 0 << none;
        QTest::newRow("two files: the second's time")
            << QVector<qint64> { 9000, 1000 } << 5 << std::optional<qint64>(5000);
        QTest::newRow("a first slow file does not skew it")
            << QVector<qint64> { 30000, 1000, 1200, 800 } << 10 << std::optional<qint64>(10000);
        QTest::newRow("the last ten files only") << QVector<qint64> { 5000, 100, 100, 100, 100, 100, 300, 300, 300, 300,
            300, 300, 300, 300, 300, 300 } << 3 << std::optional<qint64>(900);
        QTest::newRow("a service that slows down")
            << QVector<qint64> { 500, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 2000, 2000, 2000, 2000, 2000 }
            << 2 << std::optional<qint64>(2100);
        QTest::newRow("to the nearest ms") << QVector<qint64> { 0, 1, 2 } << 1 << std::optional<qint64>(2);
        QTest::newRow("an hour and more")
            << QVector<qint64> { 60000, 1500, 1500 } << 3000 << std::optional<qint64>(4500000);
    }
    void timeLeftMs()
    {
        QFETCH(QVector<qint64>, fileMs);
        QFETCH(int, filesLeft);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(piliang::timeLeftMs(fileMs, filesLeft), expected);
    }

    void timeLeftText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("剩余约 00:00");
        QTest::newRow("under half a second") << qint64(499) << QStringLiteral("剩余约 00:00");
        QTest::newRow("half a second") << qint64(500) << QStringLiteral("剩余约 00:01");
        QTest::newRow("a minute and five seconds") << qint64(65000) << QStringLiteral("剩余约 01:05");
        QTest::newRow("just under an hour") << qint64(3599499) << QStringLiteral("剩余约 59:59");
        QTest::newRow("an hour, rounded up to it") << qint64(3599500) << QStringLiteral("剩余约 1:00:00");
        QTest::newRow("ten hours and more") << qint64(37230000) << QStringLiteral("剩余约 10:20:30");
        QTest::newRow("below nothing") << qint64(-2000) << QStringLiteral("剩余约 00:00");
    }
    void timeLeftText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(piliang::timeLeftText(ms), text);
    }
};

QTEST_GUILESS_MAIN(TestPiliangTimeLeft)
#include "test_time_left.moc"
