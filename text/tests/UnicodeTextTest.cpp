#include "text/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex {
namespace {

// 한 (U+D55C) composed, and as its three jamo.
const std::string kHanNfc = "\xED\x95\x9C";
const std::string kHanNfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";

TEST(Utf8Check, ValidAndInvalidSequencesAlsoWhenSplitAnywhere) {
    struct Row {
        std::string bytes;
        bool valid;
        bool nonAscii;
    };
    const Row rows[] = {
        {"", true, false},
        {"plain <b>text</b>\r\n", true, false},
        {"\xEF\xBB\xBF" "BOM", true, true},
        {kHanNfc + " " + kHanNfd, true, true},
        {"\xC3\xA9", true, true},            // é
        {"\xF0\x9F\x98\x80", true, true},    // U+1F600
        {"\xF4\x8F\xBF\xBF", true, true},    // U+10FFFF, the last
        {"\xED\x9F\xBF", true, true},        // U+D7FF, just below the surrogates
        {"\xC7\xD1\xB1\xDB", false, true},   // 한글 in EUC-KR
        {"\xC0\xAF", false, true},           // "/" overlong
        {"\xE0\x80\xAF", false, true},       // "/" overlong in three bytes
        {"\xF0\x8F\xBF\xBF", false, true},   // overlong in four bytes
        {"\xED\xA0\x80", false, true},       // a surrogate
        {"\xF4\x90\x80\x80", false, true},   // past U+10FFFF
        {"\xF5\x80\x80\x80", false, true},
        {"\xFF", false, true},
        {"\x80", false, true},               // a continuation byte alone
        {"a\xED\x95", false, true},          // cut short at the end
        {"\xED\x95" "a", false, true},
    };
    for (const Row& row : rows) {
        // Whole, and in two pieces at every place (a file is judged chunk by chunk).
        for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut) {
            Utf8Check check;
            check.Add(row.bytes.substr(0, cut));
            check.Add(row.bytes.substr(cut));
            EXPECT_EQ(check.Valid(), row.valid) << "bytes: " << row.bytes << " cut at " << cut;
            if (row.valid) {
                EXPECT_EQ(check.HasNonAscii(), row.nonAscii) << "bytes: " << row.bytes;
            }
        }
        EXPECT_EQ(IsValidUtf8(row.bytes), row.valid) << "bytes: " << row.bytes;
    }
}

// Hangul by its arithmetic, Latin by the tables; both through the system's own tables.
TEST(NormalizedText, BothFormsOfHangulAndLatin) {
    struct Row {
        std::string nfc;
        std::string nfd;
    };
    const Row rows[] = {
        {kHanNfc + ".html", kHanNfd + ".html"},
        {"x=" + kHanNfc + "\xEA\xB8\x80.txt", "x=" + kHanNfd + "\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF.txt"},  // 한글
        {"caf\xC3\xA9", "cafe\xCC\x81"},
        {"\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m"},
        {"plain.html", "plain.html"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NormalizedText(row.nfd, UnicodeForm::nfc), row.nfc) << row.nfd;
        EXPECT_EQ(NormalizedText(row.nfc, UnicodeForm::nfd), row.nfd) << row.nfc;
        EXPECT_EQ(NormalizedText(row.nfc, UnicodeForm::nfc), row.nfc) << row.nfc;
        EXPECT_EQ(NormalizedText(row.nfd, UnicodeForm::nfd), row.nfd) << row.nfd;
    }
    // 하 composed with a trailing jamo: a third spelling of 한.
    EXPECT_EQ(NormalizedText("\xED\x95\x98\xE1\x86\xAB", UnicodeForm::nfc), kHanNfc);
    // A name in a code page has no canonical form.
    EXPECT_EQ(NormalizedText("\xC7\xD1.html", UnicodeForm::nfc), std::nullopt);
}

}  // namespace
}  // namespace tarvex
