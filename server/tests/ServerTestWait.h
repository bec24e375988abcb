#pragma once
// Waiting for a condition with a deadline in the server's tests.

#include <chrono>
#include <functional>
#include <thread>

namespace tarvex::testing {

// True as soon as the predicate holds; false when the deadline passes first.
inline bool waitFor(const std::function<bool()>& predicate,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tarvex::testing
