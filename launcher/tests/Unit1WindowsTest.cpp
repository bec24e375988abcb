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
