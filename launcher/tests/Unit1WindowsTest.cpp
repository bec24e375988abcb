// Start-up cases of Windows: run.txt as Notepad saves it on a Korean Windows, and one
// that another program holds open.
#include "launcher/Unit1.h"

#include <windows.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "launcher/tests/StartUpFixture.h"
#include "text/WideNames.h"

namespace tarvex {
namespace {

using testing::StartUp;

constexpr const char* kKoreanName = "\xEC\xA0\x84\xEC\x9E\x90\xEC\xB1\x85.html";  // "전자책.html"
constexpr const char* kKoreanUrl = "http://127.0.0.1:8093/%EC%A0%84%EC%9E%90%EC%B1%85.html";

// Each encoding Notepad offers gives the one name: found, shown readably and sent as UTF-8.
TEST_F(StartUp, KoreanStartDocumentInEveryEncodingOfRunFile) {
    if (::GetACP() != 949) GTEST_SKIP() << "needs ANSI code page 949, not " << ::GetACP();
    book.writeFile(kKoreanName, "x");
    const std::pair<const char*, std::string> cases[] = {
        {"ANSI (CP949)", "cont_file:\xC0\xFC\xC0\xDA\xC3\xA5.html\r\n"},
        {"UTF-8", std::string("cont_file:") + kKoreanName + "\r\n"},
        {"UTF-8 with BOM", std::string("\xEF\xBB\xBF" "cont_file:") + kKoreanName + "\r\n"},
    };
    for (const auto& [encoding, contents] : cases) {
        SCOPED_TRACE(encoding);
        book.writeFile("run.txt", contents);
        journal.clear();
        Activate();
        EXPECT_EQ(form->StartDocument(), kKoreanName);
        ASSERT_GE(journal.size(), 2u);
        EXPECT_EQ(journal[journal.size() - 2], std::string("OpenUrl ") + kKoreanUrl);
        EXPECT_EQ(journal.back(), std::string("Edit1 URL : http://127.0.0.1:8093/") + kKoreanName);
        ASSERT_TRUE(RunEventHandler(window, [this] { form->FormClose(); }));
    }
}

// Held open by a program that lets nobody else in: the system's own text, as UTF-8.
TEST_F(StartUp, RunFileHeldByAnotherProgramIsAnInOutErrorWithTheSystemsText) {
    book.writeFile("run.txt", "server_port:9000\r\n");
    book.writeFile("ecatalog5.html", "x");
    const std::string path = book.folder() + "run.txt";
    HANDLE holder = ::CreateFileW(detail::WideFileName(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Activate();
    ::CloseHandle(holder);
    const std::string text = SystemErrorMessage(ERROR_SHARING_VIOLATION);
    EXPECT_THAT(journal, ::testing::ElementsAre("Edit1 ", "Edit2 ver 2.0.3", "StaticText1",
                                                "ErrorBox run.txt 파일을 읽을 수 없습니다.\nCannot read file \"" + path + "\": " + text));
    EXPECT_FALSE(serverPtr->Active());
}

}  // namespace
}  // namespace tarvex
