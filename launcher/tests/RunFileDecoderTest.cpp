#include "launcher/RunFileDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/Unit1.h"
#include "launcher/tests/StartUpFixture.h"
#include "text/SystemFiles.h"

namespace tarvex {
namespace {

using testing::StartUp;

// Notepad saves run.txt in the ANSI code page unless told otherwise; a Korean Windows
// (code page 949) then writes "전자책" as C0 FC C0 DA C3 A5. Each line is decoded on its
// own, and the file's encoding is the one its lines needed.
TEST(RunFileDecoderTest, Utf8StaysAndAnythingElseIsReadAsCp949) {
    if (detail::AnsiCodePageName() != "CP949") GTEST_SKIP() << "needs code page 949, not " << detail::AnsiCodePageName();
    struct Row {
        std::vector<std::string> lines;
        std::vector<std::string> texts;
        std::string encoding;
    };
    const std::string korean = "cont_file:\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html";  // "전자책.html"
    const Row rows[] = {
        {{"", "server_port:8093", "cont_file:ecatalog5.html"}, {"", "server_port:8093", "cont_file:ecatalog5.html"}, "UTF-8"},
        {{korean}, {korean}, "UTF-8"},
        {{"cont_file:\xEF\xBF\xBD.html"}, {"cont_file:\xEF\xBF\xBD.html"}, "UTF-8"},  // U+FFFD is valid UTF-8 too
        {{"server_port:8093", "cont_file:\xC0\xFC\xC0\xDA\xC3\xA5.html"}, {"server_port:8093", korean},
         "CP949 (not valid UTF-8)"},
        // A UTF-8 lead byte without its trail bytes makes the line CP949 ("한").
        {{"cont_file:\xC7\xD1.html"}, {"cont_file:\xED\x95\x9C.html"}, "CP949 (not valid UTF-8)"},
        // No text of either: the bytes stay as the file system takes them.
        {{"cont_file:\xC7\x09.html", korean}, {"cont_file:\xC7\x09.html", korean},
         "bytes as written (neither UTF-8 nor CP949)"},
    };
    for (const Row& row : rows) {
        RunFileDecoder decoder;
        std::vector<std::string> texts;
        for (const std::string& line : row.lines) texts.push_back(decoder.Text(line));
        EXPECT_EQ(texts, row.texts) << row.lines.back();
        EXPECT_EQ(decoder.EncodingText(), row.encoding) << row.lines.back();
    }
}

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
