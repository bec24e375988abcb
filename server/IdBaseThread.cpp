// TIdBaseThread over the system thread of IdThreadPosix.cpp or IdThreadWindows.cpp:
// starting suspended, resuming, suspending, waiting, freeing itself; and the count of
// live threads.

#include "server/IdThread.h"

#include <atomic>
#include <memory>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"

namespace tarvex {

// ---------------------------------------------------------------- thread counts

namespace {

// Plain values only (the mutex's destruction does nothing): a detached thread that ends
// while the program exits still finds them.
struct ThreadCounts {
    // Threads running through the system's thread entry, and the most seen since the
    // hook last ran.
    std::atomic<std::size_t> running{0};
    std::atomic<std::size_t> peak{0};
    std::mutex hookLock;
    ThreadsWaneHook hook = nullptr;  // guarded by hookLock
    void* hookArgument = nullptr;    // guarded by hookLock
};

ThreadCounts& threadCounts() {
    static ThreadCounts counts;
    return counts;
}

}  // namespace

void SetThreadsWaneHook(ThreadsWaneHook hook, void* argument) {
    auto& counts = threadCounts();
    std::lock_guard<std::mutex> lock(counts.hookLock);
    counts.hook = hook;
    counts.hookArgument = argument;
}

namespace {

void noteThreadStarted() noexcept {
    auto& counts = threadCounts();
    const std::size_t now = ++counts.running;
    std::size_t peak = counts.peak.load();
    while (now > peak && !counts.peak.compare_exchange_weak(peak, now)) {
    }
}

void noteThreadEnded() noexcept {
    auto& counts = threadCounts();
    const std::size_t now = --counts.running;
    std::size_t peak = counts.peak.load();
    // A few times per burst, and rarely in quiet use.
    if (now * 2 < peak && counts.peak.compare_exchange_strong(peak, now)) {
        std::lock_guard<std::mutex> lock(counts.hookLock);
        if (counts.hook != nullptr) counts.hook(counts.hookArgument);
    }
}

}  // namespace

// ---------------------------------------------------------------- OsThread, both systems

namespace detail {

void OsThread::RunStarted(void* block) noexcept {
    noteThreadStarted();
    {
        const std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(block));
        // A self-freeing thread object is gone when this returns.
        start->entry(start->argument);
    }
    noteThreadEnded();
}

OsThread::OsThread(OsThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      started_(std::exchange(other.started_, false)),
      joinable_(std::exchange(other.joinable_, false)) {}

OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        Detach();
        closeHandle();
        handle_ = std::exchange(other.handle_, 0);
        started_ = std::exchange(other.started_, false);
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

OsThread::~OsThread() {
    Detach();
    closeHandle();
}

OsThread OsThread::Start(Entry entry, void* argument, std::size_t stackSize) {
    // Handed to the new thread once it exists; freed here when it cannot be made.
    auto block = std::make_unique<StartBlock>(StartBlock{entry, argument});
    OsThread started;
    started.handle_ = StartNative(block.get(), stackSize);
    block.release();
    started.started_ = true;
    started.joinable_ = true;
    return started;
}

}  // namespace detail

// ---------------------------------------------------------------- TIdBaseThread

TIdBaseThread::TIdBaseThread(std::size_t stackSize) {
    os_ = detail::OsThread::Start(&TIdBaseThread::entry, this, stackSize);
}

TIdBaseThread::~TIdBaseThread() {
    endBodyBeforeDestruction();
}

void TIdBaseThread::entry(void* argument) {
    static_cast<TIdBaseThread*>(argument)->run();
}

void TIdBaseThread::run() {
    {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [this] { return !suspended_.load() || abandoned_; });
        if (abandoned_) {
            finished_ = true;
            wake_.notify_all();
            return;
        }
        started_ = true;
    }
    try {
        Execute();
    } catch (...) {
        // TIdThread records and reports every error itself; nothing may cross
        // the system thread's entry.
    }
    std::shared_ptr<TIdBaseThread> hold;
    {
        std::lock_guard<std::mutex> lock(lock_);
        finished_ = true;
        if (freeOnTerminate_) {
            hold = std::move(selfHold_);
            os_.Detach();
        }
        wake_.notify_all();
    }
    // Dropping the hold frees a self-freeing thread here, on its own thread;
    // nothing of this object is touched afterwards.
}

void TIdBaseThread::Resume() {
    std::lock_guard<std::mutex> lock(lock_);
    suspended_.store(false);
    wake_.notify_all();
}

void TIdBaseThread::Suspend() {
    std::unique_lock<std::mutex> lock(lock_);
    suspended_.store(true);
    wake_.wait(lock, [this] { return !suspended_.load(); });
}

void TIdBaseThread::SuspendIf(const std::function<bool()>& stillStopped) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!stillStopped()) {
        return;
    }
    suspended_.store(true);
    wake_.wait(lock, [this] { return !suspended_.load(); });
}

void TIdBaseThread::Terminate() noexcept {
    terminated_.store(true);
}

void TIdBaseThread::WaitFor() {
    if (os_.IsCurrent()) {
        return;
    }
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [this] { return finished_; });
}

bool TIdBaseThread::Finished() const {
    std::lock_guard<std::mutex> lock(lock_);
    return finished_;
}

bool TIdBaseThread::FreeOnTerminate() const {
    std::lock_guard<std::mutex> lock(lock_);
    return freeOnTerminate_;
}

void TIdBaseThread::SetFreeOnTerminate(bool value) {
    // Taken before the lock: shared_from_this raises for a thread no
    // std::shared_ptr owns, and then nothing has changed.
    std::shared_ptr<TIdBaseThread> self = value ? shared_from_this() : nullptr;
    std::lock_guard<std::mutex> lock(lock_);
    freeOnTerminate_ = value;
    // A body that has already ended would never drop the hold.
    selfHold_ = (value && !finished_) ? std::move(self) : nullptr;
}

TThreadPriority TIdBaseThread::Priority() const {
    std::lock_guard<std::mutex> lock(lock_);
    return priority_;
}

void TIdBaseThread::SetPriority(TThreadPriority value) {
    std::lock_guard<std::mutex> lock(lock_);
    priority_ = value;
    os_.SetSystemPriority(value);
}

void TIdBaseThread::endBodyBeforeDestruction() noexcept {
    {
        std::lock_guard<std::mutex> lock(lock_);
        freeOnTerminate_ = false;
        if (!started_) {
            abandoned_ = true;
        }
        terminated_.store(true);
        suspended_.store(false);
        wake_.notify_all();
    }
    if (!os_.Joinable()) {
        return;
    }
    if (os_.IsCurrent()) {
        // The last hold went on the thread itself.
        os_.Detach();
        return;
    }
    os_.Join();
}

}  // namespace tarvex
