// text_diff: what a rewrite changed against its source, character by character (Chinese has no spaces to cut
// words at).
#pragma once

#include <QString>
#include <QVector>

// A run of the rewrite in UTF-16 positions, as a text document counts them.
struct TextRun
{
    int position = 0;
    int length = 0;

    bool operator==(const TextRun& other) const { return position == other.position && length == other.length; }
};

struct TextChanges
{
    // The inserted or replaced runs of the rewrite, in order; what the rewrite left out has no run.
    QVector<TextRun> changed;
    // Code points of the common subsequence of source and rewrite: the longest one, unless the texts are too far
    // apart to find it in time (see diffRewrite).
    int common = 0;
    int sourceLength = 0;
    int rewriteLength = 0;
};

// Compares by code points. Texts that differ in long stretches are cut at the character pairs (or longer runs)
// that occur once in each, and each part between them is diffed on its own; the work is bounded in proportion to
// the texts' length, and a part that cannot be settled within it counts as changed throughout.
TextChanges diffRewrite(const QString& source, const QString& rewrite);

// The share of the rewrite's code points that are not common with the source, in whole percent (rounded half up).
// An empty rewrite has changed nothing of an empty source and everything of any other.
int changeRatio(const TextChanges& changes);
