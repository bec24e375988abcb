#pragma once
// Token cutting and searching over byte texts (1-based positions, 0 for "not
// found"), internet dates, and a few thread and file helpers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "text/CodePage.h"
#include "text/RunTime.h"

namespace tarvex {

// --- Searching and cutting ---------------------------------------------------------------

// 1-based position of the first match of needle in haystack; 0 when there is none
// or the needle is empty. Chosen once at start-up: on a double-byte code page it
// steps over each two-byte character whole, so no match starts on a trail byte;
// otherwise a plain byte-wise search.
[[nodiscard]] int TextPos(std::string_view needle, std::string_view haystack);
// True when TextPos is the double-byte aware search.
[[nodiscard]] bool TextPosIsMultiByte();

// The part of text before the first delimiter. With removeToken the token and the
// delimiter are cut from text; when the delimiter is absent (or empty) the whole
// text is the result and text becomes empty.
std::string CutToken(std::string& text, std::string_view delimiter = " ", bool removeToken = true,
                     bool caseSensitive = true);
std::string CutTokenIgnoreCase(std::string& text, std::string_view delimiter, bool removeToken = true);

// 0-based index of the first equal element, or -1.
[[nodiscard]] int FindInStringArray(std::string_view text, std::span<const std::string_view> items,
                                    bool caseSensitive = true);
// Last match (ignoring ASCII case) starting at or before start (-1: the end).
[[nodiscard]] int FindLast(std::string_view needle, std::string_view haystack, int start = -1);
// 1-based offset of the first exact match in the byte range, 0 when none.
[[nodiscard]] std::size_t FindInMemory(std::string_view needle, const char* start, std::size_t size);
// First exact match at or after the 1-based start (0 counts as 1).
[[nodiscard]] int FindFromPosition(std::string_view needle, std::string_view haystack, int start);

// Dotted IPv4 text, blanks at either end allowed: exactly four fields, each converting to
// 0..255. The one address check; the socket stack's IsIPv4Text is this one.
[[nodiscard]] bool IsValidIPText(std::string_view text);
[[nodiscard]] bool IsHostNameText(std::string_view text);
[[nodiscard]] std::string DomainPart(std::string_view host);
[[nodiscard]] inline std::string ChooseText(bool flag, std::string_view a, std::string_view b) {
    return std::string(flag ? a : b);
}

// --- Threads and files ---------------------------------------------------------------------

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

[[nodiscard]] bool IsCallingThread(std::thread::id thread);
// Any thread object with ThreadID() (the server's thread base).
template <class Thread>
[[nodiscard]] bool IsCallingThread(const Thread& thread) {
    return IsCallingThread(thread.ThreadID());
}
// The policy is not used.
template <class Thread>
void SetThreadPriorityOf(Thread& thread, TThreadPriority priority, int /*policy*/ = 0) {
    thread.SetPriority(priority);
}
// True on the thread that started the program.
[[nodiscard]] bool IsMainThread();

// Size of a file opened for reading; EFOpenError when it cannot be opened.
[[nodiscard]] std::int64_t FileSizeOf(const std::string& fileName);
// Pauses the calling thread.
void Sleep(int milliseconds);

// --- Internet dates -------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::array<std::string_view, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 'Mon, 14 Dec 2026 21:05:09 +0900': the value as local time with the offset in
// force now. EConvertError for a value outside years 1 to 9999.
[[nodiscard]] std::string FormatHttpDate(TDateTime value, bool zoneAsGmt = false);
// The day count of 1 January 1970, where the system's seconds count from.
inline constexpr TDateTime kUnixEpochDay = 25569;
// 'Sun, 06 Nov 1994 08:49:37 GMT': a moment in whole seconds since 1970 (UTC) as HTTP's
// own date lines carry it. EConvertError for a moment outside years 1 to 9999.
[[nodiscard]] std::string FormatGmtHttpDate(std::int64_t unixSecond);
// RFC 1123, RFC 850 and asctime forms, converted to local time; 0 for an empty
// or unreadable date.
[[nodiscard]] TDateTime ParseHttpDate(std::string_view text);
// The date and time of text without zone conversion; text keeps what follows (the
// zone). 0 when the text cannot be read.
[[nodiscard]] TDateTime ParseRawInternetDate(std::string& text);
[[nodiscard]] std::string FormatUtcOffset(TDateTime offset, bool zoneAsGmt);
[[nodiscard]] TDateTime ParseUtcOffset(std::string_view text);
// Local time minus UTC now, from the system's time-zone data; raises
// EIdFailedToRetreiveTimeZoneInfo when it cannot be had.
[[nodiscard]] TDateTime LocalUtcOffset();
// UTC minus local time now; raises EIdException with the system's text on failure.
[[nodiscard]] TDateTime LocalTimeZoneBias();
[[nodiscard]] int DayIndex(std::string_view text);    // 1..7, 0 when not a day name
[[nodiscard]] int MonthIndex(std::string_view text);  // 1..12, 0 when not a month name

namespace detail {

[[nodiscard]] int PlainTextPos(std::string_view needle, std::string_view haystack);
[[nodiscard]] int MultiByteTextPos(std::string_view needle, std::string_view haystack, const LeadByteTable& leadBytes);
// The offset for a bias in minutes (UTC = local + bias).
[[nodiscard]] TDateTime UtcOffsetFromBias(int biasMinutes);

}  // namespace detail

}  // namespace tarvex
