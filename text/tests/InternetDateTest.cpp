#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "errors/IdException.h"
#include "text/IdGlobal.h"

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

class SeoulDates : public ::testing::Test {
protected:
    ZoneScope zone_{"Asia/Seoul"};
};

TEST_F(SeoulDates, LocalOffsetAndBias) {
    EXPECT_NEAR(LocalUtcOffset(), 9 * kHour, 1e-12);
    EXPECT_NEAR(LocalTimeZoneBias(), -9 * kHour, 1e-12);
}

TEST_F(SeoulDates, ParseTheThreeFormsAndLenientOnes) {
    struct Row {
        const char* text;
        TDateTime local;
    };
    const TDateTime nov6 = at(1994, 11, 6, 17, 49, 37);
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37 1994", nov6},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\r\n", nov6},
        {"06 Nov 1994 08:49:37 GMT", nov6},  // no day name
        {"Fri, Sep 7 2001", at(2001, 9, 7, 9)},
        {"Sun, 06 Nov 1994 08:49:37 +0900", at(1994, 11, 6, 8, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 -0500", at(1994, 11, 6, 22, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 +0530", at(1994, 11, 6, 12, 19, 37)},
        {"Sun, 06 Nov 1994 08:49:37 +09:00", nov6},  // not a numeric zone: counts as 0
        {"Sun, 06 Nov 1994 08:49:37 EST", nov6},     // named zones count as 0
        {"Thu, 01 Jan 79 00:00:00 GMT", at(2079, 1, 1, 9)},
        {"Tue, 01 Jan 80 00:00:00 GMT", at(1980, 1, 1, 9)},
        {"Fri, 01 Jan 99 00:00:00 GMT", at(1999, 1, 1, 9)},
        {"Mon, 14 Dec 2026 12:05", at(2026, 12, 14, 21, 5)},  // no seconds
        {"Sun, xx Nov 1994 08:49:37 GMT", at(1994, 11, 1, 17, 49, 37)},  // an unreadable day counts as 1
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(ParseHttpDate(row.text), row.local, 1e-8) << "text: '" << row.text << "'";
    }
}

TEST_F(SeoulDates, UnreadableDatesAreZero) {
    const char* rows[] = {"",
                          "   ",
                          "31 Feb 2001",
                          "Fri, 31 Feb 2001 10:00:00 GMT",
                          "Sun, 06 June 1994 08:49:37 GMT",  // a month written in full
                          "Sun, 06 Nov 1994 25:00:00 GMT",
                          "Sun, 06 Nov 1994 08:61:00 GMT",
                          "garbage",
                          "Sun,"};
    for (const char* text : rows) {
        EXPECT_EQ(ParseHttpDate(text), 0) << "text: '" << text << "'";
    }
}

TEST_F(SeoulDates, DamagedDatesNeverRaise) {
    // Every prefix of each form, and each with one byte replaced: read or 0, never an error.
    const std::string samples[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                   "Sun Nov  6 08:49:37 1994", "Mon, 14 Dec 2026 21:05:09 +0900"};
    const char replacements[] = {'\0', ' ', '-', ':', '9', 'x', '\xFF', '+'};
    for (const std::string& sample : samples) {
        for (std::size_t length = 0; length <= sample.size(); ++length) {
            EXPECT_NO_THROW((void)ParseHttpDate(sample.substr(0, length))) << sample.substr(0, length);
        }
        for (std::size_t at = 0; at < sample.size(); ++at) {
            for (const char replacement : replacements) {
                std::string damaged = sample;
                damaged[at] = replacement;
                const TDateTime value = ParseHttpDate(damaged);
                // Years before 1900 are negative day counts, still real dates.
                EXPECT_TRUE(value == 0 || DecodeDateTime(value).year != 0) << damaged;
            }
        }
    }
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 99999 08:49:37 GMT"), 0);
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 99:00:00 GMT"), 0);
    // An hour that is no integer at all counts as 0.
    EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 99999999999:00:00 GMT"), at(1994, 11, 6, 9), 1e-8);
}

