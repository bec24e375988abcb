#include "text/SystemFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support/TempFolder.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/WideNames.h"

namespace tarvex {
namespace {

TEST(WideFileName, EachPartAsUtf8WhenValidElseByTheAnsiCodePage) {
    EXPECT_EQ(detail::WideFileName("\xED\x95\x9C\xEA\xB8\x80.html"), L"\uD55C\uAE00.html");
    // "/" and "\" both separate; a part in the ANSI code page beside a UTF-8 one.
    std::string ansiPart = "caf\xE9";
    wchar_t decoded[8] = {};
    ::MultiByteToWideChar(CP_ACP, 0, ansiPart.data(), static_cast<int>(ansiPart.size()), decoded, 8);
    EXPECT_EQ(detail::WideFileName("C:\\\xED\x95\x9C/" + ansiPart), L"C:\\\uD55C\\" + std::wstring(decoded));
}

TEST(FileKeyOfPath, EverySpellingOfOneNameGivesOneKey) {
    EXPECT_EQ(detail::FileKeyOfPath("C:/Book/Images/Logo.GIF"), detail::FileKeyOfPath("c:\\book\\images\\logo.gif"));
    EXPECT_EQ(detail::FileKeyOfPath("C:/caf\xC3\xA9.html"), detail::FileKeyOfPath("C:/CAF\xC3\x89.HTML"));  // é, É
    EXPECT_NE(detail::FileKeyOfPath("C:/a.html"), detail::FileKeyOfPath("C:/b.html"));
    // A Hangul name sent in UTF-8 and the same name in the ANSI code page, where it has one.
    char ansi[16] = {};
    BOOL lost = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, 0, L"\uD55C\uAE00", 2, ansi, 16, nullptr, &lost);
    if (n > 0 && !lost) {
        EXPECT_EQ(detail::FileKeyOfPath("C:/" + std::string(ansi, static_cast<std::size_t>(n)) + ".html"),
                  detail::FileKeyOfPath("C:/\xED\x95\x9C\xEA\xB8\x80.HTML"));
    }
}

TEST(SystemFiles, KoreanNamesOpenAndStreamsKeepWritersOut) {
    const TempFolder folder;
    folder.writeFile("\xEA\xB7\xB8\xEB\xA6\xBC/\xED\x95\x9C\xEA\xB8\x80.txt", "abc");
    const std::string name = folder.folder() + "\xEA\xB7\xB8\xEB\xA6\xBC/\xED\x95\x9C\xEA\xB8\x80.txt";
    EXPECT_TRUE(FileExists(name));
    EXPECT_TRUE(DirectoryExists(folder.folder() + "\xEA\xB7\xB8\xEB\xA6\xBC"));
    TFileStream stream(name);
    EXPECT_EQ(stream.Size(), 3);
    // Another reader may open it; a writer may not while the stream is open.
    TFileStream second(name);
    HANDLE writer = ::CreateFileW(detail::WideFileName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

// A fixed moment for both of a file's times, as a copy that keeps them makes.
void setTimes(const std::string& name) {
    HANDLE file = ::CreateFileW(detail::WideFileName(name).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME moment{0x12345678, 0x01D00000};
    EXPECT_TRUE(::SetFileTime(file, &moment, nullptr, &moment));
    ::CloseHandle(file);
}

TEST(SystemFiles, StatusTellsAReplacedFileFromTheSameFileRewritten) {
    const TempFolder folder;
    folder.writeFile("page.html", "old!");
    folder.writeFile("page.tmp", "new!");
    const std::string page = folder.folder() + "page.html";
    const std::string replacement = folder.folder() + "page.tmp";
    setTimes(page);
    setTimes(replacement);
    const detail::FileStatus before = detail::StatusOfPath(page);
    EXPECT_NE(before.inode, 0u);
    EXPECT_NE(before, detail::StatusOfPath(replacement));  // two files, same size and times

    // Replaced: same name, size and write time, another file.
    ASSERT_TRUE(::MoveFileExW(detail::WideFileName(replacement).c_str(), detail::WideFileName(page).c_str(),
                              MOVEFILE_REPLACE_EXISTING));
    setTimes(page);
    const detail::FileStatus after = detail::StatusOfPath(page);
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.modified, before.modified);
    EXPECT_NE(after.inode, before.inode);
    EXPECT_NE(after, before);

    // Rewritten in place: the same file.
    folder.writeFile("page.html", "new?");
    setTimes(page);
    EXPECT_EQ(detail::StatusOfPath(page).inode, after.inode);
    EXPECT_EQ(detail::StatusOfPath(page).device, after.device);
}

TEST(SystemFiles, StatusOfFoldersLockedFilesAndNothing) {
    const TempFolder folder;
    folder.writeFile("locked.html", "abc");
    const std::string locked = folder.folder() + "locked.html";
    folder.makeFolder("pages");
    HANDLE holder = ::CreateFileW(detail::WideFileName(locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);  // nobody else may open it at all
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const detail::FileStatus lockedStatus = detail::StatusOfPath(locked);
    ::CloseHandle(holder);
    EXPECT_EQ(lockedStatus.kind, detail::PathKind::file);
    EXPECT_EQ(lockedStatus.size, 3);
    const detail::FileStatus pages = detail::StatusOfPath(folder.folder() + "pages");
    EXPECT_EQ(pages.kind, detail::PathKind::folder);
    EXPECT_NE(pages.inode, 0u);
    EXPECT_EQ(detail::StatusOfPath(folder.folder() + "missing.html"), detail::FileStatus{});
}

TEST(SystemFiles, LeadBytesFollowTheAnsiCodePage) {
    CPINFO info{};
    ASSERT_TRUE(::GetCPInfo(CP_ACP, &info));
    const LeadByteTable table = detail::SystemLeadBytes();
    EXPECT_EQ(table.Empty(), info.LeadByte[0] == 0);
    // CP949's ranges as the system gives them.
    ASSERT_TRUE(::GetCPInfo(949, &info));
    EXPECT_EQ(info.LeadByte[0], 0x81);
    EXPECT_EQ(info.LeadByte[1], 0xFE);
}

}  // namespace
}  // namespace tarvex
