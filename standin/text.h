// text: UTF-8, JSON, HTML and form helpers of the stand-in service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

using FormFields = std::vector<std::pair<std::string, std::string>>;

bool isValidUtf8(std::string_view text);
// Malformed bytes become U+FFFD, so outside input never breaks the matching.
std::u32string toUtf32(std::string_view text);
std::string toUtf8(std::u32string_view text);
size_t codePointCount(std::string_view utf8);

// Whitespace and punctuation, ASCII and CJK: characters that never make a search term.
bool isSeparatorChar(char32_t c);

std::string htmlEscape(std::string_view text);
// The start of every page the stand-in serves, up to and with <body>, and its end.
std::string pageHead(std::string_view title);
inline constexpr char kPageEnd[] = "</body>\n</html>\n";
std::string jsonQuote(std::string_view text);
std::string toHex(const unsigned char* bytes, size_t size);

// An application/x-www-form-urlencoded body, in order; nothing when it is malformed.
std::optional<FormFields> parseForm(std::string_view body);
// The value of the first field of that name.
const std::string* formValue(const FormFields& fields, std::string_view name);

// Splits at `separator`, keeping empty pieces.
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
std::string trim(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

// A JSON object written field by field in the order given.
class JsonObject
{
public:
    JsonObject& add(std::string_view key, std::string_view value);
    JsonObject& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    JsonObject& add(std::string_view key, int value);
    JsonObject& add(std::string_view key, const JsonObject& value);
    std::string str() const { return "{" + body + "}"; }

private:
    void addRaw(std::string_view key, const std::string& json);
    std::string body;
};

} // namespace standin
