/*
 * Checks the UTF-8 and wide conversions against each other, from empty text to characters that
 * need a surrogate pair.
 */
#include "errors/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex::detail {
namespace {

TEST(WideText, BothWaysWithHangulAndCharactersBeyondTheFirstPlane) {
    struct Row {
        std::wstring wide;
        std::string utf8;
    };
    const Row rows[] = {
        {L"", ""},
        {L"index.html", "index.html"},
        {L"\uD55C\uAE00", "\xED\x95\x9C\xEA\xB8\x80"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Utf8FromWide(row.wide), row.utf8) << row.utf8;
        EXPECT_EQ(WideFromUtf8(row.utf8), row.wide) << row.utf8;
    }
    // The byte FF never occurs in UTF-8, so it alone is replaced and its neighbours survive.
    EXPECT_EQ(WideFromUtf8("a\xFFz"), L"a\uFFFDz");
}

}  // namespace
}  // namespace tarvex::detail
