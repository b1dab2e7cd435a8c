// text_overlap (文本重合): what a text shares with other texts, as runs of characters that both hold.
#include "function/text_overlap.h"

#include <QChar>

#include <algorithm>

namespace text_overlap {

namespace {

// Full-width ASCII forms (U+FF01 to U+FF5E) lie this far above their half-width ones.
constexpr uint kFullWidthFirst = 0xFF01;
constexpr uint kFullWidthLast = 0xFF5E;
constexpr uint kFullWidthOffset = 0xFEE0;
constexpr uint kIdeographicSpace = 0x3000;

// Any odd multiplier spreads the windows' polynomial hashes; this one is the 64-bit golden ratio.
constexpr quint64 kHashBase = 0x9E3779B97F4A7C15ULL;
// The window table is kept at most half full, so that a probe meets an empty slot soon.
constexpr int kTableLoad = 2;

// Calls `take` with each code point of `text` and its position in code points (a lone surrogate counts as one).
template <typename Take> void forEachCodePoint(const QString& text, const Take& take)
{
    const int size = text.size();
    int position = 0;
    for (int i = 0; i < size; ++i, ++position) {
        uint c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(ushort(c), text.at(++i).unicode());
        take(c, position);
    }
}

QVector<uint> foldedOf(const QString& text)
{
    QVector<uint> out;
    out.reserve(text.size());
    forEachCodePoint(text, [&out](uint c, int) {
        if (const uint f = fold(c))
            out.append(f);
    });
    return out;
}

quint64 spread(quint64 hash)
{
    hash ^= hash >> 31;
    hash *= kHashBase;
    return hash ^ (hash >> 29);
}

// The base raised to the window's length less one: what the leaving character was multiplied by.
quint64 leavingFactor()
{
    quint64 factor = 1;
    for (int i = 1; i < kMinRunLength; ++i)
        factor *= kHashBase;
    return factor;
}

// Calls `take(hash, start)` for every window of kMinRunLength characters of `chars`.
template <typename Take> void forEachWindow(const QVector<uint>& chars, const Take& take)
{
    if (chars.size() < kMinRunLength)
        return;
    static const quint64 leaving = leavingFactor();
    quint64 hash = 0;
    for (int i = 0; i < kMinRunLength; ++i)
        hash = hash * kHashBase + chars[i];
    take(hash, 0);
    for (int start = 1; start + kMinRunLength <= chars.size(); ++start) {
        hash = (hash - chars[start - 1] * leaving) * kHashBase + chars[start + kMinRunLength - 1];
        take(hash, start);
    }
}

bool sameWindow(const uint* a, const uint* b)
{
    return std::equal(a, a + kMinRunLength, b);
}

} // namespace

uint fold(uint codePoint)
{
    uint c = codePoint;
    if (c >= kFullWidthFirst && c <= kFullWidthLast)
        c -= kFullWidthOffset;
    if (c == kIdeographicSpace || QChar::isSpace(c) || QChar::isPunct(c))
        return 0;
    const QChar::Category category = QChar::category(c);
    // Controls and invisible format characters (zero-width spaces, joiners) are not seen by a reader either.
    if (category == QChar::Other_Control || category == QChar::Other_Format)
        return 0;
    return QChar::toCaseFolded(c);
}

CheckedText::CheckedText(const QString& text)
{
    folded.reserve(text.size());
    origin.reserve(text.size());
    countedBefore.reserve(text.size() + 1);
    int counted = 0;
    forEachCodePoint(text, [&](uint c, int position) {
        countedBefore.append(counted);
        if (const uint f = fold(c)) {
            folded.append(f);
            origin.append(position);
            ++counted;
        }
    });
    countedBefore.append(counted);

    const int windows = std::max(0, int(folded.size()) - kMinRunLength + 1);
    id.fill(-1, folded.size());
    int slots = 1;
    while (slots < kTableLoad * windows)
        slots *= 2;
    tableHash.fill(0, slots);
    tableId.fill(0, slots);
    tableMask = quint64(slots - 1);
    forEachWindow(folded, [&](quint64 hash, int start) {
        for (quint64 slot = spread(hash) & tableMask;; slot = (slot + 1) & tableMask) {
            const int taken = tableId[int(slot)];
            if (taken == 0) {
                tableHash[int(slot)] = hash;
                tableId[int(slot)] = firstOfId.size() + 1;
                id[start] = firstOfId.size();
                firstOfId.append(start);
                return;
            }
            if (tableHash[int(slot)] == hash
                && sameWindow(folded.constData() + firstOfId[taken - 1], folded.constData() + start)) {
                id[start] = taken - 1;
                return;
            }
        }
    });
}

Overlap CheckedText::against(const QString& other) const
{
    if (firstOfId.isEmpty())
        return {};
    const QVector<uint> chars = foldedOf(other);
    QVector<bool> present(firstOfId.size(), false);
    forEachWindow(chars, [&](quint64 hash, int start) {
        for (quint64 slot = spread(hash) & tableMask;; slot = (slot + 1) & tableMask) {
            const int taken = tableId[int(slot)];
            if (taken == 0)
                return;
            if (tableHash[int(slot)] == hash
                && sameWindow(folded.constData() + firstOfId[taken - 1], chars.constData() + start)) {
                present[taken - 1] = true;
                return;
            }
        }
    });
    QVector<bool> covered(folded.size(), false);
    int coveredUntil = 0;
    for (int start = 0; start < id.size() && id[start] >= 0; ++start) {
        if (!present[id[start]])
            continue;
        for (int i = std::max(start, coveredUntil); i < start + kMinRunLength; ++i)
            covered[i] = true;
        coveredUntil = start + kMinRunLength;
    }
    return fromCovered(covered);
}

Overlap CheckedText::unite(const QList<Overlap>& overlaps) const
{
    QVector<bool> covered(folded.size(), false);
    const int positions = countedBefore.size() - 1;
    for (const Overlap& overlap : overlaps) {
        for (const Run& run : overlap.runs) {
            const int first = countedBefore[std::clamp(run.start, 0, positions)];
            const int end = countedBefore[std::clamp(run.start + run.length, 0, positions)];
            std::fill(covered.begin() + first, covered.begin() + end, true);
        }
    }
    return fromCovered(covered);
}

Overlap CheckedText::fromCovered(const QVector<bool>& covered) const
{
    Overlap overlap;
    for (int i = 0; i < covered.size();) {
        if (!covered[i]) {
            ++i;
            continue;
        }
        int end = i;
        while (end < covered.size() && covered[end])
            ++end;
        const int start = origin[i];
        overlap.runs.append(Run { start, origin[end - 1] + 1 - start });
        overlap.shared += end - i;
        i = end;
    }
    if (!folded.isEmpty())
        overlap.share = double(overlap.shared) / folded.size();
    return overlap;
}

QList<QPair<int, int>> utf16Ranges(const QString& text, const QList<Run>& runs)
{
    QVector<int> utf16At;
    utf16At.reserve(text.size() + 1);
    int utf16 = 0;
    forEachCodePoint(text, [&](uint c, int) {
        utf16At.append(utf16);
        utf16 += QChar::requiresSurrogates(c) ? 2 : 1;
    });
    utf16At.append(utf16);
    const int positions = utf16At.size() - 1;
    QList<QPair<int, int>> ranges;
    for (const Run& run : runs) {
        const int start = utf16At[std::clamp(run.start, 0, positions)];
        const int end = utf16At[std::clamp(run.start + run.length, 0, positions)];
        if (end > start)
            ranges.append({ start, end - start });
    }
    return ranges;
}

} // namespace text_overlap
