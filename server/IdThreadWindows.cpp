// Threads on Windows: the one place that knows the system's thread calls.

#include <process.h>
#include <windows.h>

#include <limits>
#include <string>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "server/IdThread.h"

namespace tarvex::detail {

namespace {

static_assert(sizeof(HANDLE) <= sizeof(std::uintptr_t), "a thread handle must fit the handle word");

HANDLE toHandle(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

unsigned __stdcall threadEntry(void* block) {
    OsThread::RunStarted(block);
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

}  // namespace

std::uintptr_t OsThread::StartNative(StartBlock* block, std::size_t stackSize) {
    // The system takes the size as 32 bits: a larger one is not cut down to fit.
    if (stackSize > std::numeric_limits<unsigned>::max()) {
        throw Exception("Thread creation error: " + SystemErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
    }
    // The size reserves address space; pages are committed as the stack grows.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stackSize), &threadEntry,
                                                   block, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        throw Exception("Thread creation error: " + SystemErrorMessage(static_cast<int>(::GetLastError())));
    }
    return thread;
}

void OsThread::Join() {
    if (joinable_) {
        joinable_ = false;
        ::WaitForSingleObject(toHandle(handle_), INFINITE);
        closeHandle();
    }
}

void OsThread::Detach() { joinable_ = false; }

// A detached thread keeps its handle open until this object goes, so that IsCurrent still
// answers on the thread itself (a self-freeing body detaches before it frees its object).
void OsThread::closeHandle() noexcept {
    if (handle_ != 0) ::CloseHandle(toHandle(std::exchange(handle_, 0)));
}

void OsThread::SetSystemPriority(TThreadPriority priority) noexcept {
    if (handle_ != 0) ::SetThreadPriority(toHandle(handle_), systemPriority(priority));
}

bool OsThread::IsCurrent() const noexcept {
    return started_ && handle_ != 0 && ::GetThreadId(toHandle(handle_)) == ::GetCurrentThreadId();
}

}  // namespace tarvex::detail
