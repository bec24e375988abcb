/*
 * Follows a TIdThread through its life: created stopped, started, ended or parked by a stop, ended
 * by an error, freeing itself, or not created at all. ProbeThread counts the steps it overrides
 * and can throw in a chosen one, so the counters tell which steps ran and how often. The tests
 * poll these atomics from outside while the body runs on its own thread. The last test works on
 * detail::OsThread directly and checks the hook that is called when running threads become few.
 */
#include "server/IdThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support/WaitUntil.h"
#include "errors/IdException.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
// Deadlines generous for loaded machines and sanitizer builds.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    return waitUntil(predicate, deadline);
}

enum class FailIn { nowhere, beforeThread, beforeCycle, runOnce, afterCycle };

// Counts every step of the cycle; fails in the chosen one.
class ProbeThread final : public TIdThread {
public:
    explicit ProbeThread(FailIn failIn = FailIn::nowhere, std::atomic<bool>* destroyed = nullptr)
        : failIn_(failIn), destroyed_(destroyed) {}
    ~ProbeThread() override {
        // Has to be the first statement: the body calls this class's overrides and counters, which
        // must not go while it runs. The flag below thus also means that the body has ended.
        endBodyBeforeDestruction();
        if (destroyed_ != nullptr) {
            destroyed_->store(true);
        }
    }

    std::atomic<int> beforeThread{0};
    std::atomic<int> beforeCycle{0};
    std::atomic<int> runs{0};
    std::atomic<int> afterCycle{0};
    std::atomic<int> finishCycle{0};
    std::atomic<int> afterThread{0};
    std::atomic<int> reportedStops{0};
    // Run on the thread just before it parks; set before StartThread.
    std::function<void()> onPark;

protected:
    void BeforeThread() override {
        // Each step counts before it may throw, so a failing step still shows as entered. The
        // numbers expected in the error test depend on this.
        ++beforeThread;
        failWhen(FailIn::beforeThread);
    }
    void BeforeCycle() override {
        ++beforeCycle;
        failWhen(FailIn::beforeCycle);
    }
    void RunOnce() override {
        ++runs;
        failWhen(FailIn::runOnce);
        std::this_thread::sleep_for(1ms);  // pacing only: keeps the loop off the CPU
    }
    void AfterCycle() override {
        ++afterCycle;
        failWhen(FailIn::afterCycle);
    }
    void FinishCycle() override {
        ++finishCycle;
        TIdThread::FinishCycle();
    }
    void AfterThread() override { ++afterThread; }
    // Called on the thread itself after it has decided to park and before it does, which lets a
    // test act in exactly that gap.
    void beforePark() override {
        if (onPark) {
            onPark();
        }
    }
    void ReportStopped() override {
        ++reportedStops;
        TIdThread::ReportStopped();
    }

private:
    void failWhen(FailIn step) const {
        if (failIn_ == step) {
            throw EIdSocketError(10054, "step failed");
        }
    }

    FailIn failIn_;
    std::atomic<bool>* destroyed_;
};

TEST(IdThreadTest, CreatedStoppedRunsNothingBeforeStartThread) {
    ProbeThread thread;
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_TRUE(thread.Suspended());
    // Checks that something does not happen, so a passing run uses up the whole 100 ms.
    EXPECT_FALSE(waitFor([&] { return thread.beforeThread.load() > 0; }, 100ms));
    EXPECT_EQ(thread.runs.load(), 0);

    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 2; }));
    EXPECT_FALSE(thread.IsStopped());
    EXPECT_EQ(thread.beforeThread.load(), 1);
    EXPECT_EQ(thread.beforeCycle.load(), 1);
    thread.TerminateAndWaitFor();
}

TEST(IdThreadTest, NeverStartedThreadIsDestroyedWithoutRunningAStep) {
    std::atomic<bool> destroyed{false};
    auto thread = std::make_unique<ProbeThread>(FailIn::nowhere, &destroyed);
    ProbeThread* probe = thread.get();
    EXPECT_EQ(probe->beforeThread.load(), 0);
    // The thread is still waiting for its first start; destroying it has to end that wait, or this
    // call would hang.
    thread.reset();
    EXPECT_TRUE(destroyed.load());
}

TEST(IdThreadTest, StopWithSkTerminateEndsTheBodyAfterItsCycle) {
    ProbeThread thread;
    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 0; }));

    // No stop kind was set, so the default, skTerminate, applies: the stop also sets Terminated()
    // and the body ends instead of parking.
    thread.StopThread();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_TRUE(thread.StopRequested());
    ASSERT_TRUE(waitFor([&] { return thread.Finished(); }));
    EXPECT_EQ(thread.afterCycle.load(), 1);
    EXPECT_EQ(thread.finishCycle.load(), 1);
    EXPECT_EQ(thread.afterThread.load(), 1);
    EXPECT_FALSE(thread.FailureClass());

    // Stopping a stopped thread changes nothing.
    thread.StopThread();
    EXPECT_TRUE(thread.IsStopped());
}

