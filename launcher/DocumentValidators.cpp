#include "launcher/DocumentValidators.h"

#include <algorithm>

#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex::detail {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// The day count of 1 January 1970.
constexpr TDateTime kUnixEpochDay = 25569;

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

std::string hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

// Year, month and day of a day count since 1970 in the proleptic Gregorian calendar.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
CivilDate civilOfDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floorDivide(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The quoted tags of an If-None-Match list, each compared without its weak prefix.
bool listNamesTag(std::string_view list, std::string_view tag) {
    while (true) {
        list = TrimView(list);
        while (!list.empty() && list.front() == ',') {
            list = TrimView(list.substr(1));
        }
        if (list.empty()) {
            return false;
        }
        if (list.front() == '*') {
            return true;
        }
        if (list.substr(0, 2) == "W/") {
            list.remove_prefix(2);
        }
        const std::size_t close = list.size() > 1 && list.front() == '"' ? list.find('"', 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            return false;  // not a list of tags: nothing in it matches
        }
        if (list.substr(0, close + 1) == tag) {
            return true;
        }
        list.remove_prefix(close + 1);
    }
}

}  // namespace

DocumentValidators ValidatorsOf(const FileStatus& status, std::int64_t nowSecond) {
    DocumentValidators validators;
    validators.entityTag = "\"" + hex(static_cast<std::uint64_t>(status.size)) + "-" +
                           hex(static_cast<std::uint64_t>(status.modified)) + "-" + hex(status.inode) + "\"";
    validators.modifiedSecond = std::min(floorDivide(status.modified, 1000000000), nowSecond);
    return validators;
}

std::string HttpDateOfSecond(std::int64_t second) {
    const std::int64_t days = floorDivide(second, kSecondsPerDay);
    const std::int64_t secondOfDay = second - days * kSecondsPerDay;
    const CivilDate date = civilOfDays(days);
    // 1 January 1970 was a Thursday.
    const auto weekday = static_cast<std::size_t>(days + 4 - floorDivide(days + 4, 7) * 7);
    return Format("%s, %.2d %s %d %.2d:%.2d:%.2d GMT", DayNames[weekday], static_cast<int>(date.day),
                  MonthNames[date.month - 1], static_cast<int>(date.year), static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
}

std::optional<std::int64_t> SecondOfHttpDate(std::string_view text) {
    std::string rest(text);
    const TDateTime value = ParseRawInternetDate(rest);
    if (value == 0) {
        return std::nullopt;
    }
    // What follows the time is its zone: "GMT" in every form a browser sends, an offset otherwise.
    const TDateTime zone = rest.size() >= 5 ? ParseUtcOffset(rest) : 0;
    // Rounded without the math library, which the program does not load.
    const double seconds = (value - zone - kUnixEpochDay) * kSecondsPerDay;
    return seconds < 0 ? -RoundNonNegative(-seconds) : RoundNonNegative(seconds);
}

bool ClientCopyIsCurrent(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                         const DocumentValidators& validators) {
    // The tag sees changes a date cannot; when a client sends it, the date is not asked.
    if (!TrimView(ifNoneMatch).empty()) {
        return listNamesTag(ifNoneMatch, validators.entityTag);
    }
    if (TrimView(ifModifiedSince).empty()) {
        return false;
    }
    const std::optional<std::int64_t> since = SecondOfHttpDate(ifModifiedSince);
    return since && validators.modifiedSecond <= *since;
}

bool IfRangeHolds(std::string_view ifRange, const DocumentValidators& validators, std::int64_t nowSecond) {
    ifRange = TrimView(ifRange);
    if (ifRange.empty()) {
        return true;
    }
    if (ifRange.front() == '"' || ifRange.substr(0, 2) == "W/") {
        return ifRange == validators.entityTag;
    }
    // A date names one version of the file only when no second change could share it.
    const std::optional<std::int64_t> date = SecondOfHttpDate(ifRange);
    return date && *date == validators.modifiedSecond && validators.modifiedSecond < nowSecond;
}

}  // namespace tarvex::detail
