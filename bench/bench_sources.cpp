// bench_sources: the source comparison's two costs: the overlap of a text with 30 pages on one thread, and 30
// pages fetched from local servers that take 100 ms each.
#include "bench/bench_common.h"

#include "function/text_overlap.h"
#include "maingui/ycd/sources.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kTextLength = 5000;
constexpr int kPages = 30;
constexpr int kPageBytes = 20 * 1024;
constexpr int kBytesPerCjk = 3;
// Each page holds a few passages of the text, as a source does, among words of its own.
constexpr int kPassagesPerPage = 4;
constexpr int kPassageLength = 40;
constexpr double kOverlapTargetMs = 50.0;
constexpr int kRounds = 15;

constexpr int kPageDelayMs = 100;
// One site answers one request of a comparison at a time, so the pages stand on several local sites (ports).
constexpr int kSites = 10;
constexpr double kFetchTargetMs = 1200.0;
constexpr int kFetchRounds = 5;

constexpr uint kCjkFirst = 0x4E00;
// The commonest few thousand characters: text of random characters from them shares few runs by chance, as prose
// does.
constexpr uint kCjkSpread = 3500;

QString randomChinese(QRandomGenerator& random, int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (i % 25 == 24)
            text += QChar(0xFF0C);
        else
            text += QChar(char16_t(kCjkFirst + random.bounded(kCjkSpread)));
    }
    return text;
}

QStringList pagesOf(const QString& text, QRandomGenerator& random)
{
    QStringList pages;
    const int pageLength = kPageBytes / kBytesPerCjk;
    for (int p = 0; p < kPages; ++p) {
        QString page = randomChinese(random, pageLength - kPassagesPerPage * kPassageLength);
        for (int k = 0; k < kPassagesPerPage; ++k) {
            const int from = int(random.bounded(quint32(text.size() - kPassageLength)));
            page.insert(int(random.bounded(quint32(page.size()))), text.mid(from, kPassageLength));
        }
        pages << page;
    }
    return pages;
}

void benchOverlap()
{
    QRandomGenerator random(20240501);
    const QString text = randomChinese(random, kTextLength);
    const QStringList pages = pagesOf(text, random);
    std::vector<double> times;
    int shared = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const text_overlap::CheckedText checked(text);
        QList<text_overlap::Overlap> overlaps;
        for (const QString& page : pages)
            overlaps << checked.against(page);
        shared = checked.unite(overlaps).shared;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double ms = median(times);
    std::fprintf(stderr, "overlap: %d-character text against %d pages of %d bytes: median %.2f ms (%d shared) — %s\n",
        kTextLength, kPages, kPageBytes, ms, shared, verdict(ms < kOverlapTargetMs));
}

void benchFetch()
{
    std::vector<std::unique_ptr<TestServer>> sites;
    for (int i = 0; i < kSites; ++i) {
        sites.push_back(std::make_unique<TestServer>());
        sites.back()->setHandler([](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::html(
                "<html><body><p>" + QByteArray("正文").repeated(kPageBytes / 6) + "</p></body></html>");
            reply.delayMs = kPageDelayMs;
            return reply;
        });
    }
    sites.front()->applyToEnvironment();
    QStringList addresses;
    for (int p = 0; p < kPages; ++p)
        addresses << sites[size_t(p % kSites)]->origin() + QStringLiteral("/page/%1").arg(p);
    std::vector<double> times;
    int pages = 0;
    for (int round = 0; round < kFetchRounds; ++round) {
        ycd_sources::BackendThread worker(randomChinese(*QRandomGenerator::global(), kTextLength), addresses);
        pages = 0;
        QObject receiver;
        QObject::connect(&worker, &ycd_sources::BackendThread::data, &receiver, [&pages](const QVariantMap& record) {
            if (record.value("msg") == ycd_sources::kPageMsg
                && ycd_sources::SourcePage::fromVariant(record.value(ycd_sources::kPageKey)).read())
                ++pages;
        });
        QElapsedTimer timer;
        timer.start();
        worker.start();
        worker.wait();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::sendPostedEvents(&receiver);
    }
    const double ms = median(times);
    std::fprintf(stderr, "fetch: %d pages on %d local sites at %d ms each, %d at once: median %.0f ms (%d read) — %s\n",
        kPages, kSites, kPageDelayMs, ycd_sources::kPagesAtOnce, ms, pages,
        verdict(ms < kFetchTargetMs && pages == kPages));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchOverlap();
    benchFetch();
    return 0;
}
