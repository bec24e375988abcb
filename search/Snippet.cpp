/*
 * Picks the stretch of a text to show with a hit and marks the query's terms in it. SnippetTerms
 * cuts the query with the same ForEachSearchTerm that MarkedSnippet runs over the text, so both
 * sides compare folded terms. MarkedSnippet slides a small window along until a term matches,
 * fills it up, and then copies the original text between the window's offsets, so letter case and
 * punctuation stay as written.
 */
#include "search/Snippet.h"

#include <algorithm>
#include <deque>

#include "search/SearchText.h"

namespace tarvex {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct Place {
    std::size_t start;
    std::size_t end;
    bool marked;
};

}  // namespace

SnippetTerms::SnippetTerms(std::string_view query) {
    ForEachSearchTerm(query, [&](std::string_view term, std::size_t, std::size_t) {
        (detail::IsLoneRunCharacter(term) ? prefixes_ : terms_).emplace_back(term);
        return true;
    });
}

// A lone 책 in the query matches 책 as well as 책은, while a pair or a word has to be equal as a
// whole.
bool SnippetTerms::Matches(std::string_view term) const {
    return std::find(terms_.begin(), terms_.end(), term) != terms_.end() ||
           std::any_of(prefixes_.begin(), prefixes_.end(),
                       [&](const std::string& prefix) { return term.substr(0, prefix.size()) == prefix; });
}

std::string MarkedSnippet(std::string_view text, const SnippetTerms& terms, std::size_t words) {
    const std::size_t before = words / 3;
    // The terms read: a few before the first match, then up to words in all.
    std::deque<Place> places;
    bool found = false;
    if (!terms.Empty()) {
        ForEachSearchTerm(text, [&](std::string_view term, std::size_t start, std::size_t end) {
            const bool marked = terms.Matches(term);
            places.push_back({start, end, marked});
            found = found || marked;
            // Until a match the window keeps only the latest terms. With words at 24 that is 8
            // terms, then the match, then up to 15 more before the sink returns false.
            if (!found && places.size() > before) {
                places.pop_front();
            }
            return !found || places.size() < words;
        });
    }
    if (!found) {
        // None of the query's terms in this text: its first words.
        places.clear();
        ForEachSearchTerm(text, [&](std::string_view, std::size_t start, std::size_t end) {
            places.push_back({start, end, false});
            return places.size() < words;
        });
    }
    // The text has no term at all, only blanks or punctuation.
    if (places.empty()) {
        return {};
    }
    // The marked stretches, joined where they overlap (pairs of characters do).
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    for (const Place& place : places) {
        if (!place.marked) {
            continue;
        }
        // places are in text order, so comparing with the last stretch is enough. For the query
        // 대한민국 the pairs at 0–6, 3–9 and 6–12 become one stretch 0–12; unjoined, the copying below
        // would step backwards.
        if (!marks.empty() && place.start <= marks.back().second) {
            marks.back().second = std::max(marks.back().second, place.end);
        } else {
            marks.emplace_back(place.start, place.end);
        }
    }
    const std::size_t first = places.front().start;
    std::size_t last = 0;
    for (const Place& place : places) {
        last = std::max(last, place.end);
    }
    std::string snippet;
    if (first > 0) {
        snippet += kEllipsis;
    }
    std::size_t at = first;
    for (const auto& [start, end] : marks) {
        snippet.append(text.substr(at, start - at));
        // The marks are control characters, not tags, so that the text can still be escaped as
        // HTML afterwards.
        snippet += '\x01';
        snippet.append(text.substr(start, end - start));
        snippet += '\x02';
        at = end;
    }
    snippet.append(text.substr(at, last - at));
    if (last < text.size()) {
        snippet += kEllipsis;
    }
    return snippet;
}

}  // namespace tarvex
