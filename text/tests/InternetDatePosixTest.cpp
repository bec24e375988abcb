#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "text/IdGlobal.h"

// Named time zones, chosen through TZ, which the POSIX run-time reads for the offset.
namespace tarvex {
namespace {

// Runs a test in a named time zone and puts the process's zone back afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> saved_;
};

constexpr TDateTime kHour = 1.0 / 24;

TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

TEST(SeoulDates, LocalOffsetBiasAndTheDatesReadAndWritten) {
    const ZoneScope zone("Asia/Seoul");
    EXPECT_NEAR(LocalUtcOffset(), 9 * kHour, 1e-12);
    EXPECT_NEAR(LocalTimeZoneBias(), -9 * kHour, 1e-12);
    EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), at(1994, 11, 6, 17, 49, 37), 1e-8);
    EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 -0500"), at(1994, 11, 6, 22, 49, 37), 1e-8);
    EXPECT_EQ(FormatHttpDate(at(2004, 1, 5, 9, 3, 7)), "Mon, 5 Jan 2004 09:03:07 +0900");
    EXPECT_EQ(FormatHttpDate(at(1999, 7, 31, 0, 0, 0), true), "Sat, 31 Jul 1999 00:00:00 +0900");
}

// Berlin is at UTC+1 in winter and UTC+2 from the last Sunday of March to the
// last Sunday of October (changes at 01:00 UTC); the offset in force now counts.
bool berlinSummerTimeAt(std::time_t moment) {
    std::tm utc{};
    gmtime_r(&moment, &utc);
    const auto lastSundayChange = [&](int month) {
        std::tm probe{};
        probe.tm_year = utc.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 31;
        probe.tm_hour = 1;
        std::time_t t = timegm(&probe);
        gmtime_r(&t, &probe);
        return t - static_cast<std::time_t>(probe.tm_wday) * 86400;
    };
    return moment >= lastSundayChange(2) && moment < lastSundayChange(9);
}

TEST(DaylightSavingZone, OffsetInForceNow) {
    const ZoneScope zone("Europe/Berlin");
    const std::time_t before = std::time(nullptr);
    const TDateTime offset = LocalUtcOffset();
    const TDateTime bias = LocalTimeZoneBias();
    const std::time_t after = std::time(nullptr);
    if (berlinSummerTimeAt(before) != berlinSummerTimeAt(after)) GTEST_SKIP() << "the clock changed meanwhile";
    const TDateTime expected = (berlinSummerTimeAt(before) ? 2 : 1) * kHour;
    EXPECT_NEAR(offset, expected, 1e-12);
    EXPECT_NEAR(bias, -expected, 1e-12);
    // A date in the other season is still written with today's offset.
    const std::string zoneText = berlinSummerTimeAt(before) ? "+0200" : "+0100";
    EXPECT_EQ(FormatHttpDate(at(2026, 1, 15, 12)), "Thu, 15 Jan 2026 12:00:00 " + zoneText);
    EXPECT_EQ(FormatHttpDate(at(2026, 7, 15, 12)), "Wed, 15 Jul 2026 12:00:00 " + zoneText);
}

TEST(DaylightSavingZone, NewYorkIsBehindUtc) {
    const ZoneScope zone("America/New_York");
    const TDateTime offset = LocalUtcOffset();
    EXPECT_TRUE(std::abs(offset + 5 * kHour) < 1e-12 || std::abs(offset + 4 * kHour) < 1e-12) << offset;
    EXPECT_NEAR(LocalTimeZoneBias(), -offset, 1e-12);
    EXPECT_EQ(FormatUtcOffset(offset, false).front(), '-');
}

}  // namespace
}  // namespace tarvex
