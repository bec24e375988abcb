#include "errors/IdResourceStrings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>

namespace tarvex {
namespace {

std::wstring wideFromUtf8(const std::string& text) {
    const int length = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), wide);
    return out;
}

// The system's own wide text for a Win32 number, without its line end.
std::wstring systemText(DWORD code) {
    wchar_t buffer[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                    buffer, 512, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
        --length;
    }
    return std::wstring(buffer, length);
}

// Each text arrives as UTF-8 that reads back to the system's wide text, whatever the ANSI
// code page (a Korean one turns the ANSI texts into CP949 bytes).
TEST(SystemErrors, Win32NumbersGiveTheSystemsTextAsUtf8) {
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_ENOUGH_MEMORY};
    for (const DWORD code : codes) {
        SCOPED_TRACE(code);
        const std::string text = SystemErrorMessage(static_cast<int>(code));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(wideFromUtf8(text), systemText(code));
        EXPECT_NE(text.back(), '\n');
    }
}

// errno numbers are the C run-time's: 13 is "Permission denied" there, while Win32's 13 is
// ERROR_INVALID_DATA; each number space keeps its own texts.
TEST(SystemErrors, RunTimeNumbersGiveTheRunTimesText) {
    for (const int number : {ENOENT, EACCES, EBADF, EINVAL}) {
        SCOPED_TRACE(number);
        const std::string text = RunTimeErrorMessage(number);
        EXPECT_EQ(wideFromUtf8(text), std::wstring(::_wcserror(number)));
        EXPECT_NE(wideFromUtf8(text), systemText(static_cast<DWORD>(number)));
    }
}

TEST(SystemErrors, UnknownNumbersStillSaySomething) {
    EXPECT_EQ(SystemErrorMessage(0x7FFF0123), "System error 2147418403");
    EXPECT_FALSE(RunTimeErrorMessage(9999).empty());
}

}  // namespace
}  // namespace tarvex
