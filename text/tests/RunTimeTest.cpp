/*
 * Fixes the behaviour of the basic helpers for numbers, text, dates and files at their edges.
 * Conversions come in a form that raises and a Try form that reports failure in its result, while
 * DecodeDateTime answers with zeros for values outside the calendar. Dates are day counts from 30
 * Dec 1899 with the time as a fraction, and the round trips depend on decoding to the nearest
 * millisecond. The file tests work inside a temporary folder.
 */
#include "text/RunTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>

#include "errors/IdException.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

TEST(StrToInt, AcceptedForms) {
    struct Row {
        const char* text;
        std::int32_t value;
    };
    // Leading spaces and one sign may precede the number, and "$", "x" or "0x" makes it
    // hexadecimal. Hex digits fill the 32 bits directly, so $FFFFFFFF is -1, while a decimal must
    // fit the signed range. The lowest value is written as a difference because 2147483648 does
    // not fit an int.
    const Row rows[] = {
        {"0", 0},           {"8093", 8093},         {"  42", 42},          {"+7", 7},
        {"-15", -15},       {"007", 7},             {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},           {"$1F", 31},           {"x1f", 31},
        {"X10", 16},        {"0x2328", 9000},       {"0X2328", 9000},      {"-$10", -16},
        {"$FFFFFFFF", -1},  {"$80000000", -2147483647 - 1},                {" -0x1", -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StrToInt(row.text), row.value) << "text: '" << row.text << "'";
    }
}

TEST(StrToInt, RejectedFormsRaiseWithTheText) {
    // Trailing blanks and a leading tab are refused, though leading spaces are accepted.
    // 2147483648 is one above the maximum and must not wrap, and nine hex digits are too many for
    // 32 bits.
    const char* rows[] = {"",     " ",         "9000 ",       "\t9",  "12a",        "2147483648",
                          "-2147483649",       "$",           "0x",   "$123456789", "--1",
                          "+",    "1 2",       "1.5",         "0x-1", "$FFFFFFFFF"};
    for (const char* text : rows) {
        // The exception is caught by hand because its message must quote the text exactly as
        // given, blanks included.
        try {
            (void)StrToInt(text);
            ADD_FAILURE() << "accepted: '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
    // The explicit length keeps the NUL in the view; a plain literal would end before it and be
    // read as 1.
    EXPECT_THROW((void)StrToInt(std::string_view("1\0", 2)), EConvertError);  // a NUL is not a digit
    EXPECT_EQ(StrToIntDef("9000 ", 8093), 8093);
    EXPECT_EQ(TryStrToInt("x"), std::nullopt);
}

TEST(StrToInt, SixtyFourBitForm) {
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // This is 2 to the power 32, which a 32-bit result could not hold.
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_THROW((void)StrToInt64("9223372036854775808"), EConvertError);
}

TEST(TextHelpers, TrimAndCase) {
    // Control characters such as \x01 and \x1f are trimmed along with blanks, but the space
    // between the letters stays.
    EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f "), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \r\n"), "  a");
    EXPECT_EQ(Trim("\xC7\xD1 "), "\xC7\xD1");  // bytes above 127 stay
    EXPECT_EQ(UpperCase("aBz\xE1-1"), "ABZ\xE1-1");
    EXPECT_EQ(LowerCase("AbZ\xC1"), "abz\xC1");
    EXPECT_TRUE(SameText("Content-Type", "content-TYPE"));
    EXPECT_FALSE(SameText("Cookie", "Cookie2"));
    // By byte value "B" (66) comes before "a" (97); the order reverses because case is ignored.
    EXPECT_LT(CompareText("a", "B"), 0);
}

TEST(DateTimes, EncodeDecodeRoundTrip) {
    struct Row {
        int year, month, day, hour, minute, second;
        TDateTime value;
        int dayOfWeek;
    };
    // Days of the week run from 1 for Sunday to 7 for Saturday. The time is seconds over 86400:
    // 08:49:37 is 31777 / 86400 of a day. Year 1 is tested at midnight because adding a time to a
    // negative day count would not give that day's time.
    const Row rows[] = {
        {1899, 12, 30, 0, 0, 0, 0.0, 7},         // day 0, a Saturday
        {1900, 1, 1, 12, 0, 0, 2.5, 2},
        {1994, 11, 6, 8, 49, 37, 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0, 1},
        {2000, 2, 29, 23, 59, 59, 36585.0 + 86399 / 86400.0, 3},
        {2026, 12, 14, 21, 5, 9, 46370.0 + (21 * 3600 + 5 * 60 + 9) / 86400.0, 2},
        {9999, 12, 31, 0, 0, 0, 2958465.0, 6},
        {1, 1, 1, 0, 0, 0, -693593.0, 2},
    };
    for (const Row& row : rows) {
        const TDateTime value = EncodeDate(row.year, row.month, row.day) + EncodeTime(row.hour, row.minute, row.second, 0);
        EXPECT_NEAR(value, row.value, 1e-9) << row.year << "-" << row.month << "-" << row.day;
        // The sum may lie a hair below the exact second, and rounding to the millisecond keeps the
        // fields from coming out one second short.
        const DateParts parts = DecodeDateTime(value);
        EXPECT_EQ(parts.year, row.year);
        EXPECT_EQ(parts.month, row.month);
        EXPECT_EQ(parts.day, row.day);
        EXPECT_EQ(parts.hour, row.hour);
        EXPECT_EQ(parts.minute, row.minute);
        EXPECT_EQ(parts.second, row.second);
        EXPECT_EQ(parts.dayOfWeek, row.dayOfWeek) << row.year << "-" << row.month << "-" << row.day;
    }
}

