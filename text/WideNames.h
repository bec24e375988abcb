#pragma once
// Windows only: file names between the program's byte texts and the wide API.
// Names arrive as bytes (from the wire, from run.txt, from the program's own
// folder); browsers send UTF-8, older pages may carry the ANSI code page.

#include <string>
#include <string_view>

namespace tarvex::detail {

// Each part between "/" or "\" is decoded on its own: as UTF-8 when it is valid
// UTF-8, otherwise by the ANSI code page. So a folder known in one encoding and
// a name sent in the other still make one path.
[[nodiscard]] std::wstring WideFileName(std::string_view name);

// A wide text as UTF-8 bytes (how the program keeps names it got from the system).
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// A UTF-8 text as wide characters (invalid sequences become U+FFFD).
[[nodiscard]] std::wstring WideFromUtf8(std::string_view text);

}  // namespace tarvex::detail
