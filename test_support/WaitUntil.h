#pragma once
// Waits for a condition with a deadline instead of sleeping and hoping.

#include <chrono>
#include <thread>

namespace tarvex {

// True as soon as predicate() holds; false when the deadline passes first.
template <class Predicate>
bool waitUntil(Predicate&& predicate, std::chrono::milliseconds deadline = std::chrono::seconds(2)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tarvex
