#pragma once
// What of an HTML page the search index keeps: its title, its headings and the rest of
// its text, markup, scripts and styles left out, blanks run together, in NFC.

#include <string>
#include <string_view>

namespace tarvex {

struct PageText {
    std::string title;     // the <title>, else the first heading
    std::string headings;  // the text of h1 to h6, one heading a line
    std::string body;      // every other text of the page
};

// Reads the page's bytes (UTF-8, or Latin-1 where they are not) with the HTML parser.
[[nodiscard]] PageText ReadPageText(std::string_view html);

}  // namespace tarvex
