#include "launcher/Platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace tarvex {
namespace {

TEST(PlatformTest, ExecutableFileNameIsTheRunningProgram) {
    const std::string name = ExecutableFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.substr(name.size() - 18), "launcher_tests.exe");
    EXPECT_EQ(ExtractFilePath(name), name.substr(0, name.size() - 18));
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\book\\autorun.exe", "C:\\book\\"}, {"D:/book/autorun.exe", "D:/book/"}, {"E:autorun.exe", "E:"},
        {"autorun.exe", ""},
    };
    for (const auto& [fileName, folder] : cases) EXPECT_EQ(ExtractFilePath(fileName), folder) << fileName;
}

// Notepad saves run.txt in the ANSI code page unless told otherwise; a Korean Windows
// (code page 949) then writes "전자책" as C0 FC C0 DA C3 A5.
TEST(RunFileTextTest, Utf8StaysAndAnythingElseIsReadInTheAnsiCodePage) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"cont_file:ecatalog5.html", "cont_file:ecatalog5.html"},
        {"cont_file:\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html", "cont_file:\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html"},
        {"cont_file:\xEF\xBF\xBD.html", "cont_file:\xEF\xBF\xBD.html"},  // U+FFFD is valid UTF-8 too
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(RunFileText(bytes), text);
    }
    if (::GetACP() != 949) GTEST_SKIP() << "the Korean rows need ANSI code page 949, not " << ::GetACP();
    EXPECT_EQ(RunFileText("cont_file:\xC0\xFC\xC0\xDA\xC3\xA5.html"),
              "cont_file:\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html");
    // A UTF-8 lead byte without its trail bytes makes the line CP949: one decoding per line.
    EXPECT_EQ(RunFileText("cont_file:\xC7\xD1.html"), "cont_file:\xED\x95\x9C.html");
}

// A book on the hard disk (or a folder that is not there) is not taken for one on a disc,
// and advising the program's own file ahead is harmless there.
TEST(PlatformTest, AHardDiskIsNoOpticalDisc) {
    ReadProgramAhead();
    EXPECT_FALSE(FolderOnOpticalDisc(ExtractFilePath(ExecutableFileName())));
    EXPECT_FALSE(FolderOnOpticalDisc(ExtractFilePath(ExecutableFileName()) + "no such folder/"));
}

}  // namespace
}  // namespace tarvex
