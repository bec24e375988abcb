#include "book/RunFileDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/SystemFiles.h"

namespace tarvex {
namespace {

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

}  // namespace
}  // namespace tarvex
