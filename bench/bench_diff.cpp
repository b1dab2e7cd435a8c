// bench_diff: how long the single-article page takes to find what a rewrite changed: 5,000 against 5,000 code points,
// realistic rewrites and worst cases, through diffRewrite alone and through the page's handling of a reply; beside
// them dtl alone on the whole texts, and how far the common subsequence found is from the longest one.
#include "bench/bench_common.h"

#include "function/text_diff.h"
#include "maingui/danpian/page.h"
#include "maingui/main_gui.h"
#include "support/page_support.h"

#include <dtl/dtl.hpp>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextEdit>

#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kLength = 5000;
constexpr double kBoundMs = 50.0;
constexpr int kDefaultRounds = 21;

using CodePoints = std::vector<uint>;

// Prose-like text: characters of a 3,000-character alphabet, the common ones far more often (as in Chinese, where
// a few hundred characters make most of a text), a comma or a full stop every 8 to 30 characters.
class Writer
{
public:
    explicit Writer(unsigned seed)
        : rng(seed)
    { }

    uint character()
    {
        const double r = unit(rng);
        return 0x4E00U + uint(3000 * r * r * r);
    }

    CodePoints prose(int length)
    {
        CodePoints text;
        std::uniform_int_distribution<int> clause(8, 30);
        int next = clause(rng);
        while (int(text.size()) < length) {
            if (--next == 0) {
                text.push_back(unit(rng) < 0.7 ? 0xFF0CU : 0x3002U);
                next = clause(rng);
            } else {
                text.push_back(character());
            }
        }
        return text;
    }

    // Words of one to three characters replaced by other words of one to three, at about `share` of the text.
    CodePoints rewrite(const CodePoints& source, double share)
    {
        CodePoints text;
        std::uniform_int_distribution<int> word(1, 3);
        for (size_t i = 0; i < source.size();) {
            if (unit(rng) < share / 2) {
                i += size_t(word(rng));
                for (int k = word(rng); k > 0; --k)
                    text.push_back(character());
            } else {
                text.push_back(source[i++]);
            }
        }
        text.resize(std::min(text.size(), size_t(kLength)));
        return text;
    }

    CodePoints letters(int length, int alphabet)
    {
        CodePoints text;
        std::uniform_int_distribution<int> pick(0, alphabet - 1);
        for (int i = 0; i < length; ++i)
            text.push_back(uint('a' + pick(rng)));
        return text;
    }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<double> unit { 0.0, 1.0 };
};

QString text(const CodePoints& points)
{
    return QString::fromUcs4(points.data(), int(points.size()));
}

// The length of the longest common subsequence, bit-parallel (Hyyrö), as the yardstick of the one found.
int longestCommon(const CodePoints& a, const CodePoints& b)
{
    const size_t words = (a.size() + 63) / 64;
    std::unordered_map<uint, std::vector<uint64_t>> masks;
    for (size_t i = 0; i < a.size(); ++i) {
        auto& mask = masks[a[i]];
        if (mask.empty())
            mask.assign(words, 0);
        mask[i / 64] |= uint64_t(1) << (i % 64);
    }
    const std::vector<uint64_t> none(words, 0);
    std::vector<uint64_t> v(words, ~uint64_t(0));
    for (const uint c : b) {
        const auto found = masks.find(c);
        const uint64_t* m = found == masks.end() ? none.data() : found->second.data();
        uint64_t carry = 0;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t u = v[w] & m[w];
            uint64_t sum = v[w] + u;
            uint64_t out = sum < v[w];
            sum += carry;
            out |= sum < carry;
            v[w] = sum | (v[w] - u);
            carry = out;
        }
    }
    int common = 0;
    for (size_t i = 0; i < a.size(); ++i)
        common += ((v[i / 64] >> (i % 64)) & 1) == 0;
    return common;
}

