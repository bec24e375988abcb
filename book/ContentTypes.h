#pragma once
// The content type a book's file is answered with, chosen by its extension.

#include <string_view>

namespace tarvex::detail {

// The content type of an extension (with its dot), letter case not counted, from the
// generated table (ContentTypeTable.h); empty when none matches (the response then keeps
// its default "text/html", so saved .php and .asp pages still show). No charset is added:
// pages in a national code page name theirs in their own meta tag.
[[nodiscard]] std::string_view ContentTypeOfExtension(std::string_view extension);

}  // namespace tarvex::detail
