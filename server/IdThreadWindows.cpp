// Threads on Windows: the one place that knows the system's thread calls.

#include <process.h>
#include <windows.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "server/IdThread.h"

namespace tarvex::detail {

namespace {

static_assert(sizeof(HANDLE) <= sizeof(std::uintptr_t), "a thread handle must fit the handle word");

HANDLE toHandle(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

struct StartBlock {
    OsThread::Entry entry;
    void* argument;
};

unsigned __stdcall threadEntry(void* block) {
    NoteThreadStarted();
    {
        const std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(block));
        // A self-freeing thread object is gone when this returns.
        start->entry(start->argument);
    }
    NoteThreadEnded();
    return 0;
}

// The priority table on the system's thread priorities, level for level.
int systemPriority(TThreadPriority priority) {
    switch (priority) {
        case TThreadPriority::tpIdle: return THREAD_PRIORITY_IDLE;
        case TThreadPriority::tpLowest: return THREAD_PRIORITY_LOWEST;
        case TThreadPriority::tpLower: return THREAD_PRIORITY_BELOW_NORMAL;
        case TThreadPriority::tpNormal: return THREAD_PRIORITY_NORMAL;
        case TThreadPriority::tpHigher: return THREAD_PRIORITY_ABOVE_NORMAL;
        case TThreadPriority::tpHighest: return THREAD_PRIORITY_HIGHEST;
        case TThreadPriority::tpTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

// A detached thread keeps its handle open until this object goes, so that
// IsCurrent still answers on the thread itself (a self-freeing body detaches
// before it frees its object).
void closeHandle(std::uintptr_t& handle) noexcept {
    if (handle != 0) ::CloseHandle(toHandle(std::exchange(handle, 0)));
}

}  // namespace

OsThread::OsThread(OsThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      started_(std::exchange(other.started_, false)),
      joinable_(std::exchange(other.joinable_, false)) {}

OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        Detach();
        closeHandle(handle_);
        handle_ = std::exchange(other.handle_, 0);
        started_ = std::exchange(other.started_, false);
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

OsThread::~OsThread() {
    Detach();
    closeHandle(handle_);
}

OsThread OsThread::Start(Entry entry, void* argument, std::size_t stackSize) {
    // The system takes the size as 32 bits: a larger one is not cut down to fit.
    if (stackSize > std::numeric_limits<unsigned>::max()) {
        throw Exception("Thread creation error: " + SystemErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
    }
    auto block = std::make_unique<StartBlock>(StartBlock{entry, argument});
    // The size reserves address space; pages are committed as the stack grows.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackSize), &threadEntry,
                                                   block.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        throw Exception("Thread creation error: " + SystemErrorMessage(static_cast<int>(::GetLastError())));
    }
    block.release();
    OsThread started;
    started.handle_ = thread;
    started.started_ = true;
    started.joinable_ = true;
    return started;
}

void OsThread::Join() {
    if (joinable_) {
        joinable_ = false;
        ::WaitForSingleObject(toHandle(handle_), INFINITE);
        closeHandle(handle_);
    }
}

void OsThread::Detach() { joinable_ = false; }

void OsThread::SetSystemPriority(TThreadPriority priority) noexcept {
    if (handle_ != 0) ::SetThreadPriority(toHandle(handle_), systemPriority(priority));
}

bool OsThread::IsCurrent() const noexcept {
    return started_ && handle_ != 0 && ::GetThreadId(toHandle(handle_)) == ::GetCurrentThreadId();
}

}  // namespace tarvex::detail
