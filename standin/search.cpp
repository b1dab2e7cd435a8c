// search: the stand-in's web search over its own article corpus, and the article pages.
#include "standin/search.h"

#include "standin/resources.h"
#include "standin/text.h"

#include <algorithm>

namespace standin {

namespace {

constexpr size_t kMaxResults = 10;
// Engines read only the start of very long search words.
constexpr size_t kMaxQueryChars = 256;
constexpr size_t kMinTermChars = 2;
// Context shown before the best match, and the usual length of an abstract.
constexpr size_t kAbstractLead = 30;
constexpr size_t kAbstractChars = 150;
const std::string kInurlPrefix = "inurl:";
const char* const kSearchName = "澜笔本地搜索";
const std::string kSentenceEnd = "。";

struct Match
{
    std::vector<std::u32string> terms;
    size_t longest = 0;
    size_t weight = 0;
};

size_t longestRunAt(std::u32string_view query, size_t pos, std::u32string_view document)
{
    size_t length = 0;
    while (pos + length < query.size() && document.find(query.substr(pos, length + 1)) != std::u32string_view::npos)
        ++length;
    return length;
}

// Greedy left-to-right cover of the query by its longest runs that occur in the document.
Match matchDocument(std::u32string_view query, std::u32string_view document, size_t minChars)
{
    Match match;
    for (size_t pos = 0; pos < query.size();) {
        if (isSeparatorChar(query[pos])) {
            ++pos;
            continue;
        }
        const size_t run = longestRunAt(query, pos, document);
        if (run == 0) {
            ++pos;
            continue;
        }
        // Punctuation at the end of a run is not part of a term.
        size_t length = run;
        while (length > 0 && isSeparatorChar(query[pos + length - 1]))
            --length;
        std::u32string term(query.substr(pos, length));
        if (length >= minChars && std::find(match.terms.begin(), match.terms.end(), term) == match.terms.end()) {
            match.longest = std::max(match.longest, length);
            match.weight += length * length;
            match.terms.push_back(std::move(term));
        }
        pos += run;
    }
    return match;
}

bool allowedByInurl(const std::string& address, const std::vector<std::string>& inurl)
{
    return std::all_of(
        inurl.begin(), inurl.end(), [&](const std::string& part) { return address.find(part) != std::string::npos; });
}

Article parseArticle(const Resource& file)
{
    Article article;
    const std::string base = file.name.substr(file.name.find('/') + 1);
    article.id = base.substr(0, base.rfind('.'));
    for (const std::string& line : split(file.content, "\n")) {
        const std::string text = trim(line);
        if (text.empty())
            continue;
        if (article.title.empty())
            article.title = text;
        else
            article.paragraphs.push_back(text);
    }
    article.title32 = toUtf32(article.title);
    article.body32 = toUtf32(join(article.paragraphs, "\n"));
    return article;
}

std::u32string_view clip(std::u32string_view text, size_t limit)
{
    return text.substr(0, std::min(text.size(), limit));
}

// A part of the body around the longest term, with its terms highlighted.
std::string abstractHtml(const Article& article, const std::vector<std::u32string>& terms)
{
    const std::u32string_view body = article.body32;
    size_t start = 0;
    size_t length = kAbstractChars;
    const auto longest = std::max_element(
        terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (longest != terms.end()) {
        const size_t found = body.find(*longest);
        if (found != std::u32string_view::npos) {
            start = found > kAbstractLead ? found - kAbstractLead : 0;
            length = std::max(kAbstractChars, longest->size() + 2 * kAbstractLead);
        }
    }
    const std::u32string_view shown = body.substr(start, length);
    std::string html = start > 0 ? "..." : "";
    html += highlight(shown, terms);
    if (start + shown.size() < body.size())
        html += "...";
    return html;
}

} // namespace

std::string highlight(std::u32string_view text, const std::vector<std::u32string>& terms)
{
    std::vector<const std::u32string*> byLength;
    for (const std::u32string& term : terms)
        byLength.push_back(&term);
    std::stable_sort(byLength.begin(), byLength.end(), [](auto a, auto b) { return a->size() > b->size(); });

    // Start of a highlighted occurrence at each position, and which positions are taken.
    std::vector<const std::u32string*> startsHere(text.size(), nullptr);
    std::vector<bool> taken(text.size(), false);
    for (const std::u32string* term : byLength) {
        if (term->empty())
            continue;
        for (size_t at = text.find(*term); at != std::u32string_view::npos; at = text.find(*term, at + 1)) {
            if (std::any_of(taken.begin() + at, taken.begin() + at + term->size(), [](bool t) { return t; }))
                continue;
            std::fill(taken.begin() + at, taken.begin() + at + term->size(), true);
            startsHere[at] = term;
        }
    }
    std::string html;
    std::u32string plain;
    for (size_t pos = 0; pos < text.size();) {
        if (!startsHere[pos]) {
            plain += text[pos++];
            continue;
        }
        html += htmlEscape(toUtf8(plain)) + "<em>" + htmlEscape(toUtf8(*startsHere[pos])) + "</em>";
        plain.clear();
        pos += startsHere[pos]->size();
    }
    return html + htmlEscape(toUtf8(plain));
}

Query Query::parse(std::string_view wd)
{
    Query query;
    std::string rest;
    // Words are separated by blanks; an inurl: word restricts the hits instead of being searched.
    size_t pos = 0;
    while (pos < wd.size()) {
        const size_t blank = wd.find_first_of(" \t\r\n", pos);
        const size_t end = blank == std::string_view::npos ? wd.size() : blank;
        const std::string_view word = wd.substr(pos, end - pos);
        if (startsWith(word, kInurlPrefix) && word.size() > kInurlPrefix.size())
            query.inurl.emplace_back(word.substr(kInurlPrefix.size()));
        else
            rest += std::string(word) + (end < wd.size() ? std::string(1, wd[end]) : std::string());
        pos = end + 1;
    }
    query.text = toUtf32(trim(rest));
    query.text = std::u32string(clip(query.text, kMaxQueryChars));
    return query;
}

Corpus::Corpus(std::string origin)
    : origin(std::move(origin))
{
    for (const Resource& file : resourcesIn("corpus"))
        all.push_back(parseArticle(file));
}

const Article* Corpus::find(std::string_view id) const
{
    for (const Article& article : all) {
        if (article.id == id)
            return &article;
    }
    return nullptr;
}

std::string Corpus::address(const Article& article) const
{
    return origin + "/article/" + article.id;
}

std::vector<Hit> Corpus::search(const Query& query) const
{
    std::vector<const Article*> allowed;
    for (const Article& article : all) {
        if (allowedByInurl(address(article), query.inurl))
            allowed.push_back(&article);
    }
    std::vector<Hit> hits;
    if (query.text.empty()) {
        // Restrictions alone list what they allow, as an engine does for a bare site query.
        if (!query.inurl.empty()) {
            for (size_t i = 0; i < allowed.size() && i < kMaxResults; ++i)
                hits.push_back({ allowed[i], {} });
        }
        return hits;
    }

    std::vector<std::pair<Match, const Article*>> matched;
    for (size_t minChars : { kMinTermChars, size_t(1) }) {
        for (const Article* article : allowed) {
            Match match = matchDocument(query.text, article->title32 + U"\n" + article->body32, minChars);
            if (!match.terms.empty())
                matched.emplace_back(std::move(match), article);
        }
        if (!matched.empty())
            break;
    }
    std::stable_sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
        if (a.first.longest != b.first.longest)
            return a.first.longest > b.first.longest;
        return a.first.weight > b.first.weight;
    });
    // Only articles sharing at least half of the best run are shown: a copied passage is found
    // alone, as an engine ranks an exact phrase far above loose word matches.
    const size_t best = matched.empty() ? 0 : matched.front().first.longest;
    for (auto& [match, article] : matched) {
        if (hits.size() == kMaxResults || match.longest * 2 < best)
            break;
        hits.push_back({ article, std::move(match.terms) });
    }
    return hits;
}

