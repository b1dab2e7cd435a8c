// rewrite: the five rewriting channels ("Ai1" … "Ai5") of the stand-in's danpian (单篇) endpoint.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace standin {

// Words replaced by leftmost-longest match in one pass; a replacement is never replaced again.
class PhraseTable
{
public:
    // Lines "word replacement"; blank lines and lines starting with '#' are skipped.
    static PhraseTable parse(std::string_view text);
    std::string apply(std::string_view text) const;

private:
    std::unordered_map<std::string, std::string> phrases;
    std::vector<size_t> keyLengths; // distinct byte lengths, longest first
};

class Rewriter
{
public:
    // Builds the channels from the word lists compiled into the program.
    Rewriter();

    // The rewritten text, or nothing for an unknown channel. Deterministic: the same text and
    // channel always give the same result. Line ends and paragraphs are kept.
    std::optional<std::string> rewrite(std::string_view channel, std::string_view text) const;

private:
    std::string synonyms(std::string_view text) const;
    std::string reorder(std::string_view text) const;
    std::string smooth(std::string_view text) const;
    std::string ecommerce(std::string_view text) const;

    PhraseTable synonymTable;
    PhraseTable smoothingTable;
    PhraseTable ecommerceTable;
    std::vector<std::string> openers;
    std::vector<std::string> closings;
};

} // namespace standin
