#pragma once
// Windows only: file names between the program's byte texts and the wide API.
// Names arrive as bytes (from the wire, from run.txt, from the program's own
// folder); browsers send UTF-8, older pages may carry the ANSI code page.

#include <string>
#include <string_view>

namespace tarvex::detail {

// The one decoder of bytes from outside (names, run.txt): as UTF-8 when they are valid
// UTF-8, otherwise by the ANSI code page.
[[nodiscard]] std::wstring WideFromUtf8OrAnsi(std::string_view bytes);

// Each part between "/" or "\" is decoded on its own by WideFromUtf8OrAnsi: as UTF-8 when it is valid
// UTF-8, otherwise by the ANSI code page. So a folder known in one encoding and
// a name sent in the other still make one path.
[[nodiscard]] std::wstring WideFileName(std::string_view name);

}  // namespace tarvex::detail
