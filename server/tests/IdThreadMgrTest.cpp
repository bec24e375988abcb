/*
 * Checks how TIdThreadMgrDefault makes threads from its thread class, lists them as live and takes
 * them back. AcquireThread gives out a stopped thread, StartThread sets it running, and
 * ReturnThread, called by the test or by the worker itself, ends in its destruction. Each test
 * watches this through its Counters, which can still be read when the thread object is gone.
 */
#include "server/IdThreadMgrDefault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "errors/IdException.h"
#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// Has to outlive the threads, whose destructors still count here; the tests therefore declare it
// before the manager.
struct Counters {
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    // Set by the thread itself: hand yourself back to this manager.
    std::atomic<TIdThreadMgr*> returnTo{nullptr};
};

class WorkerThread final : public TIdThread {
public:
    explicit WorkerThread(Counters& counters) : counters_(counters) {}
    ~WorkerThread() override {
        endBodyBeforeDestruction();
        ++counters_.destroyed;
    }

protected:
    void RunOnce() override {
        ++counters_.runs;
        if (TIdThreadMgr* manager = counters_.returnTo.load()) {
            // Comes before the return because a thread cannot wait for its own end: the body must
            // see the stop and leave its loop by itself.
            StopThread();
            manager->ReturnThread(*this);
            return;
        }
        std::this_thread::sleep_for(1ms);  // pacing only
    }

private:
    Counters& counters_;
};

TIdThreadMgr::ThreadClass workerClass(Counters& counters) {
    return [&counters] { return std::make_unique<WorkerThread>(counters); };
}

TEST(IdThreadMgrTest, MakeThreadWithoutAClassRaises) {
    TIdThreadMgrDefault manager;
    try {
        (void)manager.AcquireThread();
        ADD_FAILURE() << "no error raised";
    } catch (const EIdThreadClassNotSpecified& error) {
        EXPECT_EQ(error.Message(), "Thread Class Not Specified.");
    }
    EXPECT_EQ(manager.LiveThreads().Count(), 0u);
}

TEST(IdThreadMgrTest, AcquiredThreadsAreStoppedAtNormalPriorityAndListed) {
    Counters counters;
    TIdThreadMgrDefault manager;
    manager.SetPeerThreadClass(workerClass(counters));
    TIdThread& thread = manager.AcquireThread();
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_EQ(thread.Priority(), TThreadPriority::tpNormal);
    EXPECT_EQ(manager.LiveThreads().Count(), 1u);
    EXPECT_EQ(counters.runs.load(), 0);

    // Returned from another thread without ever running: freed as it is.
    manager.ReturnThread(thread);
    EXPECT_EQ(manager.LiveThreads().Count(), 0u);
    EXPECT_EQ(counters.destroyed.load(), 1);
    EXPECT_EQ(counters.runs.load(), 0);
}

TEST(IdThreadMgrTest, ReturnFromAnotherThreadStopsAndWaitsForARunningThread) {
    Counters counters;
    TIdThreadMgrDefault manager;
    manager.SetPeerThreadClass(workerClass(counters));
    TIdThread* thread = &manager.AcquireThread();
    thread->StartThread();
    ASSERT_TRUE(waitUntil([&] { return counters.runs.load() > 0; }, 5s));

    // No StopThread beforehand: the return has to stop the body and wait for it, which is why the
    // results are read without polling.
    manager.ReturnThread(*thread);
    EXPECT_EQ(manager.LiveThreads().Count(), 0u);
    EXPECT_EQ(counters.destroyed.load(), 1);
}

TEST(IdThreadMgrTest, ReturnFromTheThreadItselfMakesItFreeItself) {
    Counters counters;
    auto manager = std::make_unique<TIdThreadMgrDefault>();
    manager->SetPeerThreadClass(workerClass(counters));
    TIdThread* thread = &manager->AcquireThread();
    // Set before the start, so the first RunOnce already hands the thread back and runs stays at
    // 1.
    counters.returnTo = manager.get();
    thread->StartThread();

    ASSERT_TRUE(waitUntil([&] { return counters.destroyed.load() == 1; }, 5s));
    EXPECT_EQ(manager->LiveThreads().Count(), 0u);
    EXPECT_EQ(counters.runs.load(), 1);
}

}  // namespace
}  // namespace tarvex
