// Threads on systems with POSIX threads: the one place that knows pthread.

#include <pthread.h>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "server/IdThread.h"
#include "errors/IdException.h"

namespace tarvex::detail {

namespace {

// POSIX leaves pthread_t opaque: an integer on some systems, a pointer on others. The conversions
// below know just these two kinds, so another kind stops the build here.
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

extern "C" void* threadEntry(void* block) {
    OsThread::RunStarted(block);
    return nullptr;
}

[[noreturn]] void raiseCreateError(int error) {
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const auto text = strerror_r(error, buffer, sizeof buffer);
    std::string message = "Thread creation error: ";
    // The result type tells the two strerror_r variants apart: with an int the text is in the
    // buffer, with a pointer the result is the text itself.
    if constexpr (std::is_same_v<decltype(text), const int>) {
        message += buffer;
    } else {
        message += text;
    }
    throw Exception(message);
}

}  // namespace

std::uintptr_t OsThread::StartNative(StartBlock* block, std::size_t stackSize) {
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
    pthread_t thread{};
    result = pthread_create(&thread, &attributes, &threadEntry, block);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        raiseCreateError(result);
    }
    return fromPthread(thread);
}

void OsThread::Join() {
    if (joinable_) {
        // Cleared first, so a later Join, Detach or destructor leaves the handle alone: a pthread
        // may be joined or detached only once.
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

// A detached or joined thread holds nothing more.
void OsThread::closeHandle() noexcept {}

// Recorded only: POSIX priorities need privileges or another scheduling policy,
// and every thread of the program runs at normal priority.
void OsThread::SetSystemPriority(TThreadPriority /*priority*/) noexcept {}

// started_ guards objects that never had a thread, whose handle is no valid pthread_t to compare.
// Detach keeps both fields, so a detached thread can still recognise itself.
bool OsThread::IsCurrent() const noexcept {
    return started_ && pthread_equal(toPthread(handle_), pthread_self()) != 0;
}

}  // namespace tarvex::detail
