// Tests of history_model: the entries listed newest first with their tool, time, first line and figure, narrowed
// by the search text as it is typed and widened again as it is deleted.
#include "maingui/history_model.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

struct Kept
{
    qint64 id;
    history::Tool tool;
    QString source;
    QString result;
    std::optional<double> figure;
};

const Kept kKept[] = {
    { 4, history::Tool::Danpian, QStringLiteral("春天的花园"), QStringLiteral("花园里的春天"), 35 },
    { 3, history::Tool::Czms, QStringLiteral("Travel 攻略\n第二行有雪"), QStringLiteral("旅行的文章"), {} },
    { 2, history::Tool::Ycd, QStringLiteral("检测的文本，花"), {}, 87.54 },
    { 1, history::Tool::Ycd, QStringLiteral("未能检测"), {}, {} },
};

history::Listing listing()
{
    history::Listing listing;
    for (const Kept& kept : kKept) {
        history::Summary entry;
        entry.id = kept.id;
        entry.tool = kept.tool;
        entry.time = QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC);
        entry.firstLine = history::firstLine(kept.source);
        entry.figure = kept.figure;
        listing.entries.push_back(entry);
    }
    return listing;
}

std::shared_ptr<const history::SearchTexts> searchTexts()
{
    auto texts = std::make_shared<history::SearchTexts>();
    for (const Kept& kept : kKept)
        texts->push_back({ kept.id, kept.source.toCaseFolded(), kept.result.toCaseFolded() });
    return texts;
}

// A model with its entries and their texts.
void fill(HistoryModel& model)
{
    model.setListing(listing());
    model.setSearchTexts(searchTexts());
}

QList<qint64> shownIds(const HistoryModel& model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row, 0), HistoryModel::kIdRole).toLongLong());
    return ids;
}

} // namespace

class TestHistoryModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsShowToolFirstLineAndFigure()
    {
        HistoryModel model;
        fill(model);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), int(HistoryModel::ColumnCount));
        const auto cell = [&model](int row, int column) { return model.data(model.index(row, column)).toString(); };
        QCOMPARE(cell(0, HistoryModel::ToolColumn), QStringLiteral("单篇模式"));
        QCOMPARE(cell(0, HistoryModel::FirstLineColumn), QStringLiteral("春天的花园"));
        QCOMPARE(cell(0, HistoryModel::FigureColumn), QStringLiteral("改动35%"));
        QCOMPARE(cell(1, HistoryModel::ToolColumn), QStringLiteral("创作模式"));
        QCOMPARE(cell(1, HistoryModel::FigureColumn), QString());
        QCOMPARE(cell(2, HistoryModel::FigureColumn), QStringLiteral("原创度87.5%"));
        QCOMPARE(cell(3, HistoryModel::FigureColumn), QStringLiteral("原创度未知"));
        QCOMPARE(cell(0, HistoryModel::TimeColumn),
            QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm"));
    }

    void filter_data()
    {
        QTest::addColumn<QStringList>("typed"); // one text a key, the last one judged
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("nothing") << QStringList { "" } << QList<qint64> { 4, 3, 2, 1 };
        QTest::newRow("in a source") << QStringList { "花" } << QList<qint64> { 4, 2 };
        QTest::newRow("in a result only") << QStringList { "旅行" } << QList<qint64> { 3 };
        QTest::newRow("letters of either case") << QStringList { "tRAVEL" } << QList<qint64> { 3 };
        QTest::newRow("typed on narrows") << QStringList { "花", "花园" } << QList<qint64> { 4 };
        QTest::newRow("deleted widens again") << QStringList { "花", "花园", "花" } << QList<qint64> { 4, 2 };
        QTest::newRow("a new word") << QStringList { "花", "检" } << QList<qint64> { 2, 1 };
        QTest::newRow("cleared") << QStringList { "花园", "" } << QList<qint64> { 4, 3, 2, 1 };
        // Found by its rarest character, wherever that stands in it and wherever the text stands.
        QTest::newRow("at a text's start") << QStringList { "春天的花" } << QList<qint64> { 4 };
        QTest::newRow("at a text's end") << QStringList { "里的春天" } << QList<qint64> { 4 };
        QTest::newRow("rare character first") << QStringList { "旅行的文章" } << QList<qint64> { 3 };
        QTest::newRow("one character short") << QStringList { "花园里的春天啊" } << QList<qint64> {};
        QTest::newRow("no match") << QStringList { "冰" } << QList<qint64> {};
        // The line break between source and result is no text of either.
        QTest::newRow("across source and result") << QStringList { "园\n花" } << QList<qint64> {};
    }

    void filter()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<qint64>, shown);
        HistoryModel model;
        fill(model);
        for (const QString& text : typed)
            model.setFilter(text);
        QCOMPARE(shownIds(model), shown);
        // A new listing keeps the search text.
        fill(model);
        QCOMPARE(shownIds(model), shown);
    }

    void firstLinesSearchedUntilTheTextsCome()
    {
        HistoryModel model;
        model.setListing(listing());
        QVERIFY(!model.searchable());
        model.setFilter(QStringLiteral("花"));
        QCOMPARE(shownIds(model), (QList<qint64> { 4, 2 }));
        model.setFilter(QStringLiteral("雪"));
        QCOMPARE(shownIds(model), QList<qint64> {});
        model.setSearchTexts(searchTexts());
        QCOMPARE(shownIds(model), QList<qint64> { 3 });
    }

    void removedEntryGoesWhereverItIsShown()
    {
        HistoryModel model;
        fill(model);
        model.setFilter(QStringLiteral("花"));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.remove(2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(shownIds(model), QList<qint64> { 4 });
        // One not shown goes without a row to remove.
        model.remove(3);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.entryCount(), 2);
        model.setFilter({});
        QCOMPARE(shownIds(model), (QList<qint64> { 4, 1 }));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.summary(0));
    }
};

QTEST_GUILESS_MAIN(TestHistoryModel)
#include "test_history_model.moc"
