#include "text/IdGlobal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/HttpDates.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// The length is given because a view made from the literal alone would stop at the NUL and be
// empty.
constexpr std::string_view kNulDelimiter("\0", 1);

// The thread that runs static initialisation is the one that started the program.
const std::thread::id kMainThreadId = std::this_thread::get_id();

constexpr std::array<std::string_view, 7> kUpperDayNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> kUpperMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Takes the 1-based position a search returned; 0 means no delimiter, and the whole text is the
// token. For "a=b" with position 2 and a delimiter of one byte the token is "a" and "b" stays in
// text.
std::string cutAt(std::string& text, int position, std::size_t delimiterLength, bool removeToken) {
    if (position == 0) {
        std::string token = text;
        if (removeToken) text.clear();
        return token;
    }
    const auto at = static_cast<std::size_t>(position - 1);
    std::string token = text.substr(0, at);
    if (removeToken) text.erase(0, at + delimiterLength);
    return token;
}

// Offset (local minus UTC) of the current moment in seconds, from the broken-down
// local time; nullopt when the system cannot tell.
std::optional<long> currentGmtOffsetSeconds(int& error) { return detail::CurrentUtcOffsetSeconds(error); }

}  // namespace

// --- Searching and cutting ---------------------------------------------------------------

namespace detail {

int PlainTextPos(std::string_view needle, std::string_view haystack) {
    if (needle.empty()) return 0;
    const auto at = haystack.find(needle);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Compares only at character starts. With a Shift-JIS table the bytes 0x95 0x5C are passed in one
// step, so a search for 0x5C does not match inside them.
int MultiByteTextPos(std::string_view needle, std::string_view haystack, const LeadByteTable& leadBytes) {
    if (needle.empty()) return 0;
    std::size_t i = 0;
    while (i < haystack.size()) {
        if (haystack.compare(i, needle.size(), needle) == 0) return static_cast<int>(i) + 1;
        // A lead byte and its trail byte are one character.
        i += leadBytes.IsLeadByte(haystack[i]) && i + 1 < haystack.size() ? 2 : 1;
    }
    return 0;
}

TDateTime UtcOffsetFromBias(int biasMinutes) {
    const int magnitude = biasMinutes < 0 ? -biasMinutes : biasMinutes;
    const TDateTime offset = static_cast<TDateTime>(magnitude) / 1440.0;
    return biasMinutes > 0 ? -offset : offset;
}

}  // namespace detail

bool TextPosIsMultiByte() {
    static const bool multiByte = !ActiveLeadBytes().Empty();
    return multiByte;
}

namespace {
// Settles the search while the program starts, before any worker thread runs.
[[maybe_unused]] const bool kTextPosChosenAtStart = TextPosIsMultiByte();
}  // namespace

int TextPos(std::string_view needle, std::string_view haystack) {
    if (TextPosIsMultiByte()) return detail::MultiByteTextPos(needle, haystack, ActiveLeadBytes());
    return detail::PlainTextPos(needle, haystack);
}

std::string CutToken(std::string& text, std::string_view delimiter, bool removeToken, bool caseSensitive) {
    if (!caseSensitive) return CutTokenIgnoreCase(text, delimiter, removeToken);
    // The double-byte aware search cannot find NUL.
    const int position =
        delimiter == kNulDelimiter ? detail::PlainTextPos(delimiter, text) : TextPos(delimiter, text);
    return cutAt(text, position, delimiter.size(), removeToken);
}

// The position is found in upper-case copies but used on the original text, so UpperCase has to
// keep the number of bytes.
std::string CutTokenIgnoreCase(std::string& text, std::string_view delimiter, bool removeToken) {
    const int position = delimiter == kNulDelimiter ? detail::PlainTextPos(delimiter, text)
                                                    : TextPos(UpperCase(delimiter), UpperCase(text));
    return cutAt(text, position, delimiter.size(), removeToken);
}

int FindInStringArray(std::string_view text, std::span<const std::string_view> items, bool caseSensitive) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (caseSensitive ? items[i] == text : SameText(items[i], text)) return static_cast<int>(i);
    }
    return -1;
}

int FindLast(std::string_view needle, std::string_view haystack, int start) {
    if (needle.empty()) return 0;
    const int haystackLength = static_cast<int>(haystack.size());
    // The last place where needle still fits: 4 for two bytes in a haystack of five. When needle
    // is longer than haystack this is below 1 and the loop does not run.
    const int lastStart = haystackLength - static_cast<int>(needle.size()) + 1;
    if (start == -1) start = haystackLength;
    if (start >= lastStart) start = lastStart;
    for (int q = start; q >= 1; --q) {
        if (SameText(haystack.substr(static_cast<std::size_t>(q - 1), needle.size()), needle)) return q;
    }
    return 0;
}

