// The work brackets of the connection's operations on their error paths: whatever
// fails in the middle, begin and end fire equally often, the level is back to 0 and
// the next operation opens a fresh bracket.

#include "connection/IdTCPConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/IdException.h"
#include "test_support/ScriptedIOHandler.h"
#include "text/StringList.h"

namespace tarvex {
namespace {

// A connection over a scripted handler that counts the work events of each direction.
struct Counted {
    Counted() {
        auto handler = std::make_unique<ScriptedIOHandler>();
        io = handler.get();
        connection.SetIOHandler(std::move(handler));
        connection.OnWorkBegin = [this](TIdComponent&, TWorkMode mode, std::int64_t max) {
            ++begins[index(mode)];
            lastMax = max;
        };
        connection.OnWorkEnd = [this](TIdComponent&, TWorkMode mode) { ++ends[index(mode)]; };
    }
    static int index(TWorkMode mode) { return mode == TWorkMode::wmRead ? 0 : 1; }

    TIdTCPConnection connection;
    ScriptedIOHandler* io = nullptr;
    int begins[2] = {0, 0};
    int ends[2] = {0, 0};
    std::int64_t lastMax = -1;
};

// What is left behind after a failed operation of the given direction.
void expectClosedBracket(Counted& c, TWorkMode mode, const char* name) {
    const int i = Counted::index(mode);
    EXPECT_EQ(c.begins[i], c.ends[i]) << name;
    EXPECT_EQ(c.connection.WorkInfo(mode).level, 0) << name;
    // The next operation's bracket is a fresh one: its begin fires with its own size.
    const int before = c.begins[i];
    c.connection.StartWork(mode, 7);
    EXPECT_EQ(c.begins[i], before + 1) << name;
    EXPECT_EQ(c.lastMax, 7) << name;
    EXPECT_EQ(c.connection.WorkInfo(mode).current, 0) << name;
    c.connection.FinishWork(mode);
}

TEST(WorkBrackets, AFailureInTheMiddleLeavesEveryBracketClosed) {
    struct Row {
        const char* name;
        TWorkMode mode;
        std::function<void(Counted&)> script;
        std::function<void(TIdTCPConnection&)> operation;
    };
    const Row rows[] = {
        {"stream shorter than its count", TWorkMode::wmWrite, [](Counted&) {},
         [](TIdTCPConnection& c) {
             TStringStream stream(std::string(100, 's'));
             c.WriteFromStream(stream, true, false, 150);
         }},
        {"send reset after the first chunk", TWorkMode::wmWrite,
         [](Counted& c) { c.io->scriptSendResults({16, -1}, 10054); },
         [](TIdTCPConnection& c) {
             TStringStream stream(std::string(100, 's'));
             c.WriteFromStream(stream);
         }},
        {"send failing with the connection kept", TWorkMode::wmWrite,
         [](Counted& c) { c.io->scriptSendResults({-1}, 10055); },
         [](TIdTCPConnection& c) {
             TStringStream stream(std::string(100, 's'));
             c.WriteFromStream(stream);
         }},
        {"peer gone before the first send", TWorkMode::wmWrite, [](Counted& c) { c.io->scriptSendResults({0}); },
         [](TIdTCPConnection& c) {
             TStringStream stream(std::string(100, 's'));
             c.WriteFromStream(stream);
         }},
        {"header and body with the send reset", TWorkMode::wmWrite,
         [](Counted& c) { c.io->scriptSendResults({-1}, 10053); },
         [](TIdTCPConnection& c) { c.WriteHeadedBody("head\r\n\r\nbody", 8); }},
        {"close before the count", TWorkMode::wmRead, [](Counted& c) { c.io->data("abc").close(); },
         [](TIdTCPConnection& c) {
             TStringStream stream;
             c.ReadIntoStream(stream, 10);
         }},
        {"receive failing in a counted read", TWorkMode::wmRead, [](Counted& c) { c.io->data("abc").fail(10054); },
         [](TIdTCPConnection& c) {
             TStringStream stream;
             c.ReadIntoStream(stream, 10);
         }},
        {"read until closed over its limit", TWorkMode::wmRead,
         [](Counted& c) { c.io->data(std::string(600, 'a')).data(std::string(600, 'b')); },
         [](TIdTCPConnection& c) {
             TStringStream stream;
             c.ReadIntoStream(stream, -1, true, 1000);
         }},
        {"header lines over their limit", TWorkMode::wmRead,
         [](Counted& c) { c.io->data("A: 1\r\nB: 2\r\n\r\n"); },
         [](TIdTCPConnection& c) {
             TStringList lines;
             c.CaptureLines(&lines, {}, true, 8);
         }},
        {"close after the first header line", TWorkMode::wmRead,
         [](Counted& c) { c.io->data("A: 1\r\n").close(); },
         [](TIdTCPConnection& c) { c.CaptureLines(nullptr); }},
        {"receive failing in a read until closed", TWorkMode::wmRead,
         [](Counted& c) { c.io->data("abc").fail(10060); },
         [](TIdTCPConnection& c) { static_cast<void>(c.ReadUntilClosed()); }},
    };
    for (const Row& row : rows) {
        Counted c;
        row.script(c);
        EXPECT_THROW(row.operation(c.connection), Exception) << row.name;
        EXPECT_GE(c.begins[Counted::index(row.mode)], 1) << row.name;
        expectClosedBracket(c, row.mode, row.name);
    }
}

// A handler of the begin or end event that raises leaves no bracket open either.
TEST(WorkBrackets, AWorkEventThatRaisesLeavesTheLevelEven) {
    for (const bool atBegin : {true, false}) {
        const char* name = atBegin ? "begin raises" : "end raises";
        Counted c;
        bool raised = false;
        const auto raiseOnce = [&raised] {
            if (!raised) {
                raised = true;
                throw std::runtime_error("handler");
            }
        };
        if (atBegin) {
            c.connection.OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t) { raiseOnce(); };
        } else {
            c.connection.OnWorkEnd = [&](TIdComponent&, TWorkMode) { raiseOnce(); };
        }
        TStringStream stream(std::string(10, 'x'));
        if (atBegin) {
            EXPECT_THROW(c.connection.WriteFromStream(stream), std::runtime_error) << name;
        } else {
            // The bracket's guard swallows an end event's error: the write itself succeeded.
            c.connection.WriteFromStream(stream);
        }
        EXPECT_TRUE(raised) << name;
        EXPECT_EQ(c.connection.WorkInfo(TWorkMode::wmWrite).level, 0) << name;
        std::int64_t announced = -1;
        c.connection.OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t max) { announced = max; };
        TStringStream next(std::string(20, 'y'));
        c.connection.WriteFromStream(next);
        EXPECT_EQ(announced, 20) << name;
        EXPECT_EQ(c.connection.WorkInfo(TWorkMode::wmWrite).level, 0) << name;
    }
}

