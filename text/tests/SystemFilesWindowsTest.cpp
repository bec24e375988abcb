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
    EXPECT_EQ(detail::Utf8FromWide(L"\uD55C\uAE00"), "\xED\x95\x9C\xEA\xB8\x80");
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
