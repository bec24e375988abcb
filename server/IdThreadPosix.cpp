// Threads on systems with POSIX threads: the one place that knows pthread.

#include <pthread.h>
// glibc's allocator can hand memory back; under a sanitizer another allocator serves
// malloc, and glibc's trim would walk arenas that were never set up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVEX_FOREIGN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_FOREIGN_ALLOCATOR 1
#endif
#if defined(__GLIBC__) && !defined(TARVEX_FOREIGN_ALLOCATOR)
#define TARVEX_TRIM_ALLOCATOR 1
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <climits>
#include <string>
#include <type_traits>
#include <utility>

#include "server/IdThread.h"
#include "errors/IdException.h"

namespace tarvex::detail {

namespace {

static_assert(std::is_integral_v<pthread_t> || std::is_pointer_v<pthread_t>,
              "pthread_t must fit the handle word");
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t must fit the handle word");

pthread_t toPthread(std::uintptr_t handle) {
    if constexpr (std::is_pointer_v<pthread_t>) {
        return reinterpret_cast<pthread_t>(handle);
    } else {
        return static_cast<pthread_t>(handle);
    }
}

std::uintptr_t fromPthread(pthread_t thread) {
    if constexpr (std::is_pointer_v<pthread_t>) {
        return reinterpret_cast<std::uintptr_t>(thread);
    } else {
        return static_cast<std::uintptr_t>(thread);
    }
}

struct StartBlock {
    OsThread::Entry entry;
    void* argument;
};

// Threads running through threadEntry, and the most seen since memory was last returned.
std::atomic<std::size_t> runningThreads{0};
std::atomic<std::size_t> runningPeak{0};

void noteThreadStarted() {
    const std::size_t now = ++runningThreads;
    std::size_t peak = runningPeak.load();
    while (now > peak && !runningPeak.compare_exchange_weak(peak, now)) {
    }
}

#if defined(TARVEX_TRIM_ALLOCATOR)
// A thread gives the blocks it keeps for itself back to its arena only after its own code
// has returned, so what the last threads of a burst freed arrives after their trim. One
// more trim a moment later, from a short-lived thread of its own, hands that back too.
std::atomic<bool> lateTrimPending{false};
std::atomic<bool> lateTrimPutOff{false};

extern "C" void* trimLater(void*) {
    // Each trim point reached meanwhile puts it off again: it comes a moment after the last.
    do {
        timespec pause{0, 300'000'000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    } while (lateTrimPutOff.exchange(false));
    lateTrimPending = false;
    malloc_trim(0);
    return nullptr;
}

void trimNowAndLater() {
    malloc_trim(0);
    if (lateTrimPending.exchange(true)) {
        lateTrimPutOff = true;
        return;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, trimLater, nullptr) != 0) {
        lateTrimPending = false;  // the next trim point tries again
    }
    pthread_attr_destroy(&attributes);
}
#endif

// After a burst of connections the allocator keeps the freed memory of every thread's arena.
// Each time the running threads fall below half of their peak it is handed back to the
// system: a few times per burst, and rarely in quiet use.
void noteThreadEnded() {
    const std::size_t now = --runningThreads;
    std::size_t peak = runningPeak.load();
    if (now * 2 < peak && runningPeak.compare_exchange_strong(peak, now)) {
#if defined(TARVEX_TRIM_ALLOCATOR)
        trimNowAndLater();
#endif
    }
}

extern "C" void* threadEntry(void* block) {
    noteThreadStarted();
    {
        const std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(block));
        // A self-freeing thread object is gone when this returns.
        start->entry(start->argument);
    }
    noteThreadEnded();
    return nullptr;
}

[[noreturn]] void raiseCreateError(int error) {
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const auto text = strerror_r(error, buffer, sizeof buffer);
    std::string message = "Thread creation error: ";
    if constexpr (std::is_same_v<decltype(text), const int>) {
        message += buffer;
    } else {
        message += text;
    }
    throw Exception(message);
}

}  // namespace

OsThread::OsThread(OsThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      started_(std::exchange(other.started_, false)),
      joinable_(std::exchange(other.joinable_, false)) {}

OsThread& OsThread::operator=(OsThread&& other) noexcept {
    if (this != &other) {
        if (joinable_) {
            Detach();
        }
        handle_ = std::exchange(other.handle_, 0);
        started_ = std::exchange(other.started_, false);
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

OsThread::~OsThread() {
    if (joinable_) {
        Detach();
    }
}

OsThread OsThread::Start(Entry entry, void* argument, std::size_t stackSize) {
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) {
        raiseCreateError(result);
    }
    if (stackSize != 0) {
        const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        const std::size_t size = stackSize < minimum ? minimum : stackSize;
        result = pthread_attr_setstacksize(&attributes, size);
        if (result != 0) {
            pthread_attr_destroy(&attributes);
            raiseCreateError(result);
        }
    }
    // Handed to the new thread once it exists; freed here when it cannot be made.
    auto block = std::make_unique<StartBlock>(StartBlock{entry, argument});
    pthread_t thread{};
    result = pthread_create(&thread, &attributes, &threadEntry, block.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        raiseCreateError(result);
    }
    block.release();
    OsThread started;
    started.handle_ = fromPthread(thread);
    started.started_ = true;
    started.joinable_ = true;
    return started;
}

void OsThread::Join() {
    if (joinable_) {
        joinable_ = false;
        pthread_join(toPthread(handle_), nullptr);
    }
}

void OsThread::Detach() {
    if (joinable_) {
        joinable_ = false;
        pthread_detach(toPthread(handle_));
    }
}

// Recorded only: POSIX priorities need privileges or another scheduling policy,
// and every thread of the program runs at normal priority.
void OsThread::SetSystemPriority(TThreadPriority /*priority*/) noexcept {}

bool OsThread::IsCurrent() const noexcept {
    return started_ && pthread_equal(toPthread(handle_), pthread_self()) != 0;
}

}  // namespace tarvex::detail
