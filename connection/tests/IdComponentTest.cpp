/*
 * Tests the work brackets, the status texts, the lifetime of the shared socket stack and the
 * anti-freeze hook. The work tests go through a component whose three handlers append to one list,
 * so both the order and the values of the reports can be checked. The stack and the anti-freeze
 * hook are program-wide state, so the tests that use them let their own objects go and check that
 * nothing is left.
 */
#include "connection/IdComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdAntiFreezeBase.h"
#include "stack/IdStack.h"
#include "stack/IdPlatformStack.h"

namespace tarvex {
namespace {

// One handler call as recorded: value holds the announced maximum for "begin", the running total
// for "work", and a plain 0 for "end", whose handler gets no number.
struct Event {
    std::string kind;
    TWorkMode mode;
    std::int64_t value;
};

struct RecordingComponent : TIdComponent {
    RecordingComponent() {
        // The handlers hold this, so the component must stay where it was built for as long as it
        // can raise events.
        OnWorkBegin = [this](TIdComponent&, TWorkMode mode, std::int64_t max) { events.push_back({"begin", mode, max}); };
        OnWork = [this](TIdComponent&, TWorkMode mode, std::int64_t count) { events.push_back({"work", mode, count}); };
        OnWorkEnd = [this](TIdComponent&, TWorkMode mode) { events.push_back({"end", mode, 0}); };
    }
    std::vector<Event> events;
};

// The level runs 1, 2, 1, 0, and events come only on entering and leaving the outermost bracket.
// The inner maximum of 50 is therefore never reported, and the four events are begin, two works
// and end.
TEST(WorkEvents, NestedBracketsReportTheOuterOneOnly) {
    RecordingComponent c;
    c.StartWork(TWorkMode::wmRead, 100);
    c.StartWork(TWorkMode::wmRead, 50);
    c.ReportWork(TWorkMode::wmRead, 10);
    c.ReportWork(TWorkMode::wmRead, 5);
    c.FinishWork(TWorkMode::wmRead);
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmRead).level, 1);
    c.FinishWork(TWorkMode::wmRead);
    ASSERT_EQ(c.events.size(), 4u);
    EXPECT_EQ(c.events[0].kind, "begin");
    EXPECT_EQ(c.events[0].value, 100);
    EXPECT_EQ(c.events[1].value, 10);
    // The running total, not the increment.
    EXPECT_EQ(c.events[2].value, 15);
    EXPECT_EQ(c.events[3].kind, "end");
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmRead).level, 0);
}

TEST(WorkEvents, NoBracketCountsNothingAndDirectionsAreIndependent) {
    RecordingComponent c;
    // A report outside a bracket is dropped, not kept for later: the bracket opened below counts
    // 4, not 14.
    c.ReportWork(TWorkMode::wmWrite, 10);
    EXPECT_TRUE(c.events.empty());
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmWrite).current, 0);

    c.StartWork(TWorkMode::wmWrite, 7);
    // Only the write bracket is open, so these 3 bytes raise no event and leave the read total at
    // 0.
    c.ReportWork(TWorkMode::wmRead, 3);
    c.ReportWork(TWorkMode::wmWrite, 4);
    c.FinishWork(TWorkMode::wmWrite);
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(c.events[1].mode, TWorkMode::wmWrite);
    EXPECT_EQ(c.events[1].value, 4);
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmRead).current, 0);
}

TEST(WorkEvents, OneBracketCountsPastTwoGibibytes) {
    RecordingComponent c;
    const std::int64_t gib = std::int64_t{1} << 30;
    c.StartWork(TWorkMode::wmWrite, 5 * gib);
    // Each step of 2 GiB is already one more than a signed 32-bit count can hold, and the total of
    // 4 GiB would become 0 if cut to 32 bits.
    c.ReportWork(TWorkMode::wmWrite, 2 * gib);
    c.ReportWork(TWorkMode::wmWrite, 2 * gib);
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmWrite).current, 4 * gib);
    EXPECT_EQ(c.WorkInfo(TWorkMode::wmWrite).maximum, 5 * gib);
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(c.events[0].value, 5 * gib);
    EXPECT_EQ(c.events[2].value, 4 * gib);
    // Closed only after the size check, so the three events counted above are begin and two works.
    c.FinishWork(TWorkMode::wmWrite);
}

