/*
 * Checks the text helpers by fixed examples: cutting tokens, searching, choosing lead-byte tables,
 * and telling addresses from host names. Search results are 1-based with 0 for not found, except
 * FindInStringArray, which gives a 0-based index or -1. The double-byte tests bring their own
 * table, so they do not depend on the locale of the process. The last test also covers thread
 * identity and file sizes.
 */
#include "text/IdGlobal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/IdException.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

// With the delimiter absent, the whole text becomes the token and nothing is left over. With
// removeToken false the source text stays as it was.
TEST(CutToken, Table) {
    // Texts are std::string rather than character pointers because some rows hold a zero byte,
    // which needs an explicit length.
    struct Row {
        std::string text;
        std::string delimiter;
        bool removeToken;
        bool caseSensitive;
        std::string token;
        std::string rest;
    };
    const Row rows[] = {
        {"GET /a HTTP/1.1", " ", true, true, "GET", "/a HTTP/1.1"},
        {"/a HTTP/1.1", " ", true, true, "/a", "HTTP/1.1"},
        {"HTTP/1.1", " ", true, true, "HTTP/1.1", ""},
        {"GET /a HTTP/1.1", " ", false, true, "GET", "GET /a HTTP/1.1"},
        {"Host: x", ": ", true, true, "Host", "x"},
        {"Host:x", ": ", true, true, "Host:x", ""},
        {"aBcXyZdef", "xyz", true, false, "aBc", "def"},
        {"aBcXyZdef", "xyz", true, true, "aBcXyZdef", ""},
        {"abc", "", true, true, "abc", ""},               // an empty delimiter is never found
        {"", " ", true, true, "", ""},
        {"a  b", " ", true, true, "a", " b"},             // only the first delimiter goes
        {std::string("a\0b", 3), std::string("\0", 1), true, true, "a", "b"},
        {std::string("A\0b", 3), std::string("\0", 1), true, false, "A", "b"},
        {"k=v=w", "=", true, false, "k", "v=w"},
    };
    for (const Row& row : rows) {
        // CutToken changes its argument, so each row works on a copy.
        std::string text = row.text;
        EXPECT_EQ(CutToken(text, row.delimiter, row.removeToken, row.caseSensitive), row.token)
            << "text: '" << row.text << "' delimiter: '" << row.delimiter << "'";
        EXPECT_EQ(text, row.rest) << "text: '" << row.text << "' delimiter: '" << row.delimiter << "'";
    }
    // The short form ignores case and also removes the token, as the row with the same text does.
    std::string text = "aBcXyZdef";
    EXPECT_EQ(CutTokenIgnoreCase(text, "xyz"), "aBc");
    EXPECT_EQ(text, "def");
}

// A double-byte code page in the Korean manner: 0x81..0xFE start a two-byte
// character whose second byte may be any value from 0x41 up, "\" (0x5C) included.
class DoubleByteSearch : public ::testing::Test {
protected:
    DoubleByteSearch() { korean_.SetRange(0x81, 0xFE); }
    int find(std::string_view needle, std::string_view haystack) const {
        return detail::MultiByteTextPos(needle, haystack, korean_);
    }
    LeadByteTable korean_;
};

// A match must begin where a character begins, so the search has to step through the text from its
// start.
TEST_F(DoubleByteSearch, NeverMatchesOnASecondByte) {
    // 0x95 0x5C is one character whose trail byte is "\"; 0xB0 0x41 one whose trail byte is "A".
    const std::string text = "\x95\x5C" "a\\b";
    EXPECT_EQ(detail::PlainTextPos("\\", text), 2);  // the byte-wise search is fooled
    EXPECT_EQ(find("\\", text), 4);
    // Both "\" bytes are second bytes, so nothing matches although the byte occurs twice.
    EXPECT_EQ(find("\\", "\x95\x5C\x95\x5C"), 0);
    EXPECT_EQ(find("A", "\xB0\x41"), 0);
    EXPECT_EQ(find("A", "\xB0\x41" "A"), 3);
    EXPECT_EQ(find("\xB0\x41", "x\xB0\x41"), 2);  // whole characters are found
    // The two bytes do occur in a row at position 2, but they straddle two characters.
    EXPECT_EQ(find("\x41\xB0", "\xB0\x41\xB0\x41"), 0);
    EXPECT_EQ(find("", "abc"), 0);
    EXPECT_EQ(find("c", "ab\xB0"), 0);  // a lead byte at the very end stands alone
    EXPECT_EQ(find("\xB0", "ab\xB0"), 3);
}