std::size_t FindInMemory(std::string_view needle, const char* start, std::size_t size) {
    if (needle.empty() || needle.size() > size) return 0;
    // The library's search looks for the first byte a block at a time (every line read
    // of every request ends here).
    const std::size_t at = std::string_view(start, size).find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

int FindFromPosition(std::string_view needle, std::string_view haystack, int start) {
    if (needle.empty() || needle.size() > haystack.size()) return 0;
    const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (from >= haystack.size()) return 0;
    const auto at = haystack.find(needle, from);
    // The position counts from the beginning of haystack, not from start.
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool IsValidIPText(std::string_view text) {
    std::string_view rest = TrimView(text);
    // No field's number holds a byte above 127, so the code page's double-byte characters
    // cannot change where the dots fall: the fields are cut at plain dots, without copies
    // (a Host line is checked on every request).
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
        return false;
    }
    for (int field = 0; field < 4; ++field) {
        // The fourth field is the whole rest, so "1.2.3.4.5" (five fields) is no address.
        const std::size_t dot = field < 3 ? rest.find('.') : std::string_view::npos;
        const std::string_view piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        const std::int32_t value = StrToIntDef(piece, -1);
        if (value < 0 || value > 255) return false;
    }
    return true;
}

bool IsHostNameText(std::string_view text) {
    if (!text.empty() && text.front() == '.') return false;
    return !IsValidIPText(text);
}

std::string DomainPart(std::string_view host) {
    const auto dot = host.find('.');
    return std::string(dot == std::string_view::npos ? host : host.substr(dot));
}

// --- Threads and files ---------------------------------------------------------------------

bool IsCallingThread(std::thread::id thread) {
    return thread == std::this_thread::get_id();
}

bool IsMainThread() {
    return std::this_thread::get_id() == kMainThreadId;
}

std::int64_t FileSizeOf(const std::string& fileName) {
    TFileStream file(fileName);
    return file.Size();
}

void Sleep(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// --- Internet dates -------------------------------------------------------------------------

int DayIndex(std::string_view text) {
    // Adding 1 turns the 0-based index into 1..7 and the -1 for no match into 0.
    return FindInStringArray(UpperCase(text), kUpperDayNames) + 1;
}

int MonthIndex(std::string_view text) {
    return FindInStringArray(UpperCase(text), kUpperMonthNames) + 1;
}

TDateTime LocalUtcOffset() {
    int error = 0;
    const auto seconds = currentGmtOffsetSeconds(error);
    if (!seconds) throw EIdFailedToRetreiveTimeZoneInfo(kFailedTimeZoneInfo);
    // Seconds ahead of UTC become a bias in minutes, which has the opposite sign: 32400 gives
    // -540, and that gives an offset of 0.375.
    return detail::UtcOffsetFromBias(static_cast<int>(-*seconds / 60));
}

TDateTime LocalTimeZoneBias() {
    int error = 0;
    const auto seconds = currentGmtOffsetSeconds(error);
    // Here the system's error code goes into the message, unlike in LocalUtcOffset, and the result
    // has the other sign: -0.375 where that gives 0.375.
    if (!seconds) throw EIdException(SystemErrorMessage(error));
    return static_cast<TDateTime>(-*seconds / 60) / 1440.0;
}

std::string FormatUtcOffset(TDateTime offset, bool zoneAsGmt) {
    if (offset == 0 && zoneAsGmt) return "GMT";
    // Rounded, because a fraction of a day times 1440 can fall just below the whole minute.
    const long long minutes = RoundNonNegative(std::fabs(offset) * 1440.0);
    // The leading blank only holds the place for the sign: 0.375 is 540 minutes, " 0900", and then
    // "+0900".
    std::string text = Format(" %0.2d%0.2d", minutes / 60, minutes % 60);
    text[0] = offset >= 0 ? '+' : '-';
    return text;
}

std::string FormatHttpDate(TDateTime value, bool zoneAsGmt) {
    const DateParts parts = DecodeDateTime(value);
    // Year 0 marks a value that could not be decoded. It has to be caught before the day and month
    // numbers are used as array indexes.
    if (parts.year == 0) throw EConvertError(kInvalidDate);
    const std::string time = Format("%.2d:%.2d:%.2d", parts.hour, parts.minute, parts.second);
    return Format("%s, %d %s %d %s %s", DayNames[static_cast<std::size_t>(parts.dayOfWeek - 1)], parts.day,
                  MonthNames[static_cast<std::size_t>(parts.month - 1)], parts.year, time,
                  FormatUtcOffset(LocalUtcOffset(), zoneAsGmt));
}

std::string FormatGmtHttpDate(std::int64_t unixSecond) {
    return std::string(GmtHttpDate(unixSecond).View());
}

// Eats text from the front field by field: day name, day and month in either order, year, time.
// "Sun, 06 Nov 1994 08:49:37 GMT" leaves "GMT" for the caller.
TDateTime ParseRawInternetDate(std::string& text) {
    text = Trim(text);
    if (text.empty()) return 0;

    if (DayIndex(text.substr(0, 3)) != 0) {
        CutToken(text, " ");  // 'Sun,' and 'Sunday,' alike
        text = TrimLeft(text);
    }

    const int dash = TextPos("-", text);
    const int space = TextPos(" ", text);
    // The dash counts only before the first blank. In "06-Nov-94 08:49:37" it is at 3 and the
    // blank at 10, so "-" separates the fields; the dash of a zone such as "-0500" comes later and
    // is passed over.
    const std::string_view delimiter = dash > 1 && dash < space ? "-" : " ";

    int month = 0;
    int day = 0;
    const auto readMonth = [&] {
        month = MonthIndex(CutToken(text, delimiter));
        text = TrimLeft(text);
    };
    const auto readDay = [&] {
        // A day that is not a number is taken as 1.
        day = StrToIntDef(CutToken(text, delimiter), 1);
        text = TrimLeft(text);
    };
    // Only looks at the first field without removing it, so that the right reader can still cut
    // it.
    if (MonthIndex(CutToken(text, delimiter, false)) != 0) {
        readMonth();
        readDay();
    } else {
        readDay();
        readMonth();
    }

    std::string field = CutToken(text, " ");
    int year = StrToIntDef(field, 1900);
    // For "Nov 6 08:49:37 1994" the field is "08:49:37", which is no number and reads as 1900. The
    // year then comes from the remaining text, and the time is put back into text for the step
    // below.
    if (year == 1900) {
        // asctime form: the time stands before the year
        year = StrToIntDef(text, 1900);
        text = field;
    }
    // Two-digit years turn at 80: 79 becomes 2079 and 94 becomes 1994.
    if (year < 80) {
        year += 2000;
    } else if (year <= 99) {
        year += 1900;
    }

    const auto date = TryEncodeDate(year, month, day);
    if (!date) return 0;
    TDateTime result = *date;

    // Without a colon there is no time, and the result is the start of the day. Otherwise the time
    // is cut off, leaving only the zone in text.
    if (TextPos(":", text) != 0) {
        std::string time = CutToken(text, " ");
        const int hours = StrToIntDef(CutToken(time, ":"), 0);
        const int minutes = StrToIntDef(CutToken(time, ":"), 0);
        const int seconds = StrToIntDef(CutToken(time, " "), 0);
        const auto timeOfDay = TryEncodeTime(hours, minutes, seconds, 0);
        if (!timeOfDay) return 0;
        result += *timeOfDay;
    }
    text = TrimLeft(text);
    return result;
}

TDateTime ParseUtcOffset(std::string_view text) {
    // Only a sign and four digits are looked at: "+0900" gives 0.375. Names such as "GMT" have no
    // sign and give 0.
    const std::string zone = Trim(text).substr(0, 5);
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return 0;
    // A short zone ("+1") has no minutes to read: unreadable, as any other bad zone.
    const auto digits = [&zone](std::size_t at) {
        // substr throws when at lies past the end, so a zone too short gives an empty view
        // instead.
        return at < zone.size() ? std::string_view(zone).substr(at, 2) : std::string_view();
    };
    const auto hours = TryStrToInt(digits(1));
    const auto minutes = TryStrToInt(digits(3));
    if (!hours || !minutes) return 0;
    const auto offset = TryEncodeTime(*hours, *minutes, 0, 0);
    if (!offset) return 0;
    return zone[0] == '-' ? -*offset : *offset;
}

TDateTime ParseHttpDate(std::string_view text) {
    std::string rest(text);
    const TDateTime value = ParseRawInternetDate(rest);
    // Unreadable: 0, which callers can test (and skip when writing a header).
    if (value == 0) return 0;
    const TDateTime zone = rest.size() >= 5 ? ParseUtcOffset(rest) : 0;
    // Taking the zone off gives UTC: 21:05:09 +0900 becomes 12:05:09, to which the local offset is
    // added. The test for 0 must come first, or an unreadable date would turn into a small
    // non-zero value. LocalUtcOffset can raise, so a readable date may still end in an exception.
    return value - zone + LocalUtcOffset();
}

}  // namespace tarvex
