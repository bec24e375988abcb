#pragma once
// How the search index cuts a text into terms: NFC and case-folded, Latin and other
// alphabetic text by words, Hangul and other CJK text (written without blanks between
// words, or with words of one or two syllables) as overlapping pairs of characters, so
// that a two-syllable word is found inside a longer one. The index and the query are
// cut the same way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Longest term kept (bytes before folding): a longer run of letters is cut there.
inline constexpr std::size_t kLongestSearchTerm = 128;

// One term and where it stands in the text it came from (byte offsets, end past it).
// emit returns false to stop.
using SearchTermSink = std::function<bool(std::string_view term, std::size_t start, std::size_t end)>;

// Calls emit for each term of text (UTF-8; a byte that is not UTF-8 separates terms).
void ForEachSearchTerm(std::string_view text, const SearchTermSink& emit);

// The text in canonical form (NFC) and case-folded; invalid UTF-8 bytes dropped.
[[nodiscard]] std::string FoldedSearchText(std::string_view text);

// The text in NFC; invalid UTF-8 bytes read as Latin-1 (a page in an old code page still
// gives its ASCII words); control characters other than tab and line ends dropped.
[[nodiscard]] std::string CanonicalPageText(std::string_view text);

namespace detail {

// True for the scripts written as runs of characters: Hangul, the CJK ideographs, kana.
[[nodiscard]] bool IsRunScript(std::int32_t codePoint);
// True when the term is one run-script character (a run of one), not a pair.
[[nodiscard]] bool IsLoneRunCharacter(std::string_view term);

}  // namespace detail
}  // namespace tarvex
