/*
 * Runs the whole console program, from start-up to closing, over a temporary book folder and a
 * fake server, and compares exactly what reaches the output and error streams. The fixture joins
 * the real window and form to the fake server, and Run passes a wait that returns at once instead
 * of lasting until the user stops the program. Tests write the book's files or set a failure
 * first, then call Run, then look at the status, the streams and the server's state.
 */
#include "launcher/ConsoleWindow.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "errors/IdException.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

using testing::FakeServer;
using testing::Journal;

// A file standing in for the terminal's output or error stream, read back whole.
class CapturedStream {
public:
    explicit CapturedStream(const TempFolder& folder, const char* name)
        : file_(std::fopen((folder.path() / name).string().c_str(), "w+b")) {}
    // The object owns the open file, so copying is deleted: two copies would close it twice.
    ~CapturedStream() { std::fclose(file_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* get() const { return file_; }
    // Flushes what is still buffered, then reads from the start to the end. The position is left
    // at the end, so a test may call this again and get the whole text each time.
    std::string str() const {
        std::string text;
        std::fflush(file_);
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    std::FILE* file_;
};

// The terminal as window over a book folder and the stand-in server.
class ConsoleProgram : public ::testing::Test {
protected:
    ConsoleProgram() {
        auto server = std::make_unique<FakeServer>(journal);
        // The form takes the server over, so this plain pointer is kept to inspect it; it stays
        // usable as long as the form lives.
        serverPtr = server.get();
        form = std::make_unique<TForm1>(window, std::move(server), book.folder() + "autorun");
    }

    int Run() {
        // The callback runs while the program would be serving. It notes whether the server is
        // active at that moment, because after a normal run the server is already stopped when Run
        // returns.
        return RunConsoleProgram(window, *form, [this] {
            waited = true;
            activeWhileWaiting = serverPtr->Active();
        });
    }

    // Order matters from here on: members are destroyed in reverse, so the form goes before the
    // window and journal it uses, and the streams are closed before their folder is removed.
    TempFolder book;
    TempFolder streams;
    Journal journal;
    CapturedStream out{streams, "out"};
    CapturedStream err{streams, "err"};
    std::string openedUrl;
    bool browserStarts = true;
    // The lambda reads browserStarts when it is called, so a test can still change it after the
    // window was built.
    ConsoleWindow window{out.get(), err.get(), [this](const std::string& url) {
                             openedUrl = url;
                             return browserStarts;
                         }};
    FakeServer* serverPtr = nullptr;
    std::unique_ptr<TForm1> form;
    bool waited = false;
    bool activeWhileWaiting = false;
};

TEST_F(ConsoleProgram, PrintsTheWindowThenServesUntilClosed) {
    book.writeFile("ecatalog5.html", "x");
    // "$" marks a hexadecimal number: 2328 is 2*4096 + 3*256 + 2*16 + 8 = 9000, the port in the
    // texts below. The file is written after the form was built, so the setting is read during
    // Run.
    book.writeFile("run.txt", "server_port:$2328");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(out.str(),
              "Tarvex autorun\n"
              "URL : http://127.0.0.1:9000/ecatalog5.html\n"
              "찾기 : http://127.0.0.1:9000/:search?q=\n"
              "\n"
              "- 프로그램 시작시 기본적으로 9000 포트를 이용하여 웹서버가 실행됩니다.\n"
              "- 방화벽 경고가 발생하면 허용하셔야 합니다.\n"
              "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.\n"
              "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.\n"
              "\n"
              "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.\n"
              "  제3자에게 배포/판매할 수 없습니다.\n"
              "* 자세한 내용은 www.tarvex.example 홈페이지를 통해 문의하여주시기 바랍니다.\n"
              "ver 2.0.3\n"
              "이북을 다 읽으셨으면 Ctrl+C를 눌러 이 프로그램을 끝내십시오. (Press Ctrl+C to stop.)\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(openedUrl, "http://127.0.0.1:9000/ecatalog5.html");
    EXPECT_TRUE(waited);
    EXPECT_TRUE(activeWhileWaiting);
    EXPECT_FALSE(serverPtr->Active());
}

TEST_F(ConsoleProgram, BoxesGoToStandardErrorWithStatusOne) {
    // No start document: the message, and the server is still up for the caller to stop.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(err.str(), "표시할 문서가 없습니다.\n시작 문서를 찾을 수 없습니다: ecatalog5.html\n(프로그램 폴더: " +
                             book.folder() + ")\n");
    // Just the title is printed: the addresses and instructions belong to a start that succeeded.
    EXPECT_EQ(out.str(), "Tarvex autorun\n");
    EXPECT_FALSE(waited);
    EXPECT_TRUE(window.Terminated());
}

TEST_F(ConsoleProgram, StartUpErrorEndsWithStatusOne) {
    book.writeFile("ecatalog5.html", "x");
    // A port that is not a number stops the start-up; it does not fall back to the default.
    book.writeFile("run.txt", "server_port:port");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(err.str(),
              "run.txt의 1번째 줄 \"server_port:port\"의 포트 번호가 올바르지 않습니다. server_port에는 1부터 65535까지의 "
              "숫자를 적으십시오.\n'port' is not a valid integer value\n");
    EXPECT_FALSE(waited);
    EXPECT_FALSE(serverPtr->Active());
}

// No browser: the terminal says where to go, and the book is served all the same.
TEST_F(ConsoleProgram, ABrowserThatCannotStartIsToldWithTheUrlAndTheBookServed) {
    book.writeFile("ecatalog5.html", "x");
    browserStarts = false;
    EXPECT_EQ(Run(), 0);
    // Without a run.txt the port is 8093.
    EXPECT_EQ(err.str(), BrowserNotStartedMessage("http://127.0.0.1:8093/ecatalog5.html") + "\n");
    // Pins part of the wording itself, since the line above compares with the program's own
    // function.
    EXPECT_NE(err.str().find("브라우저를 실행할 수 없습니다."), std::string::npos);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(activeWhileWaiting);
}

TEST_F(ConsoleProgram, DeactivationTimeoutEndsWithStatusOneAndTheServerActive) {
    book.writeFile("ecatalog5.html", "x");
    // The fake server throws this once and stays active. A second attempt would succeed, so Active
    // still being true below shows that Run does not try again.
    serverPtr->deactivateFailure = std::make_exception_ptr(EIdTerminateThreadTimeout("Terminate Thread Timeout"));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(err.str(), "Terminate Thread Timeout\n");
    EXPECT_TRUE(serverPtr->Active());
}

}  // namespace
}  // namespace tarvex
