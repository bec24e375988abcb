#pragma once
// Worker threads: the platform thread (created stopped, resumed, parked,
// terminated, waited for, self-freeing) and TIdThread's cycle on top of it,
// plus the locked list the server and the thread manager share between threads.

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/IdGlobal.h"

namespace tarvex {

namespace detail {

// The one platform seam for threads: the shared half in IdThread.cpp, one system half
// each in IdThreadPosix.cpp and IdThreadWindows.cpp with the same members (StartNative,
// Join, Detach, closeHandle, SetSystemPriority, IsCurrent). Move-only; a thread nobody
// joined is detached when its handle goes.
class OsThread {
public:
    using Entry = void (*)(void* argument);

    OsThread() = default;
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;
    OsThread(OsThread&& other) noexcept;
    OsThread& operator=(OsThread&& other) noexcept;
    ~OsThread();

    // Runs entry(argument) on a new thread with the given stack size in bytes
    // (0: the system's default). Raises Exception when the system cannot create it.
    [[nodiscard]] static OsThread Start(Entry entry, void* argument, std::size_t stackSize);

    void Join();
    void Detach();
    [[nodiscard]] bool Joinable() const noexcept { return joinable_; }
    // True when called on the thread this handle started.
    [[nodiscard]] bool IsCurrent() const noexcept;
    // The system's scheduling priority for the thread (where the system maps it).
    void SetSystemPriority(TThreadPriority priority) noexcept;

    // What the new thread is handed: its entry and argument.
    struct StartBlock {
        Entry entry;
        void* argument;
    };
    // Each system's thread entry calls this with the block StartNative was given; it counts
    // the thread, runs the entry and frees the block.
    static void RunStarted(void* block) noexcept;

private:
    // Starts a system thread on block (RunStarted then owns it) and returns its handle
    // word; raises Exception, leaving the block to the caller, when it cannot.
    [[nodiscard]] static std::uintptr_t StartNative(StartBlock* block, std::size_t stackSize);
    // Gives back what the system keeps for a started thread once nobody waits for it.
    void closeHandle() noexcept;

    std::uintptr_t handle_ = 0;
    bool started_ = false;
    bool joinable_ = false;
};

}  // namespace detail

// Run on an ending thread each time the running threads fall below half of the most
// seen since the last run: a burst of connections has passed. The program installs at
// most one hook (the launcher hands freed memory back to the system then); it must not
// raise. A null hook removes it; the call returns once no run of the old hook is left.
// A plain function and argument, so that a thread still ending while the program exits
// finds them intact.
using ThreadsWaneHook = void (*)(void* argument);
void SetThreadsWaneHook(ThreadsWaneHook hook, void* argument);

// Stack of a peer thread: enough for the request cycle, small enough that
// thousands of connections fit in the address space.
inline constexpr std::size_t kPeerThreadStackSize = 256 * 1024;

// The locked list of the run-time library: a vector behind a mutex, reached
// only through the guard LockList() returns.
template <class T>
class TThreadList {
public:
    class Locked {
    public:
        Locked(std::mutex& mutex, std::vector<T>& items) : lock_(mutex), items_(&items) {}
        std::vector<T>& operator*() const noexcept { return *items_; }
        std::vector<T>* operator->() const noexcept { return items_; }

    private:
        std::unique_lock<std::mutex> lock_;
        std::vector<T>* items_;
    };

    [[nodiscard]] Locked LockList() { return Locked(mutex_, items_); }
    [[nodiscard]] std::size_t Count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    std::vector<T> items_;  // mutex_
};

// The platform thread. Every thread is created stopped: the system thread
// exists from construction on but runs nothing of Execute before the first
// Resume. A self-freeing thread is kept alive by its own body, which drops
// that last hold when Execute has returned; such a thread must be owned by a
// std::shared_ptr. An owner that destroys a thread whose body is running
// waits for it (endBodyBeforeDestruction in the most derived destructor).
class TIdBaseThread : public std::enable_shared_from_this<TIdBaseThread> {
public:
    TIdBaseThread(const TIdBaseThread&) = delete;
    TIdBaseThread& operator=(const TIdBaseThread&) = delete;
    virtual ~TIdBaseThread();

    // Lets a parked (or never started) body go on.
    void Resume();
    // Sets the terminated flag; the body polls it.
    void Terminate() noexcept;
    [[nodiscard]] bool Terminated() const noexcept { return terminated_.load(); }
    // The body is parked: created and not yet resumed, or parked by Suspend.
    [[nodiscard]] bool Suspended() const noexcept { return suspended_.load(); }
    // Waits until the body has ended (returns at once on the thread itself).
    void WaitFor();
    [[nodiscard]] bool Finished() const;

