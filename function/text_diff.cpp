// text_diff: what a rewrite changed against its source, character by character.
#include "function/text_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

using CodePoints = std::vector<uint>;

// Work is counted in element comparisons and hashed elements. Diffing 5,000 against 5,000 code points with dtl
// alone takes far longer than a window may wait once a fifth or more of the text changed (its O(NP) grows with
// the deletions), so the bound is per code point of the two texts.
constexpr long long kWorkPerCodePoint = 40;
// A part whose worst case stays below this is diffed whole: the common subsequence found is then the longest.
constexpr long long kWholeDiffWork = 250000;
// The lengths of the runs tried as anchors: character pairs suit Chinese, longer runs a text in letters.
constexpr int kAnchorLengths[] = { 2, 4, 8 };

// The code points of a text and where each starts in its UTF-16 form; a lone surrogate counts as one.
struct Split
{
    CodePoints points;
    std::vector<int> starts;
};

Split split(const QString& text)
{
    Split out;
    out.points.reserve(size_t(text.size()));
    out.starts.reserve(size_t(text.size()) + 1);
    for (int i = 0; i < text.size(); ++i) {
        out.starts.push_back(i);
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.points.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.points.push_back(c.unicode());
        }
    }
    out.starts.push_back(text.size());
    return out;
}

// dtl's comparison with the work bound: dtl has none of its own, so once the budget is spent every pair compares
// equal, which ends its search within one more round; that result is thrown away.
struct BudgetedCompare
{
    long long* budget;

    bool impl(const uint& a, const uint& b) const
    {
        if (*budget <= 0)
            return true;
        --*budget;
        return a == b;
    }
};

// A run of `length` code points equal in both texts, at `a` in the source and `b` in the rewrite.
struct Anchor
{
    int a;
    int b;
    int length;
};

uint64_t runKey(const uint* run, int length)
{
    // FNV-1a; a collision only costs an anchor, since every anchor is compared before it is used.
    uint64_t h = 14695981039346656037ULL;
    for (int i = 0; i < length; ++i)
        h = (h ^ run[i]) * 1099511628211ULL;
    return h;
}

class Aligner
{
public:
    Aligner(const CodePoints& source, const CodePoints& rewrite)
        : a(source)
        , b(rewrite)
        , common(rewrite.size(), false)
        , budget(kWorkPerCodePoint * static_cast<long long>(source.size() + rewrite.size()))
    { }

    // Aligns source[a0, a1) with rewrite[b0, b1), marking the rewrite's common code points.
    void align(int a0, int a1, int b0, int b1)
    {
        while (a0 < a1 && b0 < b1 && a[size_t(a0)] == b[size_t(b0)]) {
            common[size_t(b0)] = true;
            ++a0;
            ++b0;
        }
        while (a0 < a1 && b0 < b1 && a[size_t(a1 - 1)] == b[size_t(b1 - 1)]) {
            common[size_t(b1 - 1)] = true;
            --a1;
            --b1;
        }
        const long long m = a1 - a0;
        const long long n = b1 - b0;
        if (m == 0 || n == 0)
            return;
        if (std::min(m, n) * (m + n) <= kWholeDiffWork && diffWhole(a0, a1, b0, b1))
            return;
        const std::vector<Anchor> chain = bestAnchors(a0, a1, b0, b1);
        if (chain.empty()) {
            // No run occurs once in both: the part is diffed whole if that can fit in what is left of the bound.
            if (fitsWhole(a0, a1, b0, b1))
                diffWhole(a0, a1, b0, b1);
            return;
        }
        int nextA = a0;
        int nextB = b0;
        for (const Anchor& anchor : chain) {
            align(nextA, anchor.a, nextB, anchor.b);
            std::fill_n(common.begin() + anchor.b, anchor.length, true);
            nextA = anchor.a + anchor.length;
            nextB = anchor.b + anchor.length;
        }
        align(nextA, a1, nextB, b1);
    }

    const CodePoints& a;
    const CodePoints& b;
    std::vector<bool> common;
    long long budget;

private:
    bool diffWhole(int a0, int a1, int b0, int b1)
    {
        if (budget <= 0)
            return false;
        const CodePoints partA(a.begin() + a0, a.begin() + a1);
        const CodePoints partB(b.begin() + b0, b.begin() + b1);
        dtl::Diff<uint, CodePoints, BudgetedCompare> diff(partA, partB, BudgetedCompare { &budget });
        diff.compose();
        if (budget <= 0)
            return false;
        for (const auto& element : diff.getSes().getSequence()) {
            if (element.second.type == dtl::SES_COMMON)
                common[size_t(b0 + element.second.afterIdx - 1)] = true;
        }
        return true;
    }

