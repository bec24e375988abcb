#pragma once
// Windows only: texts between the wide API and the program's UTF-8 bytes. In the
// lowest layer, because the system's error texts arrive wide too.

#include <string>
#include <string_view>

namespace tarvex::detail {

// A wide text as UTF-8 bytes (how the program keeps every text it got from the system).
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// A UTF-8 text as wide characters (invalid sequences become U+FFFD).
[[nodiscard]] std::wstring WideFromUtf8(std::string_view text);

}  // namespace tarvex::detail
