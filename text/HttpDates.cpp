#include "text/HttpDates.h"

#include <chrono>
#include <mutex>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"

namespace tarvex {

namespace {

void twoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

void copyName(char* at, std::string_view name) {
    at[0] = name[0];
    at[1] = name[1];
    at[2] = name[2];
}

std::int64_t nowSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HttpDateText GmtHttpDate(std::int64_t unixSecond) {
    // Years 1 to 9999: days from 1970 of 1 January 0001 and of 1 January 10000.
    constexpr std::int64_t kFirstSecond = -62135596800;
    constexpr std::int64_t kEndSecond = 253402300800;
    if (unixSecond < kFirstSecond || unixSecond >= kEndSecond) {
        throw EConvertError(kInvalidDate);
    }
    std::int64_t days = unixSecond / 86400;
    if (days * 86400 > unixSecond) --days;  // whole days down, also before 1970
    const auto secondOfDay = static_cast<int>(unixSecond - days * 86400);
    // The civil date of a day count (eras of 400 years from 1 March of year 0).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<int>(z - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
    const int day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int year = static_cast<int>(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
    // 1 January 1970 was a Thursday.
    const auto weekDay = static_cast<std::size_t>(((days % 7) + 7 + 4) % 7);

    HttpDateText date;
    date.second = unixSecond;
    char* t = date.text;
    copyName(t, DayNames[weekDay]);
    t[3] = ',';
    t[4] = ' ';
    twoDigits(t + 5, day);
    t[7] = ' ';
    copyName(t + 8, MonthNames[static_cast<std::size_t>(month - 1)]);
    t[11] = ' ';
    std::size_t at = 12;
    for (int unit = 1000; unit > 0; unit /= 10) {
        if (year >= unit || unit == 1) t[at++] = static_cast<char>('0' + year / unit % 10);
    }
    t[at] = ' ';
    twoDigits(t + at + 1, secondOfDay / 3600);
    t[at + 3] = ':';
    twoDigits(t + at + 4, secondOfDay / 60 % 60);
    t[at + 6] = ':';
    twoDigits(t + at + 7, secondOfDay % 60);
    copyName(t + at + 9, " GM");
    t[at + 12] = 'T';
    date.length = at + 13;
    return date;
}

const HttpDateText& CurrentHttpDate() {
    static std::mutex lock;
    static HttpDateText shared;
    thread_local HttpDateText mine;
    const std::int64_t now = nowSecond();
    if (mine.second != now || mine.length == 0) {
        const std::lock_guard<std::mutex> guard(lock);
        if (shared.second != now || shared.length == 0) {
            shared = GmtHttpDate(now);
        }
        mine = shared;
    }
    return mine;
}

}  // namespace tarvex