TEST_F(SeoulDates, RawParseLeavesTheZone) {
    std::string text = "Sun, 06 Nov 1994 08:49:37 +0900 extra";
    EXPECT_NEAR(ParseRawInternetDate(text), at(1994, 11, 6, 8, 49, 37), 1e-8);
    EXPECT_EQ(text, "+0900 extra");
    std::string asctime = "Sun Nov  6 08:49:37 1994";
    EXPECT_NEAR(ParseRawInternetDate(asctime), at(1994, 11, 6, 8, 49, 37), 1e-8);
    EXPECT_EQ(asctime, "");
    std::string broken = "31 Feb 2001";
    EXPECT_EQ(ParseRawInternetDate(broken), 0);
}

TEST_F(SeoulDates, FormatWritesTheValueWithTheOffsetNow) {
    EXPECT_EQ(FormatHttpDate(at(2004, 1, 5, 9, 3, 7)), "Mon, 5 Jan 2004 09:03:07 +0900");
    EXPECT_EQ(FormatHttpDate(at(2026, 12, 14, 21, 5, 9)), "Mon, 14 Dec 2026 21:05:09 +0900");
    EXPECT_EQ(FormatHttpDate(at(2026, 12, 14, 21, 5, 9) + 0.999 / 86400), "Mon, 14 Dec 2026 21:05:09 +0900");
    EXPECT_EQ(FormatHttpDate(at(1999, 7, 31, 0, 0, 0), true), "Sat, 31 Jul 1999 00:00:00 +0900");
    EXPECT_THROW((void)FormatHttpDate(-1e9), EConvertError);
    // Written and read back, a value comes home.
    const TDateTime value = at(2026, 6, 1, 13, 14, 15);
    EXPECT_NEAR(ParseHttpDate(FormatHttpDate(value)), value, 1e-8);
}

TEST(UtcOffset, FormatAndParse) {
    struct Row {
        TDateTime offset;
        bool zoneAsGmt;
        const char* text;
    };
    const Row rows[] = {
        {0, true, "GMT"},
        {0, false, "+0000"},
        {9 * kHour, false, "+0900"},
        {-5 * kHour, false, "-0500"},
        {5.5 * kHour, true, "+0530"},
        {-(3 * kHour + 30.0 / 1440), false, "-0330"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FormatUtcOffset(row.offset, row.zoneAsGmt), row.text) << row.offset;
    }
    struct ParseRow {
        const char* text;
        TDateTime offset;
    };
    const ParseRow parseRows[] = {
        {"+0900", 9 * kHour}, {"-0500", -5 * kHour}, {" +0530 ", 5.5 * kHour}, {"+0900 (KST)", 9 * kHour},
        {"+09:00", 0},        {"GMT", 0},            {"UT", 0},                {"", 0},
        {"+2400", 0},         {"+0960", 0},          {"0900", 0},
        // zones too short to hold hours and minutes are unreadable, never an error
        {"+1", 0},            {"-", 0},              {"+09", 0},               {"\t+1\t\t", 0},
    };
    for (const ParseRow& row : parseRows) {
        EXPECT_NEAR(ParseUtcOffset(row.text), row.offset, 1e-12) << "text: '" << row.text << "'";
    }
    EXPECT_NEAR(detail::UtcOffsetFromBias(-540), 9 * kHour, 1e-12);
    EXPECT_NEAR(detail::UtcOffsetFromBias(300), -5 * kHour, 1e-12);
    EXPECT_NEAR(detail::UtcOffsetFromBias(-330), 5.5 * kHour, 1e-12);
}

TEST(DayAndMonthNames, WholeThreeLetterNamesOnly) {
    EXPECT_EQ(DayIndex("sun"), 1);
    EXPECT_EQ(DayIndex("SAT"), 7);
    EXPECT_EQ(DayIndex("Sunday"), 0);
    EXPECT_EQ(MonthIndex("jan"), 1);
    EXPECT_EQ(MonthIndex("Dec"), 12);
    EXPECT_EQ(MonthIndex("JUNE"), 0);
    EXPECT_EQ(MonthIndex(""), 0);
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
