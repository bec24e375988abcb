/*
 * Supplies number parsing, trimming, case-blind comparison, date arithmetic and small file
 * helpers. Integer parsing runs through one template, with the Try forms returning an empty
 * optional and the plain forms throwing or using a default. Dates are a count of days from 30 Dec
 * 1899 with the time of day as a fraction; encoding and decoding pass through a day number counted
 * from 1 Jan 0001. Functions ending in View return a part of the caller's text, while their
 * namesakes return a copy.
 */
#include "text/RunTime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// Returns -1 for anything else, which the hex loop uses to turn the text down.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One conversion for both widths: Unsigned holds the hex accumulator.
template <class Signed, class Unsigned>
std::optional<Signed> convertInteger(std::string_view text) {
    // Only leading blanks are skipped; a tab in front or a blank behind the digits makes the
    // conversion fail.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // After the optional sign, "$1F", "x1F" and "0x1F" all mean 31.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches an empty text as well as a sign or hex prefix with no digit after it.
    if (i >= text.size()) return std::nullopt;
    if (hex) {
        Unsigned value = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0) return std::nullopt;
            // The top four bits must be clear before the shift or they would be lost. For 32 bits
            // this allows eight significant digits, however many zeros lead them, so "$FFFFFFFF"
            // is accepted and reads as -1.
            if (value > (std::numeric_limits<Unsigned>::max() >> 4)) return std::nullopt;
            value = static_cast<Unsigned>((value << 4) | static_cast<Unsigned>(digit));
        }
        // The unsigned pattern read as signed (two's complement), then the sign.
        if (negative) value = static_cast<Unsigned>(Unsigned{0} - value);
        return static_cast<Signed>(value);
    }
    // Decimal: accumulate the magnitude and check it against the signed range.
    const Unsigned limit = negative ? static_cast<Unsigned>(std::numeric_limits<Signed>::max()) + 1U
                                    : static_cast<Unsigned>(std::numeric_limits<Signed>::max());
    Unsigned magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<Unsigned>(c - '0');
        // Tests before multiplying, so magnitude cannot overflow. With limit 2147483647 and
        // magnitude 214748364, a 7 passes as (limit - 7) / 10 is 214748364, while an 8 gives
        // 214748363 and fails.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negated as unsigned, because the magnitude of the lowest value, 2147483648 for 32 bits, does
    // not fit the signed type.
    if (negative) return static_cast<Signed>(Unsigned{0} - magnitude);
    return static_cast<Signed>(magnitude);
}

// Trims control characters and the zero byte as well as blanks. The cast keeps bytes from 128 up
// from counting as negative and being trimmed.
bool isTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

constexpr double kMillisecondsPerDay = kSecondsPerDay * 1000.0;
// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr long long kDateDelta = 693593;

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 0001-01-01 of a civil date (year 1..9999).
long long daysFromCivil(int year, int month, int day) {
    // Counts the complete years before the date. For 30 Dec 1899 y is 1898, which gives 692770 +
    // 474 - 18 + 4 = 693230 days; 334 for January to November and 29 more make 693593, the value
    // of kDateDelta.
    const long long y = year - 1;
    long long days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += daysInMonth(year, m);
    return days + day - 1;
}

// Expects days not to be negative, since the divisions round towards zero.
void civilFromDays(long long days, DateParts& parts) {
    // Algorithm over 400-year cycles of 146097 days, from day 0 = 0001-01-01.
    long long y400 = days / 146097;
    long long rest = days % 146097;
    long long y100 = rest / 36524;
    // The last day of a 400-year cycle, 146096, divides to 4 although it still belongs to the
    // fourth century, so it is held at 3.
    if (y100 == 4) y100 = 3;
    rest -= y100 * 36524;
    const long long y4 = rest / 1461;
    rest -= y4 * 1461;
    long long y1 = rest / 365;
    // Likewise for 31 December of a leap year: 1460 / 365 is 4, but the day belongs to the fourth
    // year.
    if (y1 == 4) y1 = 3;
    rest -= y1 * 365;
    int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    int month = 1;
    // Here rest is the day within the year from 0; taking off whole months leaves the day within
    // the month, also from 0.
    while (rest >= daysInMonth(year, month)) {
        rest -= daysInMonth(year, month);
        ++month;
    }
    parts.year = year;
    parts.month = month;
    parts.day = static_cast<int>(rest) + 1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
    if (const auto value = TryStrToInt(text)) return *value;
    throw EConvertError(Format(kInvalidInteger, text));
}

// Text that is malformed or out of range gives the default; nothing is thrown.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    return TryStrToInt(text).value_or(defaultValue);
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    return convertInteger<std::int32_t, std::uint32_t>(text);
}

std::int64_t StrToInt64(std::string_view text) {
    if (const auto value = TryStrToInt64(text)) return *value;
    throw EConvertError(Format(kInvalidInteger, text));
}

std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
    return convertInteger<std::int64_t, std::uint64_t>(text);
}

// The result points into text and is valid only as long as the caller's characters are.
std::string_view TrimLeftView(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && isTrimmed(text[first])) ++first;
    return text.substr(first);
}

std::string_view TrimRightView(std::string_view text) {
    // Moves back from the end and stops at 0, so a text of blanks alone gives an empty view.
    std::size_t end = text.size();
    while (end > 0 && isTrimmed(text[end - 1])) --end;
    return text.substr(0, end);
}

