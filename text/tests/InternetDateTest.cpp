/*
 * Checks the reading and writing of Internet dates, where a TDateTime is a count of days with the
 * time as its fraction. Reading takes the zone in the text off to get UTC and then adds the
 * machine's current offset, so expected values are written in UTC and shifted by LocalUtcOffset.
 * Writing with FormatHttpDate goes the other way: it prints a local value as it stands and appends
 * that offset. Text that gives no date yields exactly 0 and never an error, while values outside
 * the calendar make the formatters throw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "errors/IdException.h"
#include "text/IdGlobal.h"

// In the machine's own time zone: what a date reads as locally is its UTC time plus
// the offset in force now (InternetDatePosixTest.cpp chooses zones).
namespace tarvex {
namespace {

constexpr TDateTime kHour = 1.0 / 24;

// The result carries no zone; each test decides whether it stands for UTC or local time.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

TEST(InternetDate, ParseTheThreeFormsAndLenientOnes) {
    struct Row {
        const char* text;
        TDateTime utc;
    };
    const TDateTime nov6 = at(1994, 11, 6, 8, 49, 37);
    // A numeric zone is subtracted: 08:49:37 at +0900 is 23:49:37 UTC on the day before. Two-digit
    // years turn at 80, so 79 reads as 2079 and 80 as 1980. The month may also come before the
    // day.
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37 1994", nov6},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\r\n", nov6},
        {"06 Nov 1994 08:49:37 GMT", nov6},  // no day name
        {"Fri, Sep 7 2001", at(2001, 9, 7)},
        {"Sun, 06 Nov 1994 08:49:37 +0900", at(1994, 11, 5, 23, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 -0500", at(1994, 11, 6, 13, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 +0530", at(1994, 11, 6, 3, 19, 37)},
        {"Sun, 06 Nov 1994 08:49:37 +09:00", nov6},  // not a numeric zone: counts as 0
        {"Sun, 06 Nov 1994 08:49:37 EST", nov6},     // named zones count as 0
        {"Thu, 01 Jan 79 00:00:00 GMT", at(2079, 1, 1)},
        {"Tue, 01 Jan 80 00:00:00 GMT", at(1980, 1, 1)},
        {"Fri, 01 Jan 99 00:00:00 GMT", at(1999, 1, 1)},
        {"Mon, 14 Dec 2026 12:05", at(2026, 12, 14, 12, 5)},  // no seconds
        {"Sun, xx Nov 1994 08:49:37 GMT", at(1994, 11, 1, 8, 49, 37)},  // an unreadable day counts as 1
    };
    const TDateTime offset = LocalUtcOffset();
    for (const Row& row : rows) {
        // The tolerance of 1e-8 days is just under a millisecond, enough for rounding in the
        // fractions but far below one second.
        EXPECT_NEAR(ParseHttpDate(row.text), row.utc + offset, 1e-8) << "text: '" << row.text << "'";
    }
}

TEST(InternetDate, UnreadableDatesAreZero) {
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
        // The comparison is exact because the local offset must not be added to a failed result,
        // or callers could not recognize it as 0.
        EXPECT_EQ(ParseHttpDate(text), 0) << "text: '" << text << "'";
    }
}

TEST(InternetDate, DamagedDatesNeverRaise) {
    // Every prefix of each form, and each with one byte replaced: read or 0, never an error.
    const std::string samples[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                   "Sun Nov  6 08:49:37 1994", "Mon, 14 Dec 2026 21:05:09 +0900"};
    const char replacements[] = {'\0', ' ', '-', ':', '9', 'x', '\xFF', '+'};
    for (const std::string& sample : samples) {
        // The upper bound is included, so the undamaged text is tried as well.
        for (std::size_t length = 0; length <= sample.size(); ++length) {
            EXPECT_NO_THROW((void)ParseHttpDate(sample.substr(0, length))) << sample.substr(0, length);
        }
        for (std::size_t at = 0; at < sample.size(); ++at) {
            for (const char replacement : replacements) {
                std::string damaged = sample;
                damaged[at] = replacement;
                // An exception here also fails the test, since Google Test reports one that leaves
                // the test body.
                const TDateTime value = ParseHttpDate(damaged);
                // Years before 1900 are negative day counts, still real dates.
                EXPECT_TRUE(value == 0 || DecodeDateTime(value).year != 0) << damaged;
            }
        }
    }
    // The year can be read as a number but lies beyond the calendar, so the whole date is 0.
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 99999 08:49:37 GMT"), 0);
    // 99 is an integer but no valid hour, which makes the whole date unreadable, unlike the hour
    // in the next check.
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 99:00:00 GMT"), 0);
    // An hour that is no integer at all counts as 0.
    EXPECT_NEAR(ParseHttpDate("Sun, 06 Nov 1994 99999999999:00:00 GMT"), at(1994, 11, 6) + LocalUtcOffset(), 1e-8);
}

TEST(InternetDate, RawParseLeavesTheZone) {
    std::string text = "Sun, 06 Nov 1994 08:49:37 +0900 extra";
    // The parser takes what it reads off the front of its argument. The time comes back unshifted,
    // and the zone is left at the start of the text for the caller to interpret.
    EXPECT_NEAR(ParseRawInternetDate(text), at(1994, 11, 6, 8, 49, 37), 1e-8);
    EXPECT_EQ(text, "+0900 extra");
    std::string asctime = "Sun Nov  6 08:49:37 1994";
    EXPECT_NEAR(ParseRawInternetDate(asctime), at(1994, 11, 6, 8, 49, 37), 1e-8);
    // This form has no zone, so nothing is left over.
    EXPECT_EQ(asctime, "");
    std::string broken = "31 Feb 2001";
    EXPECT_EQ(ParseRawInternetDate(broken), 0);
}

TEST(InternetDate, FormatWritesTheValueWithTheOffsetNow) {
    const std::string zone = FormatUtcOffset(LocalUtcOffset(), false);
    EXPECT_EQ(FormatHttpDate(at(2004, 1, 5, 9, 3, 7)), "Mon, 5 Jan 2004 09:03:07 " + zone);
    EXPECT_EQ(FormatHttpDate(at(2026, 12, 14, 21, 5, 9)), "Mon, 14 Dec 2026 21:05:09 " + zone);
    // Parts of a second are cut off, not rounded: 9.999 seconds are still written as 09.
    EXPECT_EQ(FormatHttpDate(at(2026, 12, 14, 21, 5, 9) + 0.999 / 86400), "Mon, 14 Dec 2026 21:05:09 " + zone);
    // The flag allows "GMT" in place of "+0000", so the expected zone depends on whether the
    // machine's offset is 0.
    EXPECT_EQ(FormatHttpDate(at(1999, 7, 31, 0, 0, 0), true),
              "Sat, 31 Jul 1999 00:00:00 " + FormatUtcOffset(LocalUtcOffset(), true));
    EXPECT_THROW((void)FormatHttpDate(-1e9), EConvertError);
    // Written and read back, a value comes home.
    const TDateTime value = at(2026, 6, 1, 13, 14, 15);
    // Reading subtracts the offset that writing appended and then adds the same offset again, so
    // the two cancel out.
    EXPECT_NEAR(ParseHttpDate(FormatHttpDate(value)), value, 1e-8);
}

TEST(InternetDate, GmtDatesOfSecondsSince1970) {
    struct Row {
        std::int64_t second;
        const char* text;
    };
    // Negative seconds must round down to the day before: -1 is 23:59:59 on 31 December 1969, not
    // a time on 1 January. The 2000 row falls on a leap day, and the 2100 row needs a February of
    // 28 days. The day has two digits here, unlike in FormatHttpDate, and the year is not padded.
    const Row rows[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {-2208988800, "Mon, 01 Jan 1900 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {-62135596800, "Mon, 01 Jan 1 00:00:00 GMT"},
        {-59011459200, "Fri, 01 Jan 100 00:00:00 GMT"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FormatGmtHttpDate(row.second), row.text) << row.second;
    }
    EXPECT_NO_THROW((void)FormatGmtHttpDate(-62135596800));  // 1 January of year 1
    // The range runs from the first second of year 1 to the last of year 9999, both included; one
    // second beyond either end throws.
    EXPECT_THROW((void)FormatGmtHttpDate(-62135596801), EConvertError);
    EXPECT_THROW((void)FormatGmtHttpDate(253402300800), EConvertError);
}

TEST(UtcOffset, FormatAndParse) {
    struct Row {
        TDateTime offset;
        bool zoneAsGmt;
        const char* text;
    };
    // The flag matters at offset 0 alone: 5.5 hours are written as "+0530" with it set. In the
    // last row 30.0 / 1440 is 30 minutes as part of a day, and the sign covers hours and minutes
    // together.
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
    // Sign, two digits of hours and two of minutes are required, with hours below 24 and minutes
    // below 60. Blanks around the zone and a remark after it do no harm. An unreadable zone gives
    // the same 0 as GMT, so the result cannot tell them apart.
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
    // A bias is in minutes and is what must be added to local time to get UTC, so its sign is
    // opposite to the offset's: -540 / 60 gives +9 hours.
    EXPECT_NEAR(detail::UtcOffsetFromBias(-540), 9 * kHour, 1e-12);
    EXPECT_NEAR(detail::UtcOffsetFromBias(300), -5 * kHour, 1e-12);
    EXPECT_NEAR(detail::UtcOffsetFromBias(-330), 5.5 * kHour, 1e-12);
}

TEST(DayAndMonthNames, WholeThreeLetterNamesOnly) {
    // Days count from Sunday as 1 and months from January as 1, which leaves 0 free to mean no
    // such name. Case does not matter, but length does: "JUNE" gives 0, which fits the full month
    // name being refused in the dates above.
    EXPECT_EQ(DayIndex("sun"), 1);
    EXPECT_EQ(DayIndex("SAT"), 7);
    EXPECT_EQ(DayIndex("Sunday"), 0);
    EXPECT_EQ(MonthIndex("jan"), 1);
    EXPECT_EQ(MonthIndex("Dec"), 12);
    EXPECT_EQ(MonthIndex("JUNE"), 0);
    EXPECT_EQ(MonthIndex(""), 0);
}

}  // namespace
}  // namespace tarvex
