// text_overlap (文本重合): what a text shares with other texts, as runs of characters that both hold.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace text_overlap {

// The shortest passage that counts as shared. A Chinese idiom or set phrase runs to four characters and a common
// phrase with its particles to six or seven, so shorter matches are found in any two texts on one subject; eight
// characters in a row are rarely shared by chance, yet a copied clause is seldom shorter.
constexpr int kMinRunLength = 8;

// A shared passage of the text: its first character and its length, in code points of the text as given.
struct Run
{
    int start = 0;
    int length = 0;

    bool operator==(const Run& other) const { return start == other.start && length == other.length; }
};

// What the text shares with one other text, or with several together.
struct Overlap
{
    QList<Run> runs; // in text order, apart from each other (runs that touch are one)
    int shared = 0; // the text's counted characters inside the runs
    double share = 0.0; // shared / the text's counted characters; 0 for a text without any
};

// A text prepared once for being held against many others. Characters are compared folded: full-width forms as
// their half-width ones, upper case as lower case, and white space and punctuation left out, both from the
// comparison and from the count; a run starts and ends on counted characters and takes in what lies between.
class CheckedText
{
public:
    explicit CheckedText(const QString& text);

    // The number of the text's counted characters (all but white space and punctuation).
    int counted() const { return int(folded.size()); }
    // The passages of at least kMinRunLength counted characters that `other` holds too (as folded), merged where
    // they overlap or touch.
    Overlap against(const QString& other) const;
    // The runs of several overlaps as one: a passage shared with several texts is counted once.
    Overlap unite(const QList<Overlap>& overlaps) const;

private:
    Overlap fromCovered(const QVector<bool>& covered) const;

    QVector<uint> folded; // the counted characters, folded
    QVector<int> origin; // the code point position of each in the text
    QVector<int> id; // a number per distinct window of kMinRunLength counted characters, -1 past the last
    QVector<int> firstOfId; // where each window number first starts
    QVector<quint64> tableHash; // open addressing: the window's hash, and its number + 1 (0: empty slot)
    QVector<int> tableId;
    quint64 tableMask = 0;
    QVector<int> countedBefore; // per code point position of the text: counted characters before it
};

// A character as compared: 0 when it is not counted.
uint fold(uint codePoint);

// The runs as ranges of UTF-16 positions in `text` (start, length), as a text edit's cursor takes them.
QList<QPair<int, int>> utf16Ranges(const QString& text, const QList<Run>& runs);

} // namespace text_overlap
