/*
 * Converts between UTF-16 and UTF-8 with two calls each way: the first measures, the second fills
 * a string of that size.
 */
#include "errors/WideText.h"

#include <windows.h>

namespace tarvex::detail {

std::string Utf8FromWide(std::wstring_view text) {
    // The API reports a zero length as an error, so empty text returns early.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    // With an explicit length, no terminator is counted or written.
    const int length = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), wide);
    return out;
}

}  // namespace tarvex::detail