std::string_view TrimView(std::string_view text) {
    return TrimRightView(TrimLeftView(text));
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

std::string TrimLeft(std::string_view text) {
    return std::string(TrimLeftView(text));
}

std::string TrimRight(std::string_view text) {
    return std::string(TrimRightView(text));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

// Compares as unsigned bytes after folding to upper case, so bytes from 128 up sort after ASCII.
// If one text begins the other, the shorter is the lesser.
int CompareText(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    // The month is tested before daysInMonth is called, because that function uses it as a table
    // index.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    // Moves day 0 to 30 Dec 1899, so 1 Jan 1900 is 2 and earlier dates are negative.
    return static_cast<TDateTime>(daysFromCivil(year, month, day) - kDateDelta);
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999) {
        return std::nullopt;
    }
    // Whole milliseconds are summed first, so only the one division can round. Noon is 43200000
    // ms, or 0.5 of a day.
    const long long ms = ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
    return static_cast<TDateTime>(ms) / kMillisecondsPerDay;
}

long long RoundNonNegative(double value) {
    auto whole = static_cast<long long>(value);
    // Exact: below 2^52 a value less its whole part is representable, and from there
    // on every value is whole.
    if (value - static_cast<double>(whole) >= 0.5) ++whole;
    return whole;
}

TDateTime EncodeDate(int year, int month, int day) {
    if (const auto value = TryEncodeDate(year, month, day)) return *value;
    throw EConvertError(kInvalidDate);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (const auto value = TryEncodeTime(hour, minute, second, millisecond)) return *value;
    throw EConvertError(kInvalidTime);
}

DateParts DecodeDateTime(TDateTime value) {
    // Outside years 1 to 9999 (or not a number) every part stays 0. Before day 0
    // the whole part is the day and the fraction's size the time, so 1 Jan 0001
    // runs from -693593 down to (not including) -693594.
    if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return {};
    // The whole days towards zero; the fraction is exact, both being well inside 2^52.
    auto days = static_cast<long long>(value);
    const double fraction = value - static_cast<double>(days);
    auto ms = RoundNonNegative(std::fabs(fraction) * kMillisecondsPerDay);
    if (ms >= static_cast<long long>(kMillisecondsPerDay)) {
        // The time of day counts forward on either side of day 0, so rounding
        // up to midnight is always the next calendar day.
        ms -= static_cast<long long>(kMillisecondsPerDay);
        ++days;
    }
    DateParts parts;
    const long long civil = days + kDateDelta;
    // Tested again because rounding up late on 31 Dec 9999 moves to a day past 3652058, the last
    // one allowed.
    if (civil < 0 || civil > 3652058) return {};
    // The day of the week runs from 1 for Sunday to 7 for Saturday: day 0 gives (0 + 7 + 6) % 7 +
    // 1 = 7. The added 7 is for days before day 0, whose remainder is negative in C++.
    civilFromDays(civil, parts);
    // Day 0 (30 Dec 1899) was a Saturday.
    parts.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    parts.millisecond = static_cast<int>(ms % 1000);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.minute = static_cast<int>(ms / 60000 % 60);
    parts.hour = static_cast<int>(ms / 3600000);
    return parts;
}

TDateTime Now() {
    const timespec now = detail::CurrentRealTime();
    // Zeroed because the result of the conversion is not looked at: a tm left at zero has day 0,
    // which TryEncodeDate rejects, and the date then counts as 0.
    std::tm local{};
    static_cast<void>(detail::LocalTimeOf(now.tv_sec, local));
    const auto date = TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second (tm_sec 60) counts as the last second of the minute.
    const auto time = TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                                    static_cast<int>(now.tv_nsec / 1000000));
    // Date and time add up to one value, the whole part being the day and the fraction the time.
    return date.value_or(0) + time.value_or(0);
}

bool FileExists(const std::string& path) { return detail::KindOfPath(path) == detail::PathKind::file; }

bool DirectoryExists(const std::string& path) { return detail::KindOfPath(path) == detail::PathKind::folder; }

// An empty path becomes "/"; a path that already ends in one is returned unchanged.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out;
}

// The limit most counts bytes, not lines, so the last line returned may be cut short by it.
std::vector<std::string> ReadTextFileLines(const std::string& path, std::size_t most) {
    int code = 0;
    const int fd = detail::OpenFileForReading(path, code);
    if (fd < 0) throw EInOutError(Format(kFileReadError, path, SystemErrorMessage(code)), code);
    // Takes the descriptor before the first read, since the function makes no close call of its
    // own, also not where a read error throws.
    const FileHandle file(fd);
    std::string content;
    char chunk[4096];
    while (content.size() < most) {
        int readError = 0;
        // The size of content is also the file offset of the next read, so a short read simply
        // goes on where it stopped. The request is capped so that content never grows beyond most.
        const std::int64_t got = detail::ReadFileAt(file.Get(), chunk, std::min(sizeof chunk, most - content.size()),
                                                    static_cast<std::int64_t>(content.size()), readError);
        if (got < 0) throw EInOutError(Format(kFileReadError, path, RunTimeErrorMessage(readError)), readError);
        if (got == 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last line end still makes a line, but a line end at the very end does not add
    // an empty one.
    while (start < content.size()) {
        std::size_t end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
        lines.emplace_back(content, start, end - start);
        // Taking an optional CR and then an optional LF makes CR, LF and CR LF each one line end:
        // "a\r\n\r\nb" gives "a", an empty line and "b".
        if (end < content.size() && content[end] == '\r') ++end;
        if (end < content.size() && content[end] == '\n') ++end;
        start = end;
    }
    return lines;
}

}  // namespace tarvex