TEST(IdThreadTest, StopWithSkSuspendParksTheThreadAndStartThreadResumesIt) {
    ProbeThread thread;
    // With this kind a stop closes the cycle but keeps the thread, so AfterThread runs only at the
    // final TerminateAndWaitFor.
    thread.SetStopKind(StopKindType::skSuspend);
    std::atomic<int> stoppedEvents{0};
    thread.OnThreadStopped = [&](TIdThread&) { ++stoppedEvents; };
    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 0; }));

    thread.StopThread();
    ASSERT_TRUE(waitFor([&] { return thread.Suspended(); }));
    EXPECT_FALSE(thread.Terminated());
    EXPECT_EQ(thread.afterCycle.load(), 1);
    EXPECT_EQ(thread.finishCycle.load(), 1);
    EXPECT_EQ(stoppedEvents.load(), 1);
    const int runsWhenParked = thread.runs.load();

    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > runsWhenParked; }));
    // BeforeCycle runs once per start and BeforeThread once per thread: one stop and one restart
    // give 2 and 1.
    EXPECT_EQ(thread.beforeCycle.load(), 2);
    EXPECT_EQ(thread.beforeThread.load(), 1);

    thread.TerminateAndWaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.afterThread.load(), 1);
}

TEST(IdThreadTest, RepeatedSuspendAndRestartNeverLosesAStart) {
    ProbeThread thread;
    thread.SetStopKind(StopKindType::skSuspend);
    thread.StartThread();
    // Nothing waits between the two calls, so a start may meet a thread that is running, closing
    // its cycle or about to park. Each round ends with a start, so the thread must be running
    // afterwards in every case.
    for (int round = 0; round < 200; ++round) {
        thread.StopThread();
        thread.StartThread();
    }
    const int runs = thread.runs.load();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > runs; })) << "a start was lost while the thread parked";
    thread.TerminateAndWaitFor();
}

TEST(IdThreadTest, AStartThatComesJustBeforeTheParkIsNotLost) {
    ProbeThread thread;
    thread.SetStopKind(StopKindType::skSuspend);
    std::atomic<int> parks{0};
    // Another thread's StartThread lands after the body's last test of its stop
    // state and before it parks, every time: a lost wake-up parks it for good.
    thread.onPark = [&thread, &parks] {
        if (parks++ == 0) {
            // The start comes from another thread, as in a real race, but the join makes sure it
            // is complete before the body goes on to park.
            std::thread starter([&thread] { thread.StartThread(); });
            starter.join();
        }
    };
    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 0; }));
    thread.StopThread();
    EXPECT_TRUE(waitFor([&] { return thread.beforeCycle.load() == 2; })) << "the start before the park was lost";
    EXPECT_EQ(parks.load(), 1);
    EXPECT_FALSE(thread.IsStopped());
    thread.TerminateAndWaitFor();
}

TEST(IdThreadTest, StartThreadOnARunningThreadDoesNothing) {
    ProbeThread thread;
    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 0; }));
    thread.StartThread();
    EXPECT_FALSE(thread.IsStopped());
    EXPECT_EQ(thread.beforeCycle.load(), 1);
    thread.TerminateAndWaitFor();
}

TEST(IdThreadTest, TerminateAndWaitForOnANeverStartedThreadEndsIt) {
    ProbeThread thread;
    // The call has to wake a thread that was never started just so that it can end, without a
    // single RunOnce.
    thread.TerminateAndWaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.runs.load(), 0);
}

TEST(IdThreadTest, AnErrorEndsTheBodyRecordsItsClassAndRunsTheClosingSteps) {
    struct Row {
        FailIn failIn;
        int afterCycle;
        int finishCycle;
    };
    // An error in BeforeThread comes before the first cycle, so no closing step of a cycle runs.
    // After one in BeforeCycle only FinishCycle follows. From RunOnce on, AfterCycle is entered as
    // well, and it counts 1 even when it throws itself. AfterThread runs once in each row.
    const Row rows[] = {
        {FailIn::beforeThread, 0, 0},
        {FailIn::beforeCycle, 0, 1},
        {FailIn::runOnce, 1, 1},
        {FailIn::afterCycle, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.failIn));
        ProbeThread thread(row.failIn);
        std::atomic<int> reports{0};
        // Can be a plain string because the thread writes it before it ends and the test reads it
        // only after Finished() is true.
        std::string reported;
        thread.OnThreadException = [&](TIdThread&, const std::exception& error) {
            reported = error.what();
            ++reports;
        };
        thread.StartThread();
        // AfterCycle is reached only when a cycle closes, so this row needs a stop; the other rows
        // fail by themselves.
        if (row.failIn == FailIn::afterCycle) {
            ASSERT_TRUE(waitFor([&] { return thread.runs.load() > 0; }));
            thread.StopThread();
        }
        ASSERT_TRUE(waitFor([&] { return thread.Finished(); }));

        EXPECT_EQ(reports.load(), 1);
        EXPECT_EQ(reported, "step failed");
        EXPECT_EQ(thread.FailureMessage(), "step failed");
        ASSERT_TRUE(thread.FailureClass());
        try {
            std::rethrow_exception(thread.FailureClass());
        } catch (const EIdSocketError& error) {
            EXPECT_EQ(error.ErrorNumber(), 10054);
        } catch (...) {
            ADD_FAILURE() << "FailureClass is not the class raised";
        }
        EXPECT_TRUE(thread.Terminated());
        EXPECT_EQ(thread.afterCycle.load(), row.afterCycle);
        EXPECT_EQ(thread.finishCycle.load(), row.finishCycle);
        EXPECT_EQ(thread.afterThread.load(), 1);
    }
}