// Names match whatever their case, and an unknown or empty one gives no lead bytes.
TEST(CodePage, ChosenFromTheCodeSetName) {
    EXPECT_TRUE(LeadBytesForCodeset("UTF-8").Empty());
    EXPECT_TRUE(LeadBytesForCodeset("ISO-8859-1").Empty());
    EXPECT_TRUE(LeadBytesForCodeset("").Empty());
    const LeadByteTable korean = LeadBytesForCodeset("euc-kr");
    EXPECT_TRUE(korean.IsLeadByte('\x81'));
    EXPECT_TRUE(korean.IsLeadByte('\xFE'));
    // 0x80 and 0xFF lie just outside the range and catch a bound that is off by one.
    EXPECT_FALSE(korean.IsLeadByte('\x80'));
    EXPECT_FALSE(korean.IsLeadByte('\xFF'));
    EXPECT_FALSE(korean.IsLeadByte('A'));
    EXPECT_FALSE(LeadBytesForCodeset("CP949").Empty());
    const LeadByteTable japanese = LeadBytesForCodeset("Shift_JIS");
    EXPECT_TRUE(japanese.IsLeadByte('\x9F'));
    // Shift_JIS has two lead ranges; the bytes from 0xA0 to 0xDF between them are single
    // characters.
    EXPECT_FALSE(japanese.IsLeadByte('\xA0'));
    EXPECT_TRUE(japanese.IsLeadByte('\xE0'));
    EXPECT_FALSE(LeadBytesForLocale("ko_KR.EUC-KR").Empty());
    EXPECT_FALSE(LeadBytesForLocale("ko_KR.eucKR@dict").Empty());
    EXPECT_TRUE(LeadBytesForLocale("ko_KR.UTF-8").Empty());
    EXPECT_TRUE(LeadBytesForLocale("C").Empty());
    EXPECT_TRUE(LeadBytesForLocale("").Empty());
    // The search in use agrees with the table the process chose.
    EXPECT_EQ(TextPosIsMultiByte(), !ActiveLeadBytes().Empty());
    // Only the byte-wise search finds the "\" inside the two-byte character, so this line holds
    // only when the process has no lead bytes.
    if (!TextPosIsMultiByte()) {
        EXPECT_EQ(TextPos("\\", "\x95\x5C"), 2);
    }
}

TEST(TextPos, PlainSearch) {
    EXPECT_EQ(TextPos("b", "abcb"), 2);
    EXPECT_EQ(TextPos("cb", "abcb"), 3);
    EXPECT_EQ(TextPos("x", "abcb"), 0);
    EXPECT_EQ(TextPos("", "abc"), 0);
    EXPECT_EQ(TextPos("abcd", "abc"), 0);
    EXPECT_EQ(TextPos("B", "abc"), 0);  // exact bytes
}

