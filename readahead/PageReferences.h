#pragma once
// What reading ahead follows in a page or style sheet: the files it is shown with, and the
// pages the reader may turn to next.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/PageLinks.h"

namespace tarvex {

// What a page or style sheet refers to, as document names below the book's folder ("/" first).
struct PageReferences {
    // The files it is shown with: style sheets, scripts, pictures, frames.
    std::vector<std::string> resources;
    // The pages it links to: its rel=next first, then a page it moves on to by itself, then
    // the others in document order.
    std::vector<std::string> pages;
};

// Reads the references of a file read ahead (its document name, how it is read, its bytes).
using PageReferenceReader =
    std::function<PageReferences(std::string_view name, PageType type, std::string_view bytes)>;

// The references of a file by the publisher's check's link reader, resolved against its name.
[[nodiscard]] PageReferences ReadPageReferences(std::string_view name, PageType type, std::string_view bytes);

namespace detail {

// The document name a reference in the page pageName stands for: its fragment and query
// cut, percent escapes decoded, joined to the page's folder and "." and ".." taken out.
// None for a reference to another host or scheme, or one that leaves the book.
[[nodiscard]] std::optional<std::string> ReferencedDocumentName(std::string_view pageName, std::string_view reference);

}  // namespace detail
}  // namespace tarvex
