#pragma once
// Runs a clean-up step when the scope ends, on every path out of it, so that a
// function says its clean-up once instead of once per exit.

#include <exception>
#include <utility>

namespace tarvex {

template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)), uncaught_(std::uncaught_exceptions()) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    // On a normal exit an error of the step goes on to the caller. While an error is
    // already leaving the scope, that error is the one reported and the step's own
    // is dropped (two at once would end the program).
    ~ScopeExit() noexcept(false) {
        if (std::uncaught_exceptions() == uncaught_) {
            action_();
            return;
        }
        try {
            action_();
        } catch (...) {
        }
    }

private:
    Action action_;
    int uncaught_;
};

}  // namespace tarvex
