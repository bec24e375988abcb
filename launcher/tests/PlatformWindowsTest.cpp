#include "launcher/Platform.h"
#include "text/SystemFiles.h"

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

// ":" names a drive ("C:x") or a file's stream ("a.html:x"): no book name may hold one.
TEST(PlatformTest, NamesHoldNoColon) { EXPECT_FALSE(detail::NamesMayHoldColon()); }

// A book on the hard disk (or a folder that is not there) is not taken for one on a disc,
// and advising the program's own file ahead is harmless there.
TEST(PlatformTest, AHardDiskIsNoOpticalDisc) {
    ReadProgramAhead();
    EXPECT_FALSE(FolderOnOpticalDisc(ExtractFilePath(ExecutableFileName())));
    EXPECT_FALSE(FolderOnOpticalDisc(ExtractFilePath(ExecutableFileName()) + "no such folder/"));
}

}  // namespace
}  // namespace tarvex
