// A page as anyone who made the book left it: the link reader reads it as HTML, as a style
// sheet and as a module script (the first byte chooses), and every reference it gives
// points inside the page's bytes. The piece of HTML parsed alone (HtmlPieces.h) is never
// empty and ends where the page does or before a "<" (after the ">" of a tag it skips).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "links/HtmlPieces.h"
#include "links/PageLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const tarvex::PageType types[] = {tarvex::PageType::html, tarvex::PageType::styleSheet,
                                      tarvex::PageType::moduleScript};
    const tarvex::PageType type = types[data[0] % 3];
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const tarvex::PageLink& link : tarvex::ReadPageLinks(page, type)) {
        if (link.position.offset > page.size() || link.position.line == 0 || link.position.column == 0) {
            std::fprintf(stderr, "reference %s of %s.%s at %zu:%zu offset %zu, page of %zu bytes\n", link.url.c_str(),
                         link.element.c_str(), link.attribute.c_str(), link.position.line, link.position.column,
                         link.position.offset, page.size());
            std::abort();
        }
    }
    const tarvex::HtmlPiece piece = tarvex::NextHtmlPiece(page, true);
    const bool endsWell = piece.length == page.size() ||
                          (piece.skipped ? page[piece.length - 1] == '>' : page[piece.length] == '<');
    if (piece.length > page.size() || (piece.length == 0 && !page.empty()) || !endsWell) {
        std::fprintf(stderr, "a piece of %zu bytes (%s) of a page of %zu bytes\n", piece.length,
                     piece.skipped ? "skipped" : "parsed", page.size());
        std::abort();
    }
    return 0;
}
