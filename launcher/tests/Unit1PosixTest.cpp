// Start-up cases that need POSIX: a run.txt no one can open, and names with a colon.
#include "launcher/Unit1.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errors/IdException.h"
#include "launcher/tests/StartUpFixture.h"

namespace tarvex {
namespace {

using testing::FakeServer;
using testing::FakeWindow;
using testing::Journal;
using testing::StartUp;

TEST_F(StartUp, UnreadableRunFileIsAnInOutErrorAndNothingStarts) {
    // A socket in the folder exists as a file but cannot be opened, even by root.
    const std::string path = book.folder() + "run.txt";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    book.writeFile("ecatalog5.html", "x");

    bool inOutError = false;
    try {
        form->FormActivate();
    } catch (const EInOutError& e) {
        inOutError = true;
        // In Korean what failed, then the system's own text.
        EXPECT_THAT(e.Message(), ::testing::StartsWith("run.txt 파일을 읽을 수 없습니다.\nCannot read file \"" + path + "\""));
    }
    close(fd);
    EXPECT_TRUE(inOutError);
    EXPECT_THAT(journal, ::testing::ElementsAre("Edit1 ", "Edit2 ver 2.0.3", "StaticText1"));
    EXPECT_FALSE(serverPtr->Active());
}

// A start document written with ":" is found and opened as written, also when the
// start-up looks for it by a wildcard-free name in another letter case.
TEST(StartUpNames, StartDocumentsWithAColonAreOpened) {
    struct Row {
        const char* file;
        const char* written;
        const char* url;
    };
    const Row rows[] = {{"chapter:1.html", "chapter:1.html", "http://127.0.0.1:8093/chapter:1.html"},
                        {"File:Map.html", "file:map.html", "http://127.0.0.1:8093/file:map.html"},
                        {"C:x.html", "C:x.html", "http://127.0.0.1:8093/C:x.html"}};
    for (const Row& row : rows) {
        TempFolder folder;
        folder.writeFile(row.file, "x");
        folder.writeFile("run.txt", std::string("cont_file:") + row.written + "\n");
        Journal rowJournal;
        FakeWindow rowWindow{rowJournal};
        TForm1 rowForm(rowWindow, std::make_unique<FakeServer>(rowJournal), folder.folder() + "autorun");
        RunEventHandler(rowWindow, [&rowForm] { rowForm.FormActivate(); });
        EXPECT_THAT(rowJournal, ::testing::Contains(std::string("OpenUrl ") + row.url)) << row.file;
        EXPECT_THAT(rowJournal, ::testing::Not(::testing::Contains(::testing::StartsWith("MessageBox")))) << row.file;
    }
}

}  // namespace
}  // namespace tarvex
