#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "errors/IdResourceStrings.h"
#include "errors/WideText.h"

namespace tarvex {

namespace {

// The texts come wide from the system and go on as UTF-8, like every text of the
// program; the ANSI variants would give the code page's bytes (CP949 on a Korean Windows).
std::string utf8(std::wstring_view text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return detail::Utf8FromWide(text);
}

}  // namespace

std::string SystemErrorMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "System error " + std::to_string(code);
    std::string message = utf8(std::wstring_view(text, length));
    ::LocalFree(text);
    return message;
}

std::string RunTimeErrorMessage(int errorNumber) {
    const wchar_t* text = ::_wcserror(errorNumber);
    return text == nullptr ? "Error " + std::to_string(errorNumber) : utf8(text);
}

}  // namespace tarvex