TEST(DateTimes, DatesAndTimesThatDoNotExist) {
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29));
    // A century year is a leap year when 400 divides it, so 1900 fails and 2000 passes.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29));  // not a leap year
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29));
    EXPECT_FALSE(TryEncodeDate(2001, 13, 1));
    EXPECT_FALSE(TryEncodeDate(2001, 0, 1));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0));
    EXPECT_THROW((void)EncodeDate(2001, 2, 31), EConvertError);
    EXPECT_THROW((void)EncodeTime(0, 0, 61, 0), EConvertError);
    // Values no calendar holds decode to zeros instead of garbage.
    EXPECT_EQ(DecodeDateTime(std::nan("")).year, 0);
    EXPECT_EQ(DecodeDateTime(1e12).year, 0);
    EXPECT_EQ(DecodeDateTime(-1e9).month, 0);
}

TEST(DateTimes, RoundNonNegativeRoundsHalvesUp) {
    const struct {
        double value;
        long long rounded;
    } cases[] = {
        {0.0, 0}, {0.25, 0}, {0.49999999999999994, 0},  // just below a half: adding 0.5 would give 1
        {0.5, 1}, {1.5, 2}, {2.5, 3}, {86399999.49999999, 86399999}, {86399999.5, 86400000},
        {1439.9999999999998, 1440}, {4503599627370495.5, 4503599627370496},  // the last halves below 2^52
        {4503599627370497.0, 4503599627370497}, {9.2233720368547748e18, 9223372036854774784},
    };
    // From 2^52 on a double has no fraction, and adding 0.5 to 4503599627370497 would give the
    // even neighbour ending in 498. Halves go up, so 2.5 gives 3, where rounding to even would
    // give 2. Seventeen digits in the message keep neighbouring doubles apart.
    for (const auto& c : cases) {
        EXPECT_EQ(RoundNonNegative(c.value), c.rounded) << std::setprecision(17) << c.value;
    }
}

TEST(DateTimes, MillisecondsRoundToTheNearest) {
    const DateParts parts = DecodeDateTime(EncodeTime(10, 20, 30, 999));
    EXPECT_EQ(parts.second, 30);
    EXPECT_EQ(parts.millisecond, 999);
    // Just below midnight rounds into the next day.
    const DateParts next = DecodeDateTime(1.0 - 1e-10);
    // The value is about 9 microseconds before midnight, which rounds to 86400000 ms, a full day.
    // The date must move on with it, from 30 to 31 Dec 1899, or the hour would read 24.
    EXPECT_EQ(next.day, 31);
    EXPECT_EQ(next.hour, 0);
    // Before day 0 the time is the fraction's size, so 29 Dec 1899 23:59:59.9999
    // also rounds forward, to 30 Dec, not back to 28 Dec.
    const DateParts beforeDayZero = DecodeDateTime(-1.0 - (1.0 - 1e-10));
    EXPECT_EQ(beforeDayZero.day, 30);
    EXPECT_EQ(beforeDayZero.month, 12);
    EXPECT_EQ(beforeDayZero.hour, 0);
    // Noon of the first day of year 1 is still in the calendar.
    const DateParts firstNoon = DecodeDateTime(-693593.5);
    // The day is cut toward zero to -693593, which is 1 January of year 1, and .5 is noon.
    // Rounding down would give -693594, a day before the calendar begins.
    EXPECT_EQ(firstNoon.year, 1);
    EXPECT_EQ(firstNoon.day, 1);
    EXPECT_EQ(firstNoon.hour, 12);
}

TEST(Files, ExistenceAndTextLines) {
    const TempFolder folder;
    // The text mixes all three line breaks: CR LF, LF and a lone CR. The break at the very end
    // adds no empty line.
    const std::string file = folder.writeFile("run.txt", "server_port: 9000\r\ncont_file: a.html\nlast\rx\r\n").string();
    folder.makeFolder("sub");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(folder.folder() + "sub"));
    EXPECT_TRUE(DirectoryExists(folder.folder() + "sub"));
    EXPECT_FALSE(FileExists(folder.folder() + "missing"));
    EXPECT_EQ(ReadTextFileLines(file),
              (std::vector<std::string>{"server_port: 9000", "cont_file: a.html", "last", "x"}));
    // An empty file gives no lines, while a missing one raises, so a caller can tell the two
    // apart.
    EXPECT_EQ(ReadTextFileLines(folder.writeFile("empty.txt", "").string()), std::vector<std::string>{});
    EXPECT_THROW((void)ReadTextFileLines(folder.folder() + "missing"), EInOutError);
    EXPECT_THROW((void)ReadTextFileLines(folder.folder() + "sub"), EInOutError);  // a folder cannot be read
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b"), "/a/b/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b/"), "/a/b/");
}

}  // namespace
}  // namespace tarvex