TEST(IdThreadTest, AFailingReportHandlerDoesNotEscapeTheThread) {
    ProbeThread thread(FailIn::runOnce);
    thread.OnThreadException = [](TIdThread&, const std::exception&) { throw Exception("handler failed"); };
    thread.StartThread();
    ASSERT_TRUE(waitFor([&] { return thread.Finished(); }));
    // The first error stays on record. The handler's own error must be caught inside the thread,
    // since one that left the thread function would end the program.
    EXPECT_EQ(thread.FailureMessage(), "step failed");
}

TEST(IdThreadTest, TerminateAndWaitForRefusesASelfFreeingThreadAndChangesNothing) {
    auto thread = std::make_shared<ProbeThread>();
    thread->StartThread();
    ASSERT_TRUE(waitFor([&] { return thread->runs.load() > 0; }));
    thread->SetFreeOnTerminate(true);

    try {
        // The refusal must come before any change of state: the thread is expected to be neither
        // terminated nor stopped afterwards and to keep on running.
        thread->TerminateAndWaitFor();
        ADD_FAILURE() << "no error raised";
    } catch (const EIdThreadTerminateAndWaitFor& error) {
        EXPECT_EQ(error.Message(), "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
    }
    EXPECT_FALSE(thread->Terminated());
    EXPECT_FALSE(thread->IsStopped());
    const int runs = thread->runs.load();
    EXPECT_TRUE(waitFor([&] { return thread->runs.load() > runs; }));

    thread->SetFreeOnTerminate(false);
    thread->TerminateAndWaitFor();
}

TEST(IdThreadTest, SelfFreeingThreadFreesItselfOnItsOwnThreadWhenItEnds) {
    std::atomic<bool> destroyed{false};
    std::weak_ptr<ProbeThread> watch;
    {
        auto thread = std::make_shared<ProbeThread>(FailIn::nowhere, &destroyed);
        watch = thread;
        // With this set, the end of the block gives up only the test's pointer; the object goes
        // when the body has ended, so destroyed is polled for.
        thread->SetFreeOnTerminate(true);
        thread->StartThread();
        ASSERT_TRUE(waitFor([&] { return thread->runs.load() > 0; }));
        thread->RequestTerminate();
    }
    ASSERT_TRUE(waitFor([&] { return destroyed.load(); }));
    EXPECT_TRUE(watch.expired());
}

// A stack no system can give: its creation fails like one out of resources.
class UncreatableThread final : public TIdThread {
public:
    // With a 64-bit size_t this is 2^63 - 1 bytes: the maximum, 2^64 - 1, halved with the
    // remainder dropped.
    UncreatableThread() : TIdThread(std::numeric_limits<std::size_t>::max() / 2) {}
    ~UncreatableThread() override { endBodyBeforeDestruction(); }

protected:
    void RunOnce() override {}
};

TEST(IdThreadTest, AThreadTheSystemCannotCreateRaisesFromItsConstructor) {
    try {
        UncreatableThread thread;
        ADD_FAILURE() << "the thread was created";
    } catch (const Exception& error) {
        // rfind from position 0 finds a prefix only. The rest is the system's own text and may
        // differ.
        EXPECT_EQ(error.Message().rfind("Thread creation error: ", 0), 0u) << error.Message();
    }
}

// The program's hook runs when the running threads fall below half of the most seen:
// here, at the latest when the last of a group of threads ends. Once removed it runs no more.
TEST(ThreadsWaneHook, RunsWhenTheThreadsOfABurstHaveEndedAndNotOnceRemoved) {
    std::atomic<int> runs{0};
    SetThreadsWaneHook([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &runs);
    std::atomic<bool> release{false};
    // The eight threads spin until release is set, so all of them run at the same time and the
    // number falls from that peak when they end.
    const auto burst = [&release] {
        std::vector<detail::OsThread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.push_back(detail::OsThread::Start(
                [](void* flag) {
                    while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
                },
                &release, 0));
        }
        release = true;
        for (auto& thread : threads) thread.Join();
        // Reset only after the joins: a thread that had not yet seen true would otherwise spin on
        // and its Join would never return.
        release = false;
    };
    burst();
    // A lower bound, since the number of calls depends on how the endings of the threads overlap.
    EXPECT_GE(runs.load(), 1);
    SetThreadsWaneHook(nullptr, nullptr);
    const int before = runs.load();
    burst();
    EXPECT_EQ(runs.load(), before);
}

}  // namespace
}  // namespace tarvex
