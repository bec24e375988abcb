#include "book/DocumentNames.h"
#include "launcher/Platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

// BROWSER as a test sets it, and as it was once the test ends.
class BrowserSetting {
public:
    BrowserSetting() {
        if (const char* value = std::getenv("BROWSER")) saved_ = value;
    }
    ~BrowserSetting() {
        if (saved_) {
            setenv("BROWSER", saved_->c_str(), 1);
        } else {
            unsetenv("BROWSER");
        }
    }
    BrowserSetting(const BrowserSetting&) = delete;
    BrowserSetting& operator=(const BrowserSetting&) = delete;
    void Set(const std::string& value) const { setenv("BROWSER", value.c_str(), 1); }

private:
    std::optional<std::string> saved_;
};

// A browser script moves its record into place whole: waits (a while at most) until it is there.
void waitForRecord(const std::string& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(PlatformTest, ExecutableFileNameIsTheRunningProgram) {
    const std::string name = ExecutableFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.front(), '/');
    EXPECT_TRUE(std::filesystem::equivalent(name, "/proc/self/exe"));
    // The folder part keeps its final slash, so folder plus file name gives the full name again. A
    // name without a slash has an empty folder part.
    EXPECT_EQ(ExtractFilePath(name) + std::filesystem::path(name).filename().string(), name);
    EXPECT_EQ(ExtractFilePath("/book/autorun"), "/book/");
    EXPECT_EQ(ExtractFilePath("autorun"), "");
}

// The URL reaches the BROWSER command as its one argument, untouched by any shell.
TEST(PlatformTest, BrowserCommandGetsTheUrlAsItsOnlyArgument) {
    TempFolder folder;
    const std::string record = folder.folder() + "argv.txt";
    const std::string script = folder.writeFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" +
                                                                  record + ".part\"\nmv \"" + record + ".part\" \"" +
                                                                  record + "\"\n")
                                   .string();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const BrowserSetting browser;
    browser.Set(script);
    const std::string url = "http://127.0.0.1:1/a b;$(touch x)&`id`.html";
    EXPECT_TRUE(OpenUrlWithDesktop(url));

    waitForRecord(record);
    std::ifstream in(record);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, url);
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + "x"));
}

// A BROWSER list is tried in order: a command that is missing, cannot be executed or
// fails at once gives way to the next; the one that takes the URL ends the search.
TEST(PlatformTest, BrowserListIsTriedUntilOneTakesTheUrl) {
    TempFolder folder;
    const std::string record = folder.folder() + "argv.txt";
    const auto writeScript = [&folder](const std::string& name, const std::string& body) {
        const std::string path = folder.writeFile(name, "#!/bin/sh\n" + body).string();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    const std::string recorder = writeScript("record.sh", "printf '%s\\n' \"$@\" >> \"" + record + "\"\n");
    const std::string failing = writeScript("failing.sh", "echo failed >> \"" + record + "\"\nexit 3\n");
    const std::string lasting = writeScript("lasting.sh", "sleep 2\nexit 5\n");
    const std::string notExecutable = folder.writeFile("plain.txt", "x").string();
    const BrowserSetting browser;
    const std::string url = "http://127.0.0.1:1/ecatalog5.html";
    struct Row {
        std::string browser;
        bool started;
        std::string recorded;
    };
    const Row rows[] = {
        {"/no/such/browser:" + notExecutable + ":" + failing + ":" + recorder + " --new-window %s:" + recorder, true,
         "failed\n--new-window\n" + url + "\n"},
        {recorder + " 'a b'", true, "a b\n" + url + "\n"},
        {lasting + ":" + recorder, true, ""},  // still running when watched: it has the URL
        {"/no/such/browser:" + failing, false, "failed\n"},
        {"no-such-browser-on-path", false, ""},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(record);
        browser.Set(row.browser);
        EXPECT_EQ(OpenUrlWithDesktop(url), row.started) << row.browser;
        // A browser that took the URL may still be writing.
        std::string recorded;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::ifstream in(record);
            std::ostringstream text;
            if (in) text << in.rdbuf();
            recorded = text.str();
        } while (recorded != row.recorded && std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(std::chrono::milliseconds(20)), true));
        EXPECT_EQ(recorded, row.recorded) << row.browser;
    }
}

