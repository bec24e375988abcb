#include "book/DocumentValidators.h"

#include <algorithm>

#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex::detail {

namespace {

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