TEST(StatusEvent, TextsAreFormattedWithTheArgument) {
    TIdComponent c;
    std::vector<std::pair<TIdStatus, std::string>> seen;
    c.ReportStatus(TIdStatus::hsDisconnected);  // nothing assigned: nothing happens
    // Assigned after the first report, so the list must hold six entries, not seven.
    c.OnStatus = [&](TIdComponent&, TIdStatus status, const std::string& text) { seen.emplace_back(status, text); };
    c.ReportStatus(TIdStatus::hsDisconnected);
    c.ReportStatus(TIdStatus::hsDisconnecting);
    c.ReportStatus(TIdStatus::hsStatusText);
    c.ReportStatus(TIdStatus::hsResolving, "example");
    c.ReportStatus(TIdStatus::hsConnecting, "127.0.0.1");
    c.ReportStatus(TIdStatus::hsConnected);
    const std::vector<std::pair<TIdStatus, std::string>> expected = {
        {TIdStatus::hsDisconnected, "Disconnected."},          {TIdStatus::hsDisconnecting, "Disconnecting."},
        {TIdStatus::hsStatusText, ""},                         {TIdStatus::hsResolving, "Resolving hostname example."},
        {TIdStatus::hsConnecting, "Connecting to 127.0.0.1."}, {TIdStatus::hsConnected, "Connected."},
    };
    EXPECT_EQ(seen, expected);
}

TEST(ComponentCount, TheStackLivesExactlyAsLongAsTheComponents) {
    // Both counters are declared before the factory and the components, since the factory and the
    // stack's destructor write to them by reference.
    int created = 0;
    int freed = 0;
    struct CountingStack : TIdPlatformStack {
        explicit CountingStack(int& f) : freedCount(f) {}
        ~CountingStack() override { ++freedCount; }
        int& freedCount;
    };
    // The counts below hold only from zero: with a component already alive the stack would exist
    // and the first one here would not ask the factory for it.
    ASSERT_EQ(ComponentInstanceCount(), 0);
    SetSocketStackClass([&]() -> std::unique_ptr<TIdStack> {
        ++created;
        return std::make_unique<CountingStack>(freed);
    });
    {
        auto first = std::make_unique<TIdComponent>();
        auto second = std::make_unique<TIdComponent>();
        EXPECT_EQ(ComponentInstanceCount(), 2);
        // The count falls from 2 to 1, which must leave the stack in place.
        first.reset();
        EXPECT_NE(SocketStack(), nullptr);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(SocketStack(), nullptr);
    {
        // The count had reached 0, so this component needs a new stack; the freed one is not
        // brought back.
        const TIdComponent again;
        EXPECT_EQ(created, 2);
    }
    EXPECT_EQ(freed, 2);
    // The factory refers to this test's locals and must not stay set once they are gone.
    SetSocketStackClass(nullptr);
}

TEST(AntiFreeze, WithoutAnInstanceNothingActsOnAnyThread) {
    EXPECT_EQ(ActiveAntiFreeze(), nullptr);
    EXPECT_FALSE(AntiFreezeApplies());
    AntiFreezeStep(true, true);
    // Starts as true so that the false checked below can only have come from the thread; the join
    // makes the plain bool readable here.
    bool appliesElsewhere = true;
    std::thread([&] { appliesElsewhere = AntiFreezeApplies(); }).join();
    EXPECT_FALSE(appliesElsewhere);
}

TEST(AntiFreeze, ActsOnlyOnTheMainThreadWhenActive) {
    struct Hook : TIdAntiFreezeBase {
        void KeepResponsive() override { ++calls; }
        int calls = 0;
    };
    {
        // Building the hook makes it the active instance and destroying it clears that again, as
        // the check after the block shows.
        Hook hook;
        EXPECT_EQ(ActiveAntiFreeze(), &hook);
        EXPECT_EQ(hook.IdleTimeOut(), 250);
        // The test runs on the program's main thread.
        AntiFreezeStep(true, false);
        AntiFreezeStep(false, false);  // busy, and only idle waits act
        // The second argument lets a busy step act too, so with the idle step above the count is
        // 2.
        AntiFreezeStep(false, true);
        EXPECT_EQ(hook.calls, 2);
        std::thread([] { AntiFreezeStep(true, true); }).join();
        EXPECT_EQ(hook.calls, 2);
        // An inactive hook stays registered but is no longer called, even on the main thread with
        // both arguments set.
        hook.SetActive(false);
        AntiFreezeStep(true, true);
        EXPECT_EQ(hook.calls, 2);
    }
    EXPECT_EQ(ActiveAntiFreeze(), nullptr);
}

}  // namespace
}  // namespace tarvex
