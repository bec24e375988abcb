#pragma once
// A long or deeply nested HTML page read in pieces: the parser builds a whole tree for
// what it is given (about fifty times the bytes) and spends time in the square of the
// nesting, so a page is handed to it a bounded piece at a time, each cut where a tag begins.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "links/PageLinks.h"

namespace tarvex {

class TStream;

// The most bytes, and the deepest nesting of elements, a piece holds.
inline constexpr std::size_t kHtmlPieceBytes = std::size_t{2} << 20;
inline constexpr std::size_t kHtmlPieceDepth = 4096;
// The most attributes a tag may hold: the parser's time grows with their square.
inline constexpr std::size_t kHtmlTagAttributes = 256;

struct HtmlPiece {
    std::size_t length = 0;
    bool skipped = false;  // one tag of more than kHtmlTagAttributes attributes, not parsed
};

// The piece html begins with: all of it when it holds no more than kHtmlPieceBytes and
// nests no deeper than kHtmlPieceDepth, else up to the start of the last tag within both
// (or kHtmlPieceBytes where no tag begins); a piece ends before a tag of too many
// attributes, and such a tag is a piece of its own, to be skipped. atEnd tells whether
// html runs to the page's end; when it does not, it must hold more than kHtmlPieceBytes.
// The nesting is counted as a browser would: void elements, those whose end tag may be
// left out (p, li, td ...), and the bodies of script, style and the like add none.
[[nodiscard]] HtmlPiece NextHtmlPiece(std::string_view html, bool atEnd);

struct PageReadCounts {
    std::size_t pieces = 0;       // parsed
    std::size_t tagsLeftOut = 0;  // pieces skipped: tags of too many attributes
};

// Reads the references of the page in stream, of the given type, handing them to follow
// in the order they stand; follow answers false to read no further. HTML goes a piece at
// a time (the positions counted from the page's start), a style sheet or a module script
// whole. The stream's errors are passed on.
PageReadCounts ReadPagePieces(TStream& stream, PageType type, const std::function<bool(std::vector<PageLink>)>& follow);

}  // namespace tarvex
