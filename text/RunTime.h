#pragma once
// Small run-time pieces the network units expect of their platform: integer
// conversion, trimming and case folding of byte texts, day-count date-times and
// a few file tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Days since 30 December 1899 00:00; the fraction is the time of day.
using TDateTime = double;
// Seconds of one day, for turning date-time fractions into seconds and back.
inline constexpr std::int64_t kSecondsPerDay = 86400;

// --- Integer conversion -----------------------------------------------------
// Leading spaces, an optional sign, then "$", "x", "X", "0x" or "0X" and hex
// digits (read as unsigned 32 bits, so "$FFFFFFFF" is -1) or decimal digits in
// range; nothing may follow. Raises EConvertError "'<text>' is not a valid
// integer value" on failure.
[[nodiscard]] std::int32_t StrToInt(std::string_view text);
[[nodiscard]] std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
[[nodiscard]] std::optional<std::int32_t> TryStrToInt(std::string_view text);
// The same rules at 64 bits (sixteen hex digits).
[[nodiscard]] std::int64_t StrToInt64(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> TryStrToInt64(std::string_view text);

// --- Byte texts ---------------------------------------------------------------
// Trimming removes characters with codes up to 32 (blanks and control characters).
[[nodiscard]] std::string Trim(std::string_view text);
[[nodiscard]] std::string TrimLeft(std::string_view text);
[[nodiscard]] std::string TrimRight(std::string_view text);
// The same, as views into the text: no copy, for walks that trim many pieces of one text.
[[nodiscard]] std::string_view TrimView(std::string_view text);
[[nodiscard]] std::string_view TrimLeftView(std::string_view text);
[[nodiscard]] std::string_view TrimRightView(std::string_view text);
// Case folding of the ASCII letters only, byte for byte (positions stay).
[[nodiscard]] constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string UpperCase(std::string_view text);
[[nodiscard]] std::string LowerCase(std::string_view text);
[[nodiscard]] bool SameText(std::string_view a, std::string_view b);
// < 0, 0, > 0 like strcmp, ignoring the case of ASCII letters.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b);

// --- Date-times -------------------------------------------------------------------
// Throw EConvertError for a date or time that does not exist.
[[nodiscard]] TDateTime EncodeDate(int year, int month, int day);
[[nodiscard]] TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
[[nodiscard]] std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
[[nodiscard]] std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond);

struct DateParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 1 = Sunday ... 7 = Saturday
};
// All parts 0 for a value outside years 1 to 9999.
[[nodiscard]] DateParts DecodeDateTime(TDateTime value);
// A value from 0 up to (not including) 2^63 rounded to the nearest whole number, halves
// up: what std::llround gives there. Without the math library, which the program then
// does not load at all.
[[nodiscard]] long long RoundNonNegative(double value);
// The local time now.
[[nodiscard]] TDateTime Now();

// --- Files -----------------------------------------------------------------------------
[[nodiscard]] bool FileExists(const std::string& path);       // a file, not a folder
[[nodiscard]] bool DirectoryExists(const std::string& path);
[[nodiscard]] std::string IncludeTrailingPathDelimiter(std::string_view path);
// Every line of a text file (CR LF, LF or CR ends a line), of its first most bytes
// only when it is longer. Raises EInOutError with the system's text when the file
// cannot be opened or read.
[[nodiscard]] std::vector<std::string> ReadTextFileLines(const std::string& path,
                                                         std::size_t most = static_cast<std::size_t>(-1));

}  // namespace tarvex
