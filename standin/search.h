// search: the stand-in's web search over its own article corpus, and the article pages.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Article
{
    std::string id; // file name without ".txt", the last part of its address
    std::string title;
    std::vector<std::string> paragraphs;
    std::u32string title32;
    std::u32string body32; // paragraphs joined by line feeds
};

struct Hit
{
    const Article* article = nullptr;
    std::vector<std::u32string> terms; // the query's pieces found in it, to be highlighted
};

// Search words split the way a search engine reads them: `inurl:` restrictions and the rest.
struct Query
{
    std::u32string text;
    std::vector<std::string> inurl;

    static Query parse(std::string_view wd);
};

class Corpus
{
public:
    // The articles compiled into the program; `origin` ("https://127.0.0.1:8443") makes their addresses.
    explicit Corpus(std::string origin);

    const Article* find(std::string_view id) const;
    std::string address(const Article& article) const;

    // The best hits, best first: articles holding the longest pieces of the query. Pieces are the
    // query's longest runs found in an article, two characters at least (one when nothing else matches).
    std::vector<Hit> search(const Query& query) const;

    // The results page for the search words `wd`.
    std::string resultsPage(std::string_view wd) const;
    std::string articlePage(const Article& article) const;

private:
    std::string origin;
    std::vector<Article> all;
};

// HTML of `text` with every occurrence of the terms (longest first, never overlapping) in <em>.
std::string highlight(std::u32string_view text, const std::vector<std::u32string>& terms);

// Search words that make the search answer with its verification page, as an engine does when it suspects a robot.
inline constexpr char kVerificationTrigger[] = "触发验证";
// What an engine serves a client it takes for a robot: status 200, no results list, a request to verify.
std::string verificationPage();

// How many searches the engine answers within a window of time; every search past them, within the window,
// gets the verification page. A refused search counts too, as an engine keeps refusing a client that keeps asking.
class SearchLimit
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow { 10 };

    // `limit` 0: no limit.
    explicit SearchLimit(size_t limit);

    // Counts a search at `now`; false when it is past the limit.
    bool admit(Clock::time_point now = Clock::now());

private:
    const size_t limit;
    std::mutex lock;
    std::deque<Clock::time_point> recent;
};

} // namespace standin
