// Tests that every fuzzing finding (tests/data/fuzz) and every fuzz seed (fuzz/corpus) keeps the fuzz targets'
// invariants.
#include "fuzz/fuzz_checks.h"
#include "fuzz/sanitizer_defaults.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// In a sanitizer build the repeated-key fixtures reach Qt's JSON leak; see sanitizer_defaults.h.
extern "C" const char* __asan_default_options()
{
    return kFullUnwindOption;
}

namespace {

// A folder per target, named after it, in each root.
const QString kFindingsRoot = QStringLiteral(LANBI_TEST_DATA_DIR "/fuzz");
const QString kSeedsRoot = QStringLiteral(LANBI_SOURCE_DIR "/fuzz/corpus");

QStringList entries(const QString& folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestFuzzFixtures : public QObject
{
    Q_OBJECT

private slots:
    void everyTargetHasSeeds_data();
    void everyTargetHasSeeds();
    void inputKeepsInvariants_data();
    void inputKeepsInvariants();
};

void TestFuzzFixtures::everyTargetHasSeeds_data()
{
    QTest::addColumn<QString>("target");
    for (const fuzz_checks::Target& target : fuzz_checks::kTargets)
        QTest::newRow(target.name) << QString::fromLatin1(target.name);
}

// Without seeds a renamed folder would leave a target untested here and unseeded in fuzzing.
void TestFuzzFixtures::everyTargetHasSeeds()
{
    QFETCH(QString, target);
    QVERIFY2(!entries(kSeedsRoot + QLatin1Char('/') + target, QDir::Files).isEmpty(), qPrintable(target));
}

void TestFuzzFixtures::inputKeepsInvariants_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    for (const QString& root : { kFindingsRoot, kSeedsRoot }) {
        const QString rootName = QDir(root).dirName();
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        for (const QString& target : entries(root, QDir::Dirs)) {
            const QString folder = root + QLatin1Char('/') + target;
            for (const QString& file : entries(folder, QDir::Files)) {
                const QString row = rootName + QLatin1Char('/') + target + QLatin1Char('/') + file;
                QTest::newRow(qPrintable(row)) << target << folder + QLatin1Char('/') + file;
            }
        }
    }
}

void TestFuzzFixtures::inputKeepsInvariants()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    const fuzz_checks::Target* const found = fuzz_checks::findTarget(target);
    QVERIFY2(found, qPrintable(QStringLiteral("no fuzz target named %1").arg(target)));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QString failure = found->check(file.readAll());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(TestFuzzFixtures)
#include "test_fuzz_fixtures.moc"