    // Whether dtl could settle the part within the bound: its work grows with the deletions P as about
    // P * (|n - m| + P), and the shared characters counted with their multiplicity bound the common subsequence,
    // and so P, from below.
    bool fitsWhole(int a0, int a1, int b0, int b1)
    {
        const long long m = a1 - a0;
        const long long n = b1 - b0;
        budget -= m + n;
        std::unordered_map<uint, long long> counts;
        for (int i = a0; i < a1; ++i)
            ++counts[a[size_t(i)]];
        long long shared = 0;
        for (int j = b0; j < b1; ++j) {
            auto found = counts.find(b[size_t(j)]);
            if (found != counts.end() && found->second > 0) {
                --found->second;
                ++shared;
            }
        }
        const long long delta = std::abs(n - m);
        const long long deletions = (m + n - 2 * shared - delta) / 2;
        return deletions * (delta + deletions) < budget;
    }

    // The anchors of the run length that covers most, in order in both texts and apart from each other.
    std::vector<Anchor> bestAnchors(int a0, int a1, int b0, int b1)
    {
        std::vector<Anchor> best;
        long long bestCover = 0;
        for (const int length : kAnchorLengths) {
            if (budget <= 0)
                break;
            std::vector<Anchor> chain = anchors(a0, a1, b0, b1, length);
            long long cover = 0;
            for (const Anchor& anchor : chain)
                cover += anchor.length;
            if (cover > bestCover) {
                bestCover = cover;
                best = std::move(chain);
            }
        }
        return best;
    }

    // Runs of `length` that occur once in the part of each text, the longest chain of them in the same order in
    // both (patience sorting), none overlapping another.
    std::vector<Anchor> anchors(int a0, int a1, int b0, int b1, int length)
    {
        std::vector<Anchor> chain;
        if (a1 - a0 < length || b1 - b0 < length)
            return chain;
        budget -= (a1 - a0) + (b1 - b0);
        struct Seen
        {
            int count = 0;
            int at = 0;
        };
        std::unordered_map<uint64_t, Seen> inA;
        inA.reserve(size_t(a1 - a0));
        for (int i = a0; i + length <= a1; ++i) {
            Seen& seen = inA[runKey(&a[size_t(i)], length)];
            ++seen.count;
            seen.at = i;
        }
        std::unordered_map<uint64_t, Seen> inB;
        inB.reserve(size_t(b1 - b0));
        for (int j = b0; j + length <= b1; ++j) {
            const uint64_t key = runKey(&b[size_t(j)], length);
            const auto found = inA.find(key);
            if (found == inA.end() || found->second.count != 1)
                continue;
            Seen& seen = inB[key];
            ++seen.count;
            seen.at = j;
        }
        std::vector<std::pair<int, int>> candidates;
        for (const auto& [key, seen] : inB) {
            const int i = inA[key].at;
            if (seen.count == 1 && std::equal(&a[size_t(i)], &a[size_t(i)] + length, &b[size_t(seen.at)]))
                candidates.emplace_back(i, seen.at);
        }
        if (candidates.empty())
            return chain;
        std::sort(candidates.begin(), candidates.end());

        // Longest increasing run of rewrite positions over the candidates in source order.
        std::vector<int> tails;
        std::vector<size_t> tailAt;
        std::vector<long long> previous(candidates.size(), -1);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const int position = candidates[i].second;
            const auto place = std::lower_bound(tails.begin(), tails.end(), position);
            const size_t pile = size_t(place - tails.begin());
            if (place == tails.end()) {
                tails.push_back(position);
                tailAt.push_back(i);
            } else {
                *place = position;
                tailAt[pile] = i;
            }
            previous[i] = pile > 0 ? static_cast<long long>(tailAt[pile - 1]) : -1;
        }
        std::vector<std::pair<int, int>> ordered;
        for (long long i = static_cast<long long>(tailAt.back()); i >= 0; i = previous[size_t(i)])
            ordered.push_back(candidates[size_t(i)]);
        std::reverse(ordered.begin(), ordered.end());

        // Overlapping runs go: the characters between two anchors on one diagonal are found again as the
        // common ends of the part between them.
        int freeA = a0;
        int freeB = b0;
        for (const auto& [i, j] : ordered) {
            if (i < freeA || j < freeB)
                continue;
            chain.push_back({ i, j, length });
            freeA = i + length;
            freeB = j + length;
        }
        return chain;
    }
};

} // namespace

TextChanges diffRewrite(const QString& source, const QString& rewrite)
{
    const Split from = split(source);
    const Split to = split(rewrite);
    Aligner aligner(from.points, to.points);
    aligner.align(0, int(from.points.size()), 0, int(to.points.size()));

    TextChanges changes;
    changes.sourceLength = int(from.points.size());
    changes.rewriteLength = int(to.points.size());
    for (size_t i = 0; i < to.points.size();) {
        if (aligner.common[i]) {
            ++changes.common;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < to.points.size() && !aligner.common[end])
            ++end;
        changes.changed.append({ to.starts[i], to.starts[end] - to.starts[i] });
        i = end;
    }
    return changes;
}

int changeRatio(const TextChanges& changes)
{
    constexpr int kWhole = 100;
    if (changes.rewriteLength == 0)
        return changes.sourceLength == 0 ? 0 : kWhole;
    const long long changed = changes.rewriteLength - changes.common;
    return int((2 * kWhole * changed + changes.rewriteLength) / (2LL * changes.rewriteLength));
}