std::string Corpus::resultsPage(std::string_view wd) const
{
    const std::string words = toUtf8(toUtf32(wd));
    const std::vector<Hit> hits = search(Query::parse(words));
    std::string html = pageHead(words + "_" + kSearchName);
    html += "<div id=\"wrapper\">\n<div id=\"head\"><form action=\"/s\"><input name=\"wd\" value=\"" + htmlEscape(words)
        + "\"><input type=\"submit\" value=\"搜索\"></form></div>\n";
    html += "<div id=\"container\">\n<div class=\"nums\">找到相关结果约" + std::to_string(hits.size()) + "个</div>\n";
    html += "<div id=\"content_left\">\n";
    for (size_t i = 0; i < hits.size(); ++i) {
        const Article& article = *hits[i].article;
        const std::string link = address(article);
        html += "<div class=\"result c-container\" id=\"" + std::to_string(i + 1) + "\" mu=\"" + htmlEscape(link)
            + "\">\n";
        html += "<h3 class=\"t\"><a href=\"" + htmlEscape(link) + "\" target=\"_blank\">"
            + highlight(article.title32, hits[i].terms) + "</a></h3>\n";
        html += "<div class=\"c-abstract\">" + abstractHtml(article, hits[i].terms) + "</div>\n";
        html += "<div class=\"f13\"><span class=\"c-showurl\">" + htmlEscape(link) + "</span></div>\n</div>\n";
    }
    if (hits.empty())
        html += "<div class=\"nors\"><p>抱歉，没有找到与“" + htmlEscape(words) + "”相关的网页。</p></div>\n";
    html += "</div>\n</div>\n</div>\n";
    return html + kPageEnd;
}

