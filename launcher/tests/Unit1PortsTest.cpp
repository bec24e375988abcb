#include "launcher/Unit1.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/tests/Fakes.h"
#include "launcher/tests/StartUpFixture.h"

// The start-up where the port is held: the next free one, or the running book of a
// second start.

namespace tarvex {
namespace {

using ::testing::ElementsAre;
using testing::Instructions;
using testing::kStarting;
using testing::StartUp;

// The probe's calls (made at once, from several threads), and whether the book answers
// at a port.
struct ProbeCalls {
    std::mutex lock;
    std::vector<int> ports;  // in the order asked
    std::string target;
    std::string entityTag;
    int bookPort = 0;

    std::vector<int> sortedPorts() {
        const std::lock_guard guard(lock);
        std::vector<int> sorted = ports;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

void useProbe(TForm1& form, ProbeCalls& calls) {
    form.SetRunningBookProbe([&calls](int port, const std::string& target, const std::string& entityTag) {
        const std::lock_guard guard(calls.lock);
        calls.ports.push_back(port);
        calls.target = target;
        calls.entityTag = entityTag;
        return port == calls.bookPort;
    });
}

TEST_F(StartUp, PortHeldByAnotherProgramGivesTheNextFreeOne) {
    book.writeFile("ecatalog5.html", "x");
    book.writeFile("run.txt", "server_port:9000");
    serverPtr->heldPorts = {9000, 9001};
    ProbeCalls probe;
    useProbe(*form, probe);
    Activate();
    EXPECT_THAT(journal, ElementsAre("DefaultPort 9000", "KeepAlive True", kStarting, "Binding 127.0.0.1:9000",
                                     "Active True", "Binding 127.0.0.1:9001", "Active True", "Binding 127.0.0.1:9002",
                                     "Active True", "Edit2 ver 2.0.3", "StaticText1", "OpenUrl http://127.0.0.1:9002/ecatalog5.html",
                                     "Edit1 URL : http://127.0.0.1:9002/ecatalog5.html"));
    EXPECT_EQ(window.staticText1Caption, Instructions("9002"));
    EXPECT_EQ(form->ServerPort(), 9002);
    // Each held port was asked once whether it serves this book: the start document's tag.
    EXPECT_THAT(probe.sortedPorts(), ElementsAre(9000, 9001));
    EXPECT_EQ(probe.target, "/ecatalog5.html");
    EXPECT_TRUE(probe.entityTag.starts_with("\"1-") && probe.entityTag.ends_with("\"")) << probe.entityTag;
}

TEST_F(StartUp, SecondStartOfTheBookHandsTheBrowserTheRunningOneAndEnds) {
    book.writeFile("Book Start.html", "x");
    book.writeFile("run.txt", "server_port:9000\ncont_file:Book Start.html");
    serverPtr->heldPorts = {9000, 9001};
    ProbeCalls probe;
    probe.bookPort = 9001;  // it had itself found 9000 held
    useProbe(*form, probe);
    Activate();
    const std::string url = "http://127.0.0.1:9001/Book%20Start.html";
    // The free port found meanwhile is let go again.
    EXPECT_THAT(journal, ElementsAre("DefaultPort 9000", "KeepAlive True", kStarting, "Binding 127.0.0.1:9000",
                                     "Active True", "Binding 127.0.0.1:9001", "Active True", "Binding 127.0.0.1:9002",
                                     "Active True", "Active False", "AlreadyOpen " + url, "OpenUrl " + url, "Terminate"));
    EXPECT_EQ(probe.target, "/Book%20Start.html");
    EXPECT_FALSE(serverPtr->Active());
}

TEST_F(StartUp, EveryPortOfTheRangeHeldIsNamedInTheBoxAndTheWindow) {
    const std::string held =
        "Could not bind socket. Address and port are already in use.";
    const struct {
        int first;
        int last;
    } cases[] = {{8093, 8103}, {65530, 65535}};
    for (const auto& range : cases) {
        SCOPED_TRACE(range.first);
        book.writeFile("ecatalog5.html", "x");
        book.writeFile("run.txt", "server_port:" + std::to_string(range.first));
        for (int port = range.first; port <= range.last; ++port) {
            serverPtr->heldPorts.insert(port);
        }
        ProbeCalls probe;
        useProbe(*form, probe);
        journal.clear();
        Activate();
        const std::string message = PortsHeldMessage(range.first, range.last, held);
        EXPECT_EQ(journal.back(), "ErrorBox " + message);
        EXPECT_NE(message.find(std::to_string(range.first) + "번부터 " + std::to_string(range.last) + "번까지"),
                  std::string::npos);
        EXPECT_TRUE(message.ends_with("\n" + held));
        EXPECT_EQ(probe.sortedPorts().size(), static_cast<std::size_t>(range.last - range.first + 1));
        EXPECT_TRUE(form->StartUpFailed());
        // The window says the same, lines apart, in place of "StaticText1", "http://" and "Edit2".
        EXPECT_THAT(journal, ::testing::Contains("Edit1 "));
        EXPECT_THAT(journal, ::testing::Contains("Edit2 ver 2.0.3"));
        EXPECT_EQ(window.staticText1Caption.find('\n'), std::string::npos);
        EXPECT_NE(window.staticText1Caption.find(held), std::string::npos);
        EXPECT_FALSE(serverPtr->Active());
    }
}

// A holder that never answers costs one probe's time, however many ports it holds: every
// probe here waits until all have begun, which asked one after the other they never do.
TEST_F(StartUp, HeldPortsAreAskedAllAtOnce) {
    book.writeFile("ecatalog5.html", "x");
    for (int port = 8093; port <= 8103; ++port) {
        serverPtr->heldPorts.insert(port);
    }
    std::mutex lock;
    std::condition_variable allBegun;
    int begun = 0;
    int sawAll = 0;
    form->SetRunningBookProbe([&](int /*port*/, const std::string&, const std::string&) {
        std::unique_lock guard(lock);
        ++begun;
        allBegun.notify_all();
        if (allBegun.wait_for(guard, std::chrono::seconds(10), [&] { return begun == 11; })) {
            ++sawAll;
        }
        return false;
    });
    Activate();
    EXPECT_EQ(sawAll, 11);
    EXPECT_EQ(journal.back(), "ErrorBox " + PortsHeldMessage(8093, 8103,
                                                             "Could not bind socket. Address and port are already in use."));
}

}  // namespace
}  // namespace tarvex
