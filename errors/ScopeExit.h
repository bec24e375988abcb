#pragma once
// Clean-up steps that follow a piece of work on its way out: written once here
// instead of a catch-all that cleans up and rethrows at every site. Functions,
// not destructors, so a clean-up step may itself raise: its error then goes on
// in place of the work's, as with a clean-up written in a catch-all.

#include <utility>

namespace tarvex {

// A destructor guard for a clean-up that cannot raise (setting a field back, for one): no
// lambda frames between the work and its caller, and nothing to rethrow.
template <class Step>
class ScopeExit {
public:
    explicit ScopeExit(Step step) noexcept : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Step step_;
};

// Runs body(), then step(), also when body() raised; body's error goes on
// after step().
template <class Body, class Step>
void TryFinally(Body&& body, Step&& step) {
    try {
        body();
    } catch (...) {
        step();
        throw;
    }
    step();
}

// Runs body(); only when it raised, undo() runs before the error goes on.
template <class Body, class Undo>
void TryOrUndo(Body&& body, Undo&& undo) {
    try {
        body();
    } catch (...) {
        undo();
        throw;
    }
}

}  // namespace tarvex
