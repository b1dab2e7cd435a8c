// The entry: a malformed setting stops the program at start with a message naming it.
#include <QProcess>
#include <QtTest>

class TestMain : public QObject
{
    Q_OBJECT

private slots:
    void malformedSettingStopsTheStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("base address not https") << "LANBI_BASE_URL"
                                                << "http://127.0.0.1:8443/";
        QTest::newRow("base address without closing slash") << "LANBI_BASE_URL"
                                                            << "https://127.0.0.1:8443";
        QTest::newRow("unreadable CA file") << "LANBI_CA_FILE"
                                            << "/nonexistent/ca.pem";
        QTest::newRow("time limit not a number") << "LANBI_TIMEOUT_MS"
                                                 << "soon";
    }
    void malformedSettingStopsTheStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QProcess lanbi;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(name, value);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        lanbi.setProcessEnvironment(environment);
        lanbi.start(QStringLiteral(LANBI_EXE), QStringList());
        QVERIFY(lanbi.waitForFinished(30000));
        QCOMPARE(lanbi.exitStatus(), QProcess::NormalExit);
        QVERIFY(lanbi.exitCode() != 0);
        const QString error = QString::fromLocal8Bit(lanbi.readAllStandardError());
        QVERIFY2(error.contains(name), qPrintable(error));
        QCOMPARE(lanbi.readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestMain)
#include "test_main.moc"