// The program blocks its stop signals for its own waits; the browser it starts blocks
// none, so SIGTERM ends it. The browser here is bash, which keeps the mask it is given,
// reading its own status with builtins (a command it starts would see bash's mask of
// the moment, which holds SIGCHLD).
TEST(PlatformTest, TheBrowserStartsWithNoSignalBlocked) {
    TempFolder folder;
    const std::string record = folder.folder() + "status.txt";
    const std::string script =
        folder
            .writeFile("browser.sh", "#!/bin/bash\nwhile read -r line; do [[ $line == SigBlk* ]] && echo \"$line\" > \"" +
                                         record + ".part\"; done < /proc/self/status\nmv \"" + record + ".part\" \"" +
                                         record + "\"\n")
            .string();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const BrowserSetting browser;
    browser.Set(script);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    (void)OpenUrlWithDesktop("http://127.0.0.1:1/ecatalog5.html");
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    waitForRecord(record);
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");
}

// Neither the browser nor the child that watches it holds the program's descriptors (the
// server's listening socket among them): the watcher outlives a program closed at once by
// its watch, the browser by hours. The browser lists its own and its watcher's.
TEST(PlatformTest, NeitherTheBrowserNorItsWatcherKeepsTheProgramsDescriptors) {
    TempFolder folder;
    const std::string record = folder.folder() + "fds.txt";
    const std::string script =
        folder
            .writeFile("browser.sh", "#!/bin/sh\nls /proc/$$/fd /proc/$PPID/fd > \"" + record + ".part\"\nmv \"" + record +
                                         ".part\" \"" + record + "\"\n")
            .string();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Two descriptors at numbers the shell leaves alone: one that an exec keeps, and one it
    // closes, as the listening socket (which the watcher, never calling exec, kept).
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int plain = dup2(opened, 200);
    const int closedOnExec = dup3(opened, 201, O_CLOEXEC);
    close(opened);
    ASSERT_EQ(plain, 200);
    ASSERT_EQ(closedOnExec, 201);
    const BrowserSetting browser;
    browser.Set(script);
    EXPECT_TRUE(OpenUrlWithDesktop("http://127.0.0.1:1/ecatalog5.html"));
    close(plain);
    close(closedOnExec);

    waitForRecord(record);
    std::ifstream in(record);
    std::stringstream listed;
    listed << in.rdbuf();
    ASSERT_THAT(listed.str(), ::testing::HasSubstr("/fd:"));
    EXPECT_THAT(listed.str(), ::testing::Not(::testing::ContainsRegex("(^|\n)20[01](\n|$)"))) << listed.str();
}

// Whether a browser was started: a program that is missing, cannot be run or fails at
// once did not start one; one that succeeds or goes on running did.
TEST(PlatformTest, TellsWhetherABrowserWasStarted) {
    TempFolder folder;
    const std::string notRunnable = folder.writeFile("browser.txt", "not a program").string();
    const std::string running = folder.writeFile("running.sh", "#!/bin/sh\nsleep 2\n").string();
    std::filesystem::permissions(running, std::filesystem::perms::owner_all);
    const BrowserSetting browser;
    const struct {
        std::string browser;
        bool started;
    } cases[] = {
        {"/bin/true", true},
        {running, true},
        {"/bin/false", false},
        {folder.folder() + "no such browser", false},
        {"no-such-browser-on-the-path", false},
        {notRunnable, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.browser);
        browser.Set(row.browser);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenUrlWithDesktop("http://127.0.0.1:1/ecatalog5.html"), row.started);
        // Never waits for a browser that keeps running.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    }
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
