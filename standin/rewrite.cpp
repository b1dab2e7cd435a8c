// rewrite: the five rewriting channels ("Ai1" … "Ai5") of the stand-in's danpian (单篇) endpoint.
#include "standin/rewrite.h"

#include "standin/resources.h"
#include "standin/text.h"

#include <algorithm>

namespace standin {

namespace {

// Every third sentence of the smoothing channel gets an opener, starting with the third.
constexpr size_t kOpenerEvery = 3;
constexpr size_t kOpenerFirst = 2;

const std::vector<std::string_view> kSentenceEnds = { "。", "！", "？", "；", "!", "?", ";" };
const std::vector<std::string_view> kClauseSeparators = { "，", "," };

struct Sentence
{
    std::string body;
    std::string end; // the closing mark, empty for a trailing piece without one
};

// Applies `change` to every line, keeping the line ends (LF or CR LF).
template <typename Change> std::string perLine(std::string_view text, Change change)
{
    const std::vector<std::string> lines = split(text, "\n");
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf)
            line.remove_suffix(1);
        out += change(std::string(line));
        if (crlf)
            out += '\r';
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

// The mark from `marks` that starts at `pos`, or empty.
std::string_view markAt(std::string_view text, size_t pos, const std::vector<std::string_view>& marks)
{
    for (std::string_view mark : marks) {
        if (text.substr(pos, mark.size()) == mark)
            return mark;
    }
    return {};
}

std::vector<Sentence> splitSentences(std::string_view line)
{
    std::vector<Sentence> sentences;
    Sentence current;
    for (size_t pos = 0; pos < line.size();) {
        const std::string_view end = markAt(line, pos, kSentenceEnds);
        if (end.empty()) {
            current.body += line[pos++];
            continue;
        }
        current.end = std::string(end);
        sentences.push_back(current);
        current = Sentence();
        pos += end.size();
    }
    if (!current.body.empty())
        sentences.push_back(current);
    return sentences;
}

std::vector<std::string> splitClauses(std::string_view body, std::vector<std::string>& separators)
{
    std::vector<std::string> clauses(1);
    for (size_t pos = 0; pos < body.size();) {
        const std::string_view separator = markAt(body, pos, kClauseSeparators);
        if (separator.empty()) {
            clauses.back() += body[pos++];
            continue;
        }
        separators.emplace_back(separator);
        clauses.emplace_back();
        pos += separator.size();
    }
    return clauses;
}

std::vector<std::string> listLines(std::string_view text)
{
    std::vector<std::string> items;
    for (const std::string& line : split(text, "\n")) {
        const std::string item = trim(line);
        if (!item.empty() && item[0] != '#')
            items.push_back(item);
    }
    return items;
}

} // namespace

PhraseTable PhraseTable::parse(std::string_view text)
{
    PhraseTable table;
    for (const std::string& line : listLines(text)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string word = line.substr(0, space);
        const std::string replacement = trim(line.substr(space + 1));
        // The first line of a word wins, so a list can be read top-down.
        if (!word.empty() && table.phrases.emplace(word, replacement).second)
            table.keyLengths.push_back(word.size());
    }
    std::sort(table.keyLengths.begin(), table.keyLengths.end(), std::greater<size_t>());
    table.keyLengths.erase(std::unique(table.keyLengths.begin(), table.keyLengths.end()), table.keyLengths.end());
    return table;
}

std::string PhraseTable::apply(std::string_view text) const
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        bool replaced = false;
        for (size_t length : keyLengths) {
            if (pos + length > text.size())
                continue;
            const auto found = phrases.find(std::string(text.substr(pos, length)));
            if (found == phrases.end())
                continue;
            out += found->second;
            pos += length;
            replaced = true;
            break;
        }
        if (replaced)
            continue;
        // Copy one whole UTF-8 character so a match can only start on a character boundary.
        do {
            out += text[pos++];
        } while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
    }
    return out;
}

Rewriter::Rewriter()
    : synonymTable(PhraseTable::parse(resource("lexicon/synonyms.txt")))
    , smoothingTable(PhraseTable::parse(resource("lexicon/smoothing.txt")))
    , ecommerceTable(PhraseTable::parse(resource("lexicon/ecommerce.txt")))
    , openers(listLines(resource("lexicon/openers.txt")))
    , closings(listLines(resource("lexicon/closings.txt")))
{ }

std::optional<std::string> Rewriter::rewrite(std::string_view channel, std::string_view text) const
{
    if (channel == "Ai1")
        return synonyms(text);
    if (channel == "Ai2")
        return reorder(text);
    if (channel == "Ai3")
        return smooth(text);
    if (channel == "Ai4")
        return ecommerce(text);
    if (channel == "Ai5")
        return smooth(reorder(synonyms(text)));
    return std::nullopt;
}

std::string Rewriter::synonyms(std::string_view text) const
{
    return synonymTable.apply(text);
}

// Within each sentence the first clause moves to the end: "A，B，C。" becomes "B，C，A。".
std::string Rewriter::reorder(std::string_view text) const
{
    return perLine(text, [](const std::string& line) {
        std::string out;
        for (const Sentence& sentence : splitSentences(line)) {
            std::vector<std::string> separators;
            std::vector<std::string> clauses = splitClauses(sentence.body, separators);
            const bool movable = clauses.size() > 1
                && std::none_of(clauses.begin(), clauses.end(), [](const std::string& c) { return trim(c).empty(); });
            if (movable)
                std::rotate(clauses.begin(), clauses.begin() + 1, clauses.end());
            std::string body = clauses[0];
            for (size_t i = 1; i < clauses.size(); ++i)
                body += separators[i - 1] + clauses[i];
            out += body + sentence.end;
        }
        return out;
    });
}

std::string Rewriter::smooth(std::string_view text) const
{
    size_t index = 0;
    return perLine(smoothingTable.apply(text), [&](const std::string& line) {
        std::string out;
        for (const Sentence& sentence : splitSentences(line)) {
            const bool opens = !openers.empty() && index % kOpenerEvery == kOpenerFirst && !trim(sentence.body).empty();
            if (opens)
                out += openers[(index / kOpenerEvery) % openers.size()];
            out += sentence.body + sentence.end;
            ++index;
        }
        return out;
    });
}

std::string Rewriter::ecommerce(std::string_view text) const
{
    std::string out = ecommerceTable.apply(text);
    if (closings.empty())
        return out;
    // The call to action goes after the last non-blank line, before the trailing line ends.
    const size_t last = out.find_last_not_of("\r\n");
    const size_t cut = last == std::string::npos ? 0 : last + 1;
    return out.substr(0, cut) + closings[codePointCount(text) % closings.size()] + out.substr(cut);
}

} // namespace standin
