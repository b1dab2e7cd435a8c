// Tests of protected_terms: what a rewrite lost of the protected terms and the source's figures, and the file the
// list is kept in.
#include "function/protected_terms.h"

#include "support/scratch_files.h"
#include "support/without_dac_override.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestProtectedTerms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;

    QString path() const { return scratch.filePath(QStringLiteral("protected_terms.txt")); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(scratch.isValid());
    }

    void cleanup() { QFile::remove(path()); }

    void missing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("missing");
        const QStringList beijing { QStringLiteral("北京") };
        QTest::newRow("term dropped") << QStringLiteral("北京是首都") << QStringLiteral("这座城市是首都") << beijing
                                      << beijing;
        QTest::newRow("term kept") << QStringLiteral("北京是首都") << QStringLiteral("首都就是北京") << beijing
                                   << QStringList();
        QTest::newRow("twice in the source, once in the rewrite")
            << QStringLiteral("北京的春天，北京的秋天") << QStringLiteral("北京的春秋两季") << beijing << beijing;
        QTest::newRow("twice in both") << QStringLiteral("北京，北京") << QStringLiteral("北京与北京") << beijing
                                       << QStringList();
        QTest::newRow("term not in the source")
            << QStringLiteral("上海是城市") << QStringLiteral("上海乃城市") << beijing << QStringList();
        QTest::newRow("figure dropped") << QStringLiteral("2023年增长15%") << QStringLiteral("今年增长15%")
                                        << QStringList() << QStringList { QStringLiteral("2023") };
        QTest::newRow("figures kept") << QStringLiteral("2023年增长15%") << QStringLiteral("增长15%，在2023年")
                                      << QStringList() << QStringList();
        QTest::newRow("figure grown into another") << QStringLiteral("共5人") << QStringLiteral("共50人")
                                                   << QStringList() << QStringList { QStringLiteral("5") };
        QTest::newRow("figure twice, once kept")
            << QStringLiteral("3个苹果和3个梨") << QStringLiteral("3个苹果和三个梨") << QStringList()
            << QStringList { QStringLiteral("3") };
        QTest::newRow("full-width figure") << QStringLiteral("２０２３年") << QStringLiteral("2023年") << QStringList()
                                           << QStringList { QStringLiteral("２０２３") };
        QTest::newRow("terms in their order, then figures in the source's")
            << QStringLiteral("7日，张三在北京见了李四，共12人") << QStringLiteral("那天张三见了人")
            << QStringList { QStringLiteral("李四"), QStringLiteral("北京"), QStringLiteral("张三") }
            << QStringList { QStringLiteral("李四"), QStringLiteral("北京"), QStringLiteral("7"),
                   QStringLiteral("12") };
        QTest::newRow("a term that is a figure, listed once")
            << QStringLiteral("2023年") << QStringLiteral("今年") << QStringList { QStringLiteral("2023") }
            << QStringList { QStringLiteral("2023") };
        QTest::newRow("nothing to protect")
            << QStringLiteral("原文") << QStringLiteral("改写") << QStringList() << QStringList();
    }

    void missing()
    {
        QFETCH(QString, source);
        QFETCH(QString, rewrite);
        QFETCH(QStringList, terms);
        QFETCH(QStringList, missing);
        QCOMPARE(missingAfterRewrite(source, rewrite, terms), missing);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("one a line, empty lines left out")
            << QStringLiteral("北京\n\n澜笔AI\n") << QStringList { QStringLiteral("北京"), QStringLiteral("澜笔AI") };
        QTest::newRow("spaces around go, inside stay") << QStringLiteral(
            "  New York \r\n\t上海\r") << QStringList { QStringLiteral("New York"), QStringLiteral("上海") };
        QTest::newRow("repeats go") << QStringLiteral("北京\n北京\n") << QStringList { QStringLiteral("北京") };
        QTest::newRow("nothing") << QString() << QStringList();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(parseProtectedTerms(text), terms);
    }

    void roundTrip()
    {
        // As a person writes it: non-ASCII, an empty line, a figure, a character outside the BMP.
        QVERIFY(writeFile(path(), QByteArray("北京\n\nÜnïcode™\n2023\n\xF0\x9F\x98\x80词\n")));
        const QStringList expected { QStringLiteral("北京"), QStringLiteral("Ünïcode™"), QStringLiteral("2023"),
            QString::fromUtf8("\xF0\x9F\x98\x80词") };
        const TermsLoad first = loadProtectedTerms(path());
        QVERIFY2(first.problem.isEmpty(), qPrintable(first.problem));
        QVERIFY(first.terms);
        QCOMPARE(*first.terms, expected);

        QCOMPARE(saveProtectedTerms(path(), *first.terms), QString());
        QCOMPARE(readFile(path()), onDisk(QString::fromUtf8("北京\nÜnïcode™\n2023\n\xF0\x9F\x98\x80词\n")));
        const TermsLoad second = loadProtectedTerms(path());
        QVERIFY(second.terms);
        QCOMPARE(*second.terms, expected);
    }

    void byteOrderMarkSkipped()
    {
        QVERIFY(writeFile(path(), QByteArray("\xEF\xBB\xBF北京\r\n上海\r\n")));
        const TermsLoad load = loadProtectedTerms(path());
        QVERIFY(load.terms);
        QCOMPARE(*load.terms, QStringList({ QStringLiteral("北京"), QStringLiteral("上海") }));
    }

    void noFileYet()
    {
        const TermsLoad load = loadProtectedTerms(path());
        QVERIFY(load.terms);
        QVERIFY(load.terms->isEmpty());
        QVERIFY(load.problem.isEmpty());
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: a folder in the file's place
        QTest::addColumn<QString>("problem");
        QTest::newRow("a folder in its place") << QByteArray() << QStringLiteral("无法读取“");
        QTest::newRow("not UTF-8") << QByteArray("\xB1\xB1\xBE\xA9") << QStringLiteral("不是 UTF-8 编码的文本");
        QTest::newRow("far too large") << QByteArray(1024 * 1024 + 1, 'a') << QStringLiteral("大于 1 MB");
    }

    void unreadable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        if (bytes.isEmpty())
            QVERIFY(QDir().mkpath(path()));
        else
            QVERIFY(writeFile(path(), bytes));
        const TermsLoad load = loadProtectedTerms(path());
        QVERIFY(QDir().rmdir(path()) || QFile::remove(path()));
        QVERIFY(!load.terms);
        QVERIFY2(load.problem.contains(problem), qPrintable(load.problem));
        QVERIFY2(load.problem.contains(QDir::toNativeSeparators(path())), qPrintable(load.problem));
    }

    // A list of a megabyte, to the byte, is still one.
    void aMegabyteLoads()
    {
        QVERIFY(writeFile(path(), QByteArray("词\n").repeated(1024 * 1024 / 4)));
        QCOMPARE(QFileInfo(path()).size(), 1024 * 1024);
        const TermsLoad load = loadProtectedTerms(path());
        QVERIFY(QFile::remove(path()));
        QVERIFY2(load.problem.isEmpty(), qPrintable(load.problem));
        QCOMPARE(load.terms, std::optional<QStringList>(QStringList { QStringLiteral("词") }));
    }

    void unwritable()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("protected_terms.txt"));
        QVERIFY(writeFile(target, "旧词\n"));
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString problem;
        {
            WithoutDacOverride readOnly;
            problem = saveProtectedTerms(target, { QStringLiteral("新词") });
        }
        QVERIFY(QFile::setPermissions(
            folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY2(problem.startsWith(QStringLiteral("无法写入“")), qPrintable(problem));
        // The old list is still whole.
        QCOMPARE(readFile(target), QByteArray("旧词\n"));
    }

    void keptInTheApplicationDataFolder()
    {
        const QString kept = protectedTermsPath();
        QCOMPARE(QFileInfo(kept).fileName(), QStringLiteral("protected_terms.txt"));
        QCOMPARE(QFileInfo(kept).absolutePath(),
            QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absoluteFilePath());
        QVERIFY(QFileInfo(QFileInfo(kept).absolutePath()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestProtectedTerms)
#include "test_protected_terms.moc"