TEST(Searches, FindLastInMemoryFromPositionAndStringArray) {
    EXPECT_EQ(FindLast("/", "/a/b/c.html"), 5);
    // The third argument is the last position where a match may start: from 4 the slash at 3 is
    // found, a value past the end means the whole text, and 0 finds nothing.
    EXPECT_EQ(FindLast("/", "/a/b/c.html", 4), 3);
    EXPECT_EQ(FindLast("/", "/a/b/c.html", 100), 5);
    EXPECT_EQ(FindLast("/", "abc"), 0);
    EXPECT_EQ(FindLast("B/", "ab/cb/"), 5);  // case does not matter
    EXPECT_EQ(FindLast("abcd", "abc"), 0);
    EXPECT_EQ(FindLast("", "abc"), 0);
    EXPECT_EQ(FindLast("/", "/a/b", 0), 0);

    const std::string buffer = "GET / HTTP/1.1\r\n";
    // The 16-byte buffer has "\r\n" at positions 15 and 16, so 1-based results are size - 1 and
    // size.
    EXPECT_EQ(FindInMemory("\r\n", buffer.data(), buffer.size()), buffer.size() - 1);
    EXPECT_EQ(FindInMemory("\n", buffer.data(), buffer.size()), buffer.size());
    EXPECT_EQ(FindInMemory("\r\n\r\n", buffer.data(), 3), 0U);
    EXPECT_EQ(FindInMemory("", buffer.data(), buffer.size()), 0U);
    EXPECT_EQ(FindInMemory("G", buffer.data(), 0), 0U);
    // After the first "\r" fails to match, the search must try again from the second one.
    EXPECT_EQ(FindInMemory("\r\n", "\r\r\n", 3), 2U);

    // Start 0 acts like the beginning of the text, and a start past the end finds nothing.
    EXPECT_EQ(FindFromPosition("a", "banana", 0), 2);
    EXPECT_EQ(FindFromPosition("a", "banana", 3), 4);
    EXPECT_EQ(FindFromPosition("a", "banana", 7), 0);
    EXPECT_EQ(FindFromPosition("nanas", "banana", 1), 0);

    const std::string_view upper[] = {"SUN", "MON", "TUE"};
    // Case counts unless the third argument is false.
    EXPECT_EQ(FindInStringArray("mon", upper), -1);
    EXPECT_EQ(FindInStringArray("mon", upper, false), 1);
    EXPECT_EQ(FindInStringArray("TUE", upper), 2);
    EXPECT_EQ(FindInStringArray("", upper, false), -1);
}

TEST(HostTexts, AddressesAndNames) {
    struct Row {
        const char* text;
        bool validIP;
        bool hostName;
    };
    const Row rows[] = {
        {" 10.0.0.1 ", true, false}, {"10.0.0", false, true},     {"10.0.0.256", false, true},
        {"1.2.3.4.5", false, true},  {"127.0.0.1", true, false},  {"a.b.c", false, true},
        {".example.com", false, false}, {"localhost", false, true}, {"", false, true},
        {"-1.0.0.0", false, true},   {"$A.0.0.0", true, false},   {"1\x81.2.3.4", false, true},
        {"1.2.3.4\xA1", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsValidIPText(row.text), row.validIP) << "text: '" << row.text << "'";
        EXPECT_EQ(IsHostNameText(row.text), row.hostName) << "text: '" << row.text << "'";
    }
    // The domain starts at the first dot and keeps it; without a dot the whole text comes back.
    EXPECT_EQ(DomainPart("a.b.c"), ".b.c");
    EXPECT_EQ(DomainPart("localhost"), "localhost");
    EXPECT_EQ(ChooseText(true, "a", "b"), "a");
    EXPECT_EQ(ChooseText(false, "a", "b"), "b");
}

TEST(ThreadsAndFiles, CallingAndMainThread) {
    // Holds only if the test runner runs the tests on the main thread.
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(IsCallingThread(std::this_thread::get_id()));
    // Both start as true, so the checks below fail if the thread never writes them.
    bool otherIsMain = true;
    bool otherSeesCaller = true;
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread other([&] {
        otherIsMain = IsMainThread();
        otherSeesCaller = IsCallingThread(mainId);
    });
    // The join must come before the flags are read, or the two threads would race on them.
    other.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_FALSE(otherSeesCaller);

    const TempFolder folder;
    EXPECT_EQ(FileSizeOf(folder.writeFile("f.bin", std::string(1234, 'x')).string()), 1234);
    // A missing file must raise an error rather than give a size.
    EXPECT_THROW((void)FileSizeOf(folder.folder() + "missing"), EFOpenError);
}

}  // namespace
}  // namespace tarvex
