#pragma once
// HTTP's own date lines written without a formatter or the heap: the served file's
// Last-Modified once for each version of the file, the answer's Date once a second.

#include <cstdint>
#include <string_view>

namespace tarvex {

// 'Sun, 06 Nov 1994 08:49:37 GMT' is this long from year 1000 on (the year is not padded).
inline constexpr std::size_t kHttpDateLength = 29;

// A moment in whole seconds since 1970 (UTC) as HTTP's date lines carry it.
struct HttpDateText {
    std::int64_t second = 0;
    std::size_t length = 0;
    char text[kHttpDateLength] = {};
    [[nodiscard]] std::string_view View() const { return {text, length}; }
};

// The moment's text; EConvertError for a moment outside years 1 to 9999.
[[nodiscard]] HttpDateText GmtHttpDate(std::int64_t unixSecond);

// The current second and its text, made at most once a second for every thread at once
// (each thread keeps a copy and asks for the shared one when its second has passed).
[[nodiscard]] const HttpDateText& CurrentHttpDate();

}  // namespace tarvex
