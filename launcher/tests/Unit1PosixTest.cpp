// Start-up cases that need POSIX: a run.txt no one can open, and names kept as bytes.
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

// A name in the ANSI code page of a Korean Windows ("전자책" in CP949) stays bytes here,
// as the file system takes them; the browser gets the same bytes percent-encoded.
TEST_F(StartUp, RunFileNamesThatAreNoUtf8StayBytes) {
    const std::string name = "\xC0\xFC\xC0\xDA\xC3\xA5.html";
    book.writeFile(name, "x");
    book.writeFile("run.txt", "\xEF\xBB\xBF" "cont_file:" + name + "\r\n");
    Activate();
    EXPECT_EQ(form->StartDocument(), name);
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[journal.size() - 2], "OpenUrl http://127.0.0.1:8093/%C0%FC%C0%DA%C3%A5.html");
    EXPECT_EQ(journal.back(), "Edit1 URL : http://127.0.0.1:8093/" + name);
}

}  // namespace
}  // namespace tarvex
