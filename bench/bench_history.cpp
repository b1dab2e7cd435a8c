// bench_history: the history dialog's list opened on a full history (5,000 entries of 5,000 characters each side),
// its search text typed key by key, and what keeping an entry costs the window thread.
#include "bench/bench_common.h"

#include "maingui/history.h"
#include "maingui/history_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

constexpr int kEntries = history::kKeptEntries;
constexpr int kChars = 5000;
constexpr int kRounds = 5;
constexpr int kWrites = 100;
constexpr int kBoundMs = 120000;
constexpr double kOpenTargetMs = 150;
constexpr double kKeyTargetMs = 50;
// What the window thread may spend handing an entry over before it is measurable beside a key press.
constexpr double kHandOverTargetMs = 1;

// Text like an article: common characters, punctuation every so often, a line break now and then, a few Latin
// words.
QString article(QRandomGenerator& random, int length)
{
    static const QString common = QStringLiteral(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
        "方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好"
        "应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向"
        "道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        const quint32 pick = random.bounded(100u);
        if (pick < 4)
            text += QStringLiteral("，");
        else if (pick < 6)
            text += QStringLiteral("。");
        else if (pick == 6)
            text += QLatin1Char('\n');
        else if (pick == 7)
            text += QStringLiteral("Travel ");
        else
            text += common.at(int(random.bounded(quint32(common.size()))));
    }
    text.truncate(length);
    return text;
}

// A history of `kEntries` entries of one account, written straight into the file in one transaction.
bool fill(const QString& path)
{
    {
        // The file and its table, made as the store makes them once it is used.
        history::Store made(path);
        made.signIn(QStringLiteral("bench"));
        made.clear();
        made.wait();
    }
    KeptDatabase db(path);
    if (!db.isOpen())
        return false;
    QSqlDatabase sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO entries (account, tool, time, channel, source, result, figure, "
                                  "first_line) VALUES ('bench', 'danpian', ?, 'Ai1', ?, ?, 30, ?)"));
    QRandomGenerator random(37);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kEntries; ++i) {
        const QString source = article(random, kChars);
        insert.addBindValue(now - qint64(kEntries - i) * 1000);
        insert.addBindValue(source);
        insert.addBindValue(article(random, kChars));
        insert.addBindValue(history::firstLine(source));
        if (!insert.exec())
            return false;
    }
    return sql.commit();
}

struct Opening
{
    double listed = 0; // ms until the list is in the model
    double searchable = 0; // ms until its texts for the search are too
};

// The list as the dialog opens it: asked of the store, handed to the model, then the texts for the search.
Opening openOnce(history::Store& store, HistoryModel& model)
{
    QElapsedTimer timer;
    timer.start();
    Opening opening;
    QObject context;
    store.list(&context, [&](const history::Listing& listing) {
        model.setListing(listing);
        opening.listed = double(timer.nsecsElapsed()) / 1e6;
    });
    store.searchTexts(&context, [&](std::shared_ptr<const history::SearchTexts> texts) {
        model.setSearchTexts(std::move(texts));
        opening.searchable = double(timer.nsecsElapsed()) / 1e6;
    });
    if (!QTest::qWaitFor([&] { return opening.searchable > 0; }, kBoundMs))
        std::fprintf(stderr, "the list did not come\n");
    return opening;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(history::kFileName);
    QElapsedTimer filling;
    filling.start();
    if (!fill(path)) {
        std::fprintf(stderr, "could not fill the history\n");
        return 2;
    }
    std::fprintf(stderr, "history of %d entries of %d + %d characters filled in %.1f s\n", kEntries, kChars, kChars,
        double(filling.elapsed()) / 1000);

    history::Store store(path);
    store.signIn(QStringLiteral("bench"));
    store.wait();
    std::vector<double> opens;
    std::vector<double> searchables;
    for (int round = 0; round < kRounds; ++round) {
        HistoryModel model;
        const Opening opening = openOnce(store, model);
        opens.push_back(opening.listed);
        searchables.push_back(opening.searchable);
    }
    const double open = median(opens);
    std::fprintf(stderr, "open (list shown): median %.1f ms, worst %.1f ms of %d rounds (target < %.0f): %s\n", open,
        *std::max_element(opens.begin(), opens.end()), kRounds, kOpenTargetMs, verdict(open < kOpenTargetMs));
    std::fprintf(stderr, "whole texts searchable after: median %.1f ms, worst %.1f ms\n", median(searchables),
        *std::max_element(searchables.begin(), searchables.end()));

    HistoryModel model;
    openOnce(store, model);
    // Typed key by key, then deleted, then a word that is nowhere and one in Latin letters of the other case.
    const QStringList keys = { QStringLiteral("的"), QStringLiteral("的一"), QStringLiteral("的一是"),
        QStringLiteral("的一"), QStringLiteral("的"), QString(), QStringLiteral("雪"), QStringLiteral("雪花"),
        QStringLiteral("t"), QStringLiteral("tr"), QStringLiteral("tra"), QStringLiteral("trav"),
        QStringLiteral("travel"), QString() };
    double worstKey = 0;
    for (const QString& key : keys) {
        QElapsedTimer timer;
        timer.start();
        model.setFilter(key);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worstKey = std::max(worstKey, ms);
        std::fprintf(stderr, "  filter \"%s\": %.1f ms, %d shown\n", qUtf8Printable(key), ms, model.rowCount());
    }
    std::fprintf(stderr, "filter: worst key %.1f ms (target < %.0f): %s\n", worstKey, kKeyTargetMs,
        verdict(worstKey < kKeyTargetMs));

    // Entries kept while the window thread goes on: what add() costs it, and its longest gap between events
    // against the same time without writing.
    QRandomGenerator random(38);
    std::vector<history::Entry> entries;
    for (int i = 0; i < kWrites; ++i)
        entries.push_back(
            history::rewriteEntry(QStringLiteral("Ai1"), article(random, kChars), article(random, kChars), 30));
    StallMeter idle;
    QTest::qWait(1000);
    const qint64 idleGap = idle.stop();
    StallMeter writing;
    double worstAdd = 0;
    QElapsedTimer total;
    total.start();
    for (history::Entry& entry : entries) {
        QElapsedTimer timer;
        timer.start();
        store.add(std::move(entry));
        worstAdd = std::max(worstAdd, double(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(10);
    }
    bool written = false;
    QObject context;
    store.list(&context, [&written](const history::Listing&) { written = true; });
    if (!QTest::qWaitFor([&written] { return written; }, kBoundMs))
        std::fprintf(stderr, "the entries were not written\n");
    const qint64 writingGap = writing.stop();
    std::fprintf(stderr,
        "writing: %d entries in %.1f s, add() on the window thread worst %.3f ms (target < %.0f): %s; longest timer "
        "gap %lld ms writing, %lld ms idle (target <= %lld): %s\n",
        kWrites, double(total.elapsed()) / 1000, worstAdd, kHandOverTargetMs, verdict(worstAdd < kHandOverTargetMs),
        static_cast<long long>(writingGap), static_cast<long long>(idleGap), static_cast<long long>(kMaxStallMs),
        verdict(writingGap <= kMaxStallMs));
    return 0;
}