// A header block and a body sent together count as the body alone, as when the body
// follows the header block through WriteFromStream; a write buffer open around it
// keeps the bytes, which are then not counted when they leave.
TEST(WorkBrackets, AHeaderSentWithItsBodyIsNotCountedAsBodyWork) {
    const std::string block = std::string(90, 'h') + std::string(1200, 'b');
    for (const std::int32_t limit : {0, 50, 1000}) {
        Counted c;
        c.io->setSendLimit(limit);
        std::vector<std::int64_t> progress;
        c.connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { progress.push_back(count); };
        c.connection.WriteHeadedBody(block, 90);
        EXPECT_EQ(c.lastMax, 1200) << limit;
        ASSERT_FALSE(progress.empty()) << limit;
        EXPECT_EQ(progress.back(), 1200) << limit;
        EXPECT_EQ(c.io->sent(), block) << limit;
        expectClosedBracket(c, TWorkMode::wmWrite, "headed body");
    }
    Counted c;
    int reports = 0;
    c.connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t) { ++reports; };
    c.connection.BeginBufferedWrite(-1);
    c.connection.WriteHeadedBody(block, 90);
    c.connection.EndBufferedWrite();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(c.io->sends.size(), 1u);
}

}  // namespace
}  // namespace tarvex