std::string verificationPage()
{
    std::string html = pageHead("安全验证_" + std::string(kSearchName));
    html += "<div id=\"wrapper\">\n<div class=\"verify\">\n<h2>安全验证</h2>\n"
            "<p>检测到您的网络发出了异常的搜索请求，请完成安全验证后继续使用"
        + std::string(kSearchName)
        + "。</p>\n"
          "<form action=\"/s\"><p>请输入验证码：<input name=\"vcode\"> <input type=\"submit\" value=\"验证\"></p>"
          "</form>\n</div>\n</div>\n";
    return html + kPageEnd;
}

SearchLimit::SearchLimit(size_t limit)
    : limit(limit)
{ }

bool SearchLimit::admit(Clock::time_point now)
{
    if (limit == 0)
        return true;
    std::lock_guard<std::mutex> guard(lock);
    while (!recent.empty() && now - recent.front() >= kWindow)
        recent.pop_front();
    const bool admitted = recent.size() < limit;
    recent.push_back(now);
    return admitted;
}

std::string Corpus::articlePage(const Article& article) const
{
    // The block layout of the article site: page, layout row, main column, article body, blocks;
    // each block's paragraph is split into one span per sentence.
    std::string html = pageHead(article.title);
    html += "<div id=\"ssr-content\">\n";
    html += "<div class=\"top-bar\"><a href=\"/\">" + std::string(kSearchName) + "</a></div>\n";
    html += "<div class=\"layout\">\n";
    html += "<div class=\"side\"><div class=\"author\">澜笔文章库</div></div>\n";
    html += "<div class=\"main-column\">\n<h1 class=\"title\">" + htmlEscape(article.title) + "</h1>\n";
    html += "<div class=\"article-body\">\n";
    for (const std::string& paragraph : article.paragraphs) {
        html += "<div class=\"block\"><div class=\"para\"><p>";
        const std::vector<std::string> pieces = split(paragraph, kSentenceEnd);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string sentence = pieces[i] + (i + 1 < pieces.size() ? kSentenceEnd : "");
            if (!sentence.empty())
                html += "<span>" + htmlEscape(sentence) + "</span>";
        }
        html += "</p></div></div>\n";
    }
    html += "</div>\n<div class=\"related\">相关文章</div>\n</div>\n</div>\n</div>\n";
    return html + kPageEnd;
}

} // namespace standin
