#pragma once
// The references a page holds, read as a browser reads it: HTML and XHTML through a
// parser made for the job (gumbo), style sheets and module scripts by small readers of
// our own. It reads bytes only: resolving a reference and finding its file is the
// caller's work.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// How a page's bytes are read.
enum class PageType {
    html,          // HTML and XHTML pages
    styleSheet,    // CSS: url() and @import
    moduleScript,  // a module script: its static import and export ... from
};

// What a reference does in the page that holds it.
enum class LinkKind {
    navigation,    // followed when the reader asks: a, area, link rel=next and the like
    frame,         // a page shown inside the page: iframe, frame
    refresh,       // a page the browser moves on to by itself: meta http-equiv=refresh
    styleSheet,    // link rel=stylesheet, @import
    script,        // a classic script: script src
    moduleScript,  // script type=module, link rel=modulepreload, import and export ... from
    resource,      // loaded with the page: pictures, media, icons, fonts, url() of a style
    plugin,        // content for a plug-in: object, embed, applet, param
    base,          // base href: the references after it resolve against it
};

// Where a reference stands in the page: 1-based line and column (in bytes), and the
// byte offset of its value from the page's start.
struct LinkPosition {
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t offset = 0;
};

struct PageLink {
    std::string url;        // as written, character references decoded, blanks trimmed
    LinkKind kind = LinkKind::resource;
    LinkPosition position;
    std::string element;    // the element that holds it, in lower case ("" in CSS and scripts)
    std::string attribute;  // its attribute, in lower case ("" for text: style and script bodies)
    std::string mediaType;  // the element's type attribute, where it has one
    std::string rel;        // the rel attribute of a, area and link ("next", "stylesheet icon", ...)
};

// Every reference of the page, in the order they stand in it. Never fails: a page that
// is not well formed is read as a browser would repair it.
[[nodiscard]] std::vector<PageLink> ReadPageLinks(std::string_view bytes, PageType type);

// The type a file is read as, by its name's extension (letter case not counted): pages,
// style sheets; scripts only where the reference says they are modules (see LinkKind),
// so a ".js" or ".mjs" file is a module script only when asked with moduleScript.
[[nodiscard]] std::optional<PageType> PageTypeOfName(std::string_view name, LinkKind reachedAs);

}  // namespace tarvex