double dtlAloneMs(const CodePoints& a, const CodePoints& b)
{
    QElapsedTimer timer;
    timer.start();
    dtl::Diff<uint, CodePoints> diff(a, b);
    diff.compose();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Case
{
    const char* name;
    CodePoints source;
    CodePoints rewrite;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Single article: finding what a rewrite changed"));
    parser.addHelpOption();
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Runs of each case (21)."), "n");
    parser.addOption(rounds);
    parser.process(app);
    const int runs = parser.isSet(rounds) ? parser.value(rounds).toInt() : kDefaultRounds;
    QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR));
    // The page reads its protected terms; not the user's.
    QStandardPaths::setTestModeEnabled(true);

    Writer writer(20240501);
    const CodePoints prose = writer.prose(kLength);
    CodePoints reversed(prose.rbegin(), prose.rend());
    CodePoints swapped(prose.begin() + kLength / 2, prose.end());
    swapped.insert(swapped.end(), prose.begin(), prose.begin() + kLength / 2);
    CodePoints runsAB(kLength / 2, 'a');
    runsAB.insert(runsAB.end(), kLength / 2, 'b');
    CodePoints runsBA(kLength / 2, 'b');
    runsBA.insert(runsBA.end(), kLength / 2, 'a');
    const CodePoints four = writer.letters(kLength, 4);
    CodePoints otherScript;
    for (const uint c : writer.prose(kLength))
        otherScript.push_back(c - 0x4E00U + 0xAC00U);

    // Shared markers every 400 characters with unrelated text between them: many parts just too large to diff
    // whole, each of which must be cut or given up.
    CodePoints markedA;
    CodePoints markedB;
    {
        const CodePoints fillA = writer.prose(kLength);
        const CodePoints fillB = writer.prose(kLength);
        for (int i = 0; int(markedA.size()) < kLength; ++i) {
            for (int k = 0; k < 10; ++k) {
                markedA.push_back(0xAC00U + uint(i * 10 + k));
                markedB.push_back(0xAC00U + uint(i * 10 + k));
            }
            markedA.insert(markedA.end(), fillA.begin() + i * 400, fillA.begin() + std::min(kLength, i * 400 + 400));
            markedB.insert(markedB.end(), fillB.begin() + i * 400, fillB.begin() + std::min(kLength, i * 400 + 400));
        }
        markedA.resize(kLength);
        markedB.resize(kLength);
    }

    std::vector<Case> cases;
    cases.push_back({ "rewrite, 2% of words", prose, writer.rewrite(prose, 0.02) });
    cases.push_back({ "rewrite, 5%", prose, writer.rewrite(prose, 0.05) });
    cases.push_back({ "rewrite, 10%", prose, writer.rewrite(prose, 0.10) });
    cases.push_back({ "rewrite, 20%", prose, writer.rewrite(prose, 0.20) });
    cases.push_back({ "rewrite, 30%", prose, writer.rewrite(prose, 0.30) });
    cases.push_back({ "rewrite, 50%", prose, writer.rewrite(prose, 0.50) });
    cases.push_back({ "rewrite, 80%", prose, writer.rewrite(prose, 0.80) });
    cases.push_back({ "identical", prose, prose });
    cases.push_back({ "unrelated prose", prose, writer.prose(kLength) });
    cases.push_back({ "reversed", prose, reversed });
    cases.push_back({ "halves swapped", prose, swapped });
    cases.push_back({ "no character shared", prose, otherScript });
    cases.push_back({ "aaa..bbb against bbb..aaa", runsAB, runsBA });
    cases.push_back({ "4 letters, 30% rewritten", four, [&] {
                         CodePoints out = four;
                         std::mt19937 rng(7);
                         for (size_t i = 0; i < out.size(); ++i) {
                             if (rng() % 10 < 3)
                                 out[i] = 'a' + rng() % 4;
                         }
                         return out;
                     }() });
    cases.push_back({ "4 letters, unrelated", four, writer.letters(kLength, 4) });
    cases.push_back({ "unrelated between markers", markedA, markedB });

    std::fprintf(stderr, "5,000 against 5,000 code points, %d runs of each; bound %.0f ms\n", runs, kBoundMs);
    std::fprintf(
        stderr, "%-28s %9s %9s %12s %12s %12s\n", "case", "changed", "longest", "dtl alone", "median", "slowest");
    bool met = true;
    for (const Case& c : cases) {
        const QString source = text(c.source);
        const QString rewrite = text(c.rewrite);
        std::vector<double> times;
        TextChanges changes;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            changes = diffRewrite(source, rewrite);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double slowest = *std::max_element(times.begin(), times.end());
        met = met && slowest <= kBoundMs;
        const int exact = longestCommon(c.source, c.rewrite);
        const int exactRatio = changeRatio({ {}, exact, int(c.source.size()), int(c.rewrite.size()) });
        std::fprintf(stderr, "%-28s %8d%% %8d%% %9.1f ms %9.2f ms %9.2f ms  %s\n", c.name, changeRatio(changes),
            exactRatio, dtlAloneMs(c.source, c.rewrite), median(times), slowest, verdict(slowest <= kBoundMs));
    }

    // The whole handling of a reply on the window thread: the pane filled, the diff, the marks, the missing words.
    auto win = signedInWindow();
    QTextEdit* sourceBox = widget<QTextEdit>(*win, "textEdit");
    std::fprintf(stderr, "\nthrough the page (reply shown, diffed, marked, checked), %d runs of each\n", runs);
    for (const Case& c : cases) {
        sourceBox->setPlainText(text(c.source));
        const QVariantMap reply { { QStringLiteral("code"), 200 }, { QStringLiteral("content"), text(c.rewrite) } };
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            win->danpianzhuanhuan(reply);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::fprintf(
            stderr, "%-28s %9.2f ms %9.2f ms\n", c.name, median(times), *std::max_element(times.begin(), times.end()));
    }
    std::fprintf(stderr, "\ndiffRewrite within %.0f ms in every run: %s\n", kBoundMs, verdict(met));
    return met ? 0 : 1;
}