    [[nodiscard]] bool FreeOnTerminate() const;
    // True: the body holds the thread and frees it when Execute has returned.
    // Requires the thread to be owned by a std::shared_ptr.
    void SetFreeOnTerminate(bool value);

    [[nodiscard]] TThreadPriority Priority() const;
    // Recorded and handed to the system; normal priority is the system default,
    // the only one in use.
    void SetPriority(TThreadPriority value);

    [[nodiscard]] bool IsCurrentThread() const noexcept { return os_.IsCurrent(); }

protected:
    // Raises Exception when the system cannot create the thread.
    explicit TIdBaseThread(std::size_t stackSize = 0);

    virtual void Execute() = 0;
    // On the thread itself: parks the body until Resume.
    void Suspend();
    // On the thread itself: parks the body until Resume when stillStopped(),
    // tested under the same lock Resume takes, so a Resume that comes between
    // the caller's last test and the park is not lost. stillStopped reads
    // atomics only.
    void SuspendIf(const std::function<bool()>& stillStopped);
    // Ends the body before the object is taken apart: a body that never ran is
    // let go without running, a running one is terminated, resumed and waited
    // for. The most derived destructor calls it first, so the body never runs
    // an overridden step of a half-destroyed object.
    void endBodyBeforeDestruction() noexcept;

private:
    static void entry(void* argument);
    void run();

    mutable std::mutex lock_;
    std::condition_variable wake_;  // lock_: suspended_ cleared, finished_ set
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_{true};  // written under lock_
    bool started_ = false;          // lock_: the body got past its first park
    bool abandoned_ = false;        // lock_: destroyed before it ever ran
    bool finished_ = false;         // lock_: the body has ended
    bool freeOnTerminate_ = false;  // lock_
    std::shared_ptr<TIdBaseThread> selfHold_;  // lock_: the body's own hold while self-freeing
    TThreadPriority priority_ = TThreadPriority::tpNormal;  // lock_
    detail::OsThread os_;  // last: started once every field above exists
};

enum class StopKindType { skTerminate = 0, skSuspend = 1 };

// A thread with a cycle (BeforeCycle, RunOnce until stopped, AfterCycle,
// FinishCycle), a stop request that ends it or parks it, and a record of the
// error that ended its body.
class TIdThread : public TIdBaseThread {
public:
    ~TIdThread() override;

    virtual void StartThread();
    virtual void StopThread();
    virtual void RequestTerminate();
    // Raises EIdThreadTerminateAndWaitFor for a self-freeing thread.
    virtual void TerminateAndWaitFor();

    [[nodiscard]] bool IsStopped() const;

    [[nodiscard]] StopKindType StopKind() const;
    void SetStopKind(StopKindType value);
    [[nodiscard]] bool StopRequested() const noexcept { return stopRequested_.load(); }

    // The error that ended the body: rethrow FailureClass to learn its class.
    [[nodiscard]] std::string FailureMessage() const;
    [[nodiscard]] std::exception_ptr FailureClass() const;

    // An owned object freed at the end of every cycle.
    std::any CycleObject;

    std::function<void(TIdThread& thread, const std::exception& error)> OnThreadException;
    std::function<void(TIdThread& thread)> OnThreadStopped;

protected:
    // Created stopped: nothing runs before StartThread.
    explicit TIdThread(std::size_t stackSize = 0);

    virtual void AfterCycle();
    virtual void AfterThread();
    virtual void BeforeThread();
    virtual void BeforeCycle();
    virtual void FinishCycle();
    virtual void ReportException(const std::exception& error);
    virtual void ReportStopped();
    virtual void RunOnce() = 0;

    // Called on the thread itself just before it parks (a stopped skSuspend
    // thread): a StartThread that comes from here on must still wake it.
    virtual void beforePark() {}

    void Execute() final;

private:
    [[nodiscard]] bool isStoppedLocked() const;
    // At the top of the body's loop: reports a stopped thread and parks it
    // until StartThread; false when it is to end instead.
    [[nodiscard]] bool passStopped();
    // One cycle: BeforeCycle, RunOnce until stopped, AfterCycle (not when
    // BeforeCycle raised), FinishCycle (always).
    void runCycle();
    // Records the error that ended the body, reports it and ends the thread.
    void endWithFailure(std::exception_ptr failure) noexcept;
    void reportQuietly(const std::exception& error) noexcept;
    void recordFailure(std::exception_ptr failure, std::string message);

    mutable std::mutex stateLock_;  // StateLock
    StopKindType stopKind_ = StopKindType::skTerminate;  // stateLock_
    std::atomic<bool> stopRequested_{true};
    std::string failureMessage_;       // stateLock_
    std::exception_ptr failureClass_;  // stateLock_
};

}  // namespace tarvex
