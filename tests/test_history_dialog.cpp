// Tests of history_dialog: the entries newest first with their tool, time, first line and figure, the search as it
// is typed, the preview, "复制结果", "载入" for each tool, "删除" and "清空历史" (asked first).
#include "maingui/history_dialog.h"

#include "support/box_answers.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kAccount = QStringLiteral("writer01");

ycd_report::Report aCheck()
{
    ycd_report::Report report
        = ycd_report::Report::start(QStringLiteral("检测一。检测二"), std::nullopt, QDateTime::currentDateTimeUtc());
    report.rows[0].reached = true;
    report.rows[0].result.score = 0.5;
    report.rows[1].reached = true;
    report.rows[1].result = ycd_test::SegmentResult::notChecked(QStringLiteral("搜索请求失败"));
    report.originality = 25;
    report.notChecked = 1;
    return report;
}

// A history of one entry of each tool, the check newest.
void fill(history::Store& store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    history::Entry rewrite
        = history::rewriteEntry(QStringLiteral("Ai2"), QStringLiteral("春天的原文"), QStringLiteral("改写的春天"), 40);
    rewrite.time = now.addSecs(-120);
    history::Entry creation = history::creationEntry(QStringLiteral("旅游攻略"), QStringLiteral("Travel 文章"));
    creation.time = now.addSecs(-60);
    history::Entry check = history::checkEntry(aCheck());
    check.time = now;
    store.add(rewrite);
    store.add(creation);
    store.add(check);
}

template <typename T> T* part(QWidget& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Typed a character at a time, as an input method hands them over.
void type(QLineEdit* line, const QString& text)
{
    for (const QChar c : text)
        line->insert(QString(c));
}

QString cell(const HistoryDialog& dialog, int row, int column)
{
    return dialog.entries().data(dialog.entries().index(row, column)).toString();
}

} // namespace

class TestHistoryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<history::Entry>(); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_unique<history::Store>(dir->filePath(history::kFileName));
        store->signIn(kAccount);
        fill(*store);
        dialog = std::make_unique<HistoryDialog>(*store, nullptr);
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->entries().rowCount(), 3, kWaitMs);
        // The first entry is selected, and its preview read.
        QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>(*dialog, "historyLoad")->isEnabled(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->entries().searchable(), kWaitMs);
    }

    void cleanup()
    {
        dialog.reset();
        store.reset();
        dir.reset();
    }

    void listedNewestFirst()
    {
        QCOMPARE(cell(*dialog, 0, HistoryModel::ToolColumn), QStringLiteral("原创度检测"));
        QCOMPARE(cell(*dialog, 0, HistoryModel::FigureColumn), QStringLiteral("原创度25.0%"));
        QCOMPARE(cell(*dialog, 1, HistoryModel::ToolColumn), QStringLiteral("创作模式"));
        QCOMPARE(cell(*dialog, 1, HistoryModel::FirstLineColumn), QStringLiteral("旅游攻略"));
        QCOMPARE(cell(*dialog, 2, HistoryModel::ToolColumn), QStringLiteral("单篇模式"));
        QCOMPARE(cell(*dialog, 2, HistoryModel::FigureColumn), QStringLiteral("改动40%"));
        QCOMPARE(part<QLabel>(*dialog, "historyStatus")->text(), QStringLiteral("共3条记录"));
        QVERIFY(part<QPlainTextEdit>(*dialog, "historyPreview")->toPlainText().contains(QStringLiteral("检测一")));
    }

    void filteredAsTyped()
    {
        auto* search = part<QLineEdit>(*dialog, "historySearch");
        type(search, QStringLiteral("春"));
        QCOMPARE(dialog->entries().rowCount(), 1);
        QCOMPARE(cell(*dialog, 0, HistoryModel::ToolColumn), QStringLiteral("单篇模式"));
        QCOMPARE(part<QLabel>(*dialog, "historyStatus")->text(), QStringLiteral("找到1条，共3条记录"));
        // The one found is selected and previewed.
        QTRY_VERIFY_WITH_TIMEOUT(
            part<QPlainTextEdit>(*dialog, "historyPreview")->toPlainText().contains(QStringLiteral("改写的春天")),
            kWaitMs);
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(dialog->entries().rowCount(), 3);
        // In a result, in letters of the other case.
        type(search, QStringLiteral("TRAVEL"));
        QCOMPARE(dialog->entries().rowCount(), 1);
        QCOMPARE(cell(*dialog, 0, HistoryModel::ToolColumn), QStringLiteral("创作模式"));
    }

    void copiesTheResult_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("copied");
        QTest::newRow("check") << 0 << QStringLiteral("1. 50.00%  检测一\n2. 未能检测  检测二");
        QTest::newRow("creation") << 1 << QStringLiteral("Travel 文章");
        QTest::newRow("single rewrite") << 2 << QStringLiteral("改写的春天");
    }

    void copiesTheResult()
    {
        QFETCH(int, row);
        QFETCH(QString, copied);
        part<QTableView>(*dialog, "historyList")->selectRow(row);
        auto* copy = part<QPushButton>(*dialog, "historyCopy");
        QTRY_VERIFY_WITH_TIMEOUT(copy->isEnabled(), kWaitMs);
        QApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    void loadsTheEntryBack_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("tool");
        QTest::newRow("check") << 0 << int(history::Tool::Ycd);
        QTest::newRow("creation") << 1 << int(history::Tool::Czms);
        QTest::newRow("single rewrite") << 2 << int(history::Tool::Danpian);
    }

    void loadsTheEntryBack()
    {
        QFETCH(int, row);
        QFETCH(int, tool);
        QSignalSpy loaded(dialog.get(), &HistoryDialog::loadRequested);
        part<QTableView>(*dialog, "historyList")->selectRow(row);
        QTRY_VERIFY_WITH_TIMEOUT(part<QPlainTextEdit>(*dialog, "historyPreview")
                                     ->toPlainText()
                                     .contains(cell(*dialog, row, HistoryModel::FirstLineColumn)),
            kWaitMs);
        part<QPushButton>(*dialog, "historyLoad")->click();
        QCOMPARE(loaded.count(), 1);
        const auto entry = loaded.first().first().value<history::Entry>();
        QCOMPARE(int(entry.tool), tool);
        if (entry.tool == history::Tool::Ycd) {
            QVERIFY(entry.check);
            QCOMPARE(entry.check->rows.size(), 2);
            QCOMPARE(entry.check->rows[0].result.score, std::optional<double>(0.5));
        }
        QVERIFY(!dialog->isVisible());
    }

    void deletedEntryGoesFromTheFile()
    {
        part<QTableView>(*dialog, "historyList")->selectRow(1);
        part<QPushButton>(*dialog, "historyRemove")->click();
        QCOMPARE(dialog->entries().rowCount(), 2);
        QCOMPARE(cell(*dialog, 1, HistoryModel::ToolColumn), QStringLiteral("单篇模式"));
        store->wait();
        history::Store again(dir->filePath(history::kFileName));
        again.signIn(kAccount);
        HistoryDialog reopened(again, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(reopened.entries().rowCount(), 2, kWaitMs);
        QCOMPARE(cell(reopened, 1, HistoryModel::ToolColumn), QStringLiteral("单篇模式"));
    }

    void clearedOnlyWhenConfirmed_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("cancelled") << QStringLiteral("取消") << 3;
        QTest::newRow("confirmed") << QStringLiteral("清空") << 0;
    }

    void clearedOnlyWhenConfirmed()
    {
        QFETCH(QString, answer);
        QFETCH(int, left);
        {
            BoxAnswers answers(answer);
            part<QPushButton>(*dialog, "historyClear")->click();
            QCOMPARE(answers.seen.size(), 1);
            QCOMPARE(answers.seen.first().title, QStringLiteral("清空历史"));
        }
        QCOMPARE(dialog->entries().rowCount(), left);
        store->wait();
        HistoryDialog reopened(*store, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            reopened.findChild<QLabel*>("historyStatus")->text() == QStringLiteral("共%1条记录").arg(left), kWaitMs);
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<history::Store> store;
    std::unique_ptr<HistoryDialog> dialog;
};

QTEST_MAIN(TestHistoryDialog)
#include "test_history_dialog.moc"
