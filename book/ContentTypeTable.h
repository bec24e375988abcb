#pragma once
// The table of content types by extension, generated from Debian's media-types list with
// the program's own rows taking precedence (book/make_content_types.py).

#include <cstddef>
#include <span>
#include <string_view>

namespace tarvex::detail {

struct ContentTypeRow {
    std::string_view extension;  // in lower case, without its dot
    std::string_view contentType;
};

// Sorted by extension (byte order), each extension once.
[[nodiscard]] std::span<const ContentTypeRow> ContentTypeRows();
// The list and version the table was made from.
extern const std::string_view kContentTypeSource;
// No extension in the table is longer (in bytes).
extern const std::size_t kLongestContentTypeExtension;

}  // namespace tarvex::detail
