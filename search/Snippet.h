#pragma once
// The piece of a page's text shown with a hit: the words around the first place a term
// of the query stands, those terms marked. Made from the stored text, reading it only as
// far as that place (a large page's whole text is not cut into terms for one snippet).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The query's terms, folded as the index holds them; a lone CJK character stands for
// every pair that starts with it.
class SnippetTerms {
public:
    explicit SnippetTerms(std::string_view query);
    [[nodiscard]] bool Matches(std::string_view term) const;
    [[nodiscard]] bool Empty() const { return terms_.empty() && prefixes_.empty(); }

private:
    std::vector<std::string> terms_;
    std::vector<std::string> prefixes_;
};

// The snippet of text with \x01 before and \x02 after each term the query has, "…" where
// it is cut; at most about words terms long. None of the query's terms: the text's start.
[[nodiscard]] std::string MarkedSnippet(std::string_view text, const SnippetTerms& terms, std::size_t words = 24);

}  // namespace tarvex
