#include "book/DocumentNames.h"
#include "launcher/Platform.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/TempFolder.h"

namespace tarvex {
namespace {


TEST(PlatformTest, ExecutableFileNameIsTheRunningProgram) {
    const std::string name = ExecutableFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.front(), '/');
    EXPECT_TRUE(std::filesystem::equivalent(name, "/proc/self/exe"));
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
    const char* previous = std::getenv("BROWSER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("BROWSER", script.c_str(), 1);
    const std::string url = "http://127.0.0.1:1/a b;$(touch x)&`id`.html";
    OpenUrlWithDesktop(url);
    if (previous != nullptr) {
        setenv("BROWSER", saved.c_str(), 1);
    } else {
        unsetenv("BROWSER");
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(record);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, url);
    EXPECT_FALSE(std::filesystem::exists(folder.folder() + "x"));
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
    const char* previous = std::getenv("BROWSER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("BROWSER", script.c_str(), 1);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    OpenUrlWithDesktop("http://127.0.0.1:1/ecatalog5.html");
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (previous != nullptr) {
        setenv("BROWSER", saved.c_str(), 1);
    } else {
        unsetenv("BROWSER");
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");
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
