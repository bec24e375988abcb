#include "launcher/Unit1.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "launcher/tests/StartUpFixture.h"
#include "text/SystemFiles.h"

namespace tarvex {
namespace {

using testing::StartUp;

constexpr const char* kKoreanName = "\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html";  // "전자책.html"
constexpr const char* kKoreanUrl = "http://127.0.0.1:8093/%EC%A0%84%EC%9E%90%EC%B1%85.html";

// Each encoding Notepad offers gives the one name on every system: found, shown readably
// and sent as UTF-8 (where the system has no ANSI code page, CP949 stands in).
TEST_F(StartUp, KoreanStartDocumentInEveryEncodingOfRunFile) {
    if (detail::AnsiCodePageName() != "CP949") GTEST_SKIP() << "needs code page 949, not " << detail::AnsiCodePageName();
    book.writeFile(kKoreanName, "x");
    const std::pair<const char*, std::string> cases[] = {
        {"CP949 (not valid UTF-8)", "cont_file:\xC0\xFC\xC0\xDA\xC3\xA5.html\r\n"},
        {"UTF-8", std::string("cont_file:") + kKoreanName + "\r\n"},
        {"UTF-8", std::string("\xEF\xBB\xBF" "cont_file:") + kKoreanName + "\r\n"},
    };
    for (const auto& [encoding, contents] : cases) {
        SCOPED_TRACE(contents);
        book.writeFile("run.txt", contents);
        int port = 0;
        std::string document;
        EXPECT_EQ(detail::ReadRunFileSettings(book.folder(), port, document), encoding);
        journal.clear();
        Activate();
        EXPECT_EQ(form->StartDocument(), kKoreanName);
        ASSERT_GE(journal.size(), 2u);
        EXPECT_EQ(journal[journal.size() - 2], std::string("OpenUrl ") + kKoreanUrl);
        EXPECT_EQ(journal.back(), std::string("Edit1 URL : http://127.0.0.1:8093/") + kKoreanName);
        ASSERT_TRUE(RunEventHandler(window, [this] { form->FormClose(); }));
    }
}

}  // namespace
}  // namespace tarvex
