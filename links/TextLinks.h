#pragma once
// The readers of style sheets and module scripts behind ReadPageLinks: both are simple
// enough to read by a scan of their own. Positions are counted from start, the place of
// the text's first byte in its page (a style attribute or a style element's body).

#include <string_view>
#include <vector>

#include "links/PageLinks.h"

namespace tarvex::detail {

// The position of text's end, counted from start.
[[nodiscard]] LinkPosition AdvancePosition(LinkPosition start, std::string_view text);

// url() (kind resource) and @import (kind styleSheet) of a style sheet or a style attribute.
void ReadStyleLinks(std::string_view css, LinkPosition start, std::vector<PageLink>& links);

// Static import and export ... from of a module script (kind moduleScript). Dynamic
// import() is left out: its argument is an expression.
void ReadModuleLinks(std::string_view script, LinkPosition start, std::vector<PageLink>& links);

}  // namespace tarvex::detail
