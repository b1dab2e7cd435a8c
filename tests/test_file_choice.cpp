// Tests of the chosen files' order and of their tip.
#include "function/file_choice.h"

#include <QtTest>

class TestFileChoice : public QObject
{
    Q_OBJECT

private slots:
    void inTypedOrder_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("nameField");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("expected");
        // The files on the disk, for those the dialog did not choose.
        QTest::addColumn<QStringList>("files");
        const QStringList abc { "/in/a.txt", "/in/b.txt", "/in/c.txt" };
        QTest::newRow("typed order kept")
            << abc << "\"c.txt\" \"a.txt\" \"b.txt\""
            << "/in" << QStringList { "/in/c.txt", "/in/a.txt", "/in/b.txt" } << QStringList();
        QTest::newRow("the folder's own order") << abc << "\"a.txt\" \"b.txt\" \"c.txt\""
                                                << "/in" << abc << QStringList();
        QTest::newRow("one name, no quotes") << QStringList { "/in/b.txt" } << "b.txt"
                                             << "/in" << QStringList { "/in/b.txt" } << QStringList();
        QTest::newRow("a name twice") << QStringList { "/in/a.txt", "/in/b.txt" } << "\"b.txt\" \"a.txt\" \"b.txt\""
                                      << "/in" << QStringList { "/in/b.txt", "/in/a.txt" } << QStringList();
        QTest::newRow("names with their folder")
            << QStringList { "/other/a.txt", "/other/b.txt" } << "\"/other/b.txt\" \"/other/./a.txt\""
            << "/in" << QStringList { "/other/b.txt", "/other/a.txt" } << QStringList();
        QTest::newRow("the root folder") << QStringList { "/a.txt", "/b.txt" } << "\"b.txt\" \"a.txt\""
                                         << "/" << QStringList { "/b.txt", "/a.txt" } << QStringList();
        QTest::newRow("spaces and a name with a space")
            << QStringList { "/in/a b.txt", "/in/c.txt" } << "  \"c.txt\"   \"a b.txt\" "
            << "/in" << QStringList { "/in/c.txt", "/in/a b.txt" } << QStringList();
        // The dialog answered something else than the field names: its answer stands.
        QTest::newRow("a typed name not chosen") << abc << "\"c.txt\" \"a.txt\" \"x.txt\""
                                                 << "/in" << abc << QStringList();
        QTest::newRow("a chosen file not typed") << abc << "\"c.txt\" \"a.txt\""
                                                 << "/in" << abc << QStringList();
        QTest::newRow("empty field") << abc << ""
                                     << "/in" << abc << QStringList();
        QTest::newRow("cancelled") << QStringList() << "\"a.txt\""
                                   << "/in" << QStringList() << QStringList();
        // The dialog lost a named file (the first of a folder entered by its typed name, when names are pasted).
        QTest::newRow("a named file lost")
            << QStringList { "/in/b.txt", "/in/c.txt" } << "\"a.txt\" \"b.txt\" \"c.txt\""
            << "/in" << abc << abc;
        QTest::newRow("a named file lost, in another order")
            << QStringList { "/in/c.txt", "/in/b.txt" } << "\"c.txt\" \"a.txt\" \"b.txt\""
            << "/in" << QStringList { "/in/c.txt", "/in/a.txt", "/in/b.txt" } << abc;
        QTest::newRow("a name not chosen and no file")
            << QStringList { "/in/b.txt", "/in/c.txt" } << "\"a.txt\" \"b.txt\" \"c.txt\""
            << "/in" << QStringList { "/in/b.txt", "/in/c.txt" } << QStringList { "/in/b.txt", "/in/c.txt" };
        QTest::newRow("cancelled, the names files") << QStringList() << "\"a.txt\" \"b.txt\""
                                                    << "/in" << QStringList() << abc;
    }

    void inTypedOrder()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QString, nameField);
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, files);
        const auto isFile = [&files](const QString& path) { return files.contains(path); };
        QCOMPARE(::inTypedOrder(chosen, nameField, folder, isFile), expected);
    }

    void namePatterns_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("a named filter") << "文本文件 (*.txt)" << QStringList { "*.txt" };
        QTest::newRow("several patterns") << "文本 (*.txt *.TXT)" << QStringList { "*.txt", "*.TXT" };
        QTest::newRow("patterns alone") << "*.txt *.md" << QStringList { "*.txt", "*.md" };
    }

    void namePatterns()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, patterns);
        QCOMPARE(::namePatterns(filter), patterns);
    }

    void fileListTip_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("tip");
        QTest::newRow("no files") << QStringList() << QString();
        QTest::newRow("in the order given, markup shown as it is")
            << QStringList { "/in/b.txt", "/in/<b>粗体&amp;.txt", "/in/a.txt" }
            << "<p style=\"white-space:pre\">/in/b.txt<br />/in/&lt;b&gt;粗体&amp;amp;.txt<br />/in/a.txt</p>";
        QStringList many;
        QString named;
        for (int n = 1; n <= 21; ++n) {
            many << QStringLiteral("/in/%1.txt").arg(n);
            if (n <= 20)
                named += QStringLiteral("/in/%1.txt<br />").arg(n);
        }
        QTest::newRow("more files than lines") << many << "<p style=\"white-space:pre\">" + named + "……共21个文件</p>";
    }

    void fileListTip()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, tip);
        QCOMPARE(::fileListTip(paths), tip);
    }
};

QTEST_GUILESS_MAIN(TestFileChoice)
#include "test_file_choice.moc"
