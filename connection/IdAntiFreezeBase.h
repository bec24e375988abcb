#pragma once
// An optional process-wide hook that lets long socket waits on the main thread
// keep the window responsive. The program creates no instance, so every call
// point below does nothing.

#include <atomic>
#include <cstdint>

#include "connection/IdBaseComponent.h"

namespace tarvex {

class TIdAntiFreezeBase : public TIdBaseComponent {
public:
    // Becomes the active hook (a later instance replaces an earlier one).
    TIdAntiFreezeBase();
    // Any instance's destruction leaves no active hook.
    ~TIdAntiFreezeBase() override;

    virtual void KeepResponsive() = 0;

    [[nodiscard]] bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    [[nodiscard]] bool ApplicationHasPriority() const { return applicationHasPriority_; }
    void SetApplicationHasPriority(bool value) { applicationHasPriority_ = value; }
    [[nodiscard]] std::int32_t IdleTimeOut() const { return idleTimeOut_; }
    void SetIdleTimeOut(std::int32_t value) { idleTimeOut_ = value; }
    [[nodiscard]] bool OnlyWhenIdle() const { return onlyWhenIdle_; }
    void SetOnlyWhenIdle(bool value) { onlyWhenIdle_ = value; }

private:
    bool active_ = true;
    bool applicationHasPriority_ = true;
    std::int32_t idleTimeOut_ = 250;
    bool onlyWhenIdle_ = true;
};

namespace detail {
// Written when an instance is made or goes; only the main thread acts on it.
inline std::atomic<TIdAntiFreezeBase*> activeAntiFreeze{nullptr};
// AntiFreezeStep's work once a hook exists.
void AntiFreezeStepWithHook(bool idle, bool override);
}  // namespace detail

// The active hook, or none.
[[nodiscard]] inline TIdAntiFreezeBase* ActiveAntiFreeze() { return detail::activeAntiFreeze.load(); }

// True when a hook is active, it is switched on and the caller is the main thread.
[[nodiscard]] bool AntiFreezeApplies();
// Lets the hook keep the main thread responsive when it applies and the wait was
// idle (or the hook acts also when busy, or override is set). Without a hook, as in
// this program, it costs the test of one pointer at every call point.
inline void AntiFreezeStep(bool idle, bool override) {
    if (ActiveAntiFreeze() != nullptr) detail::AntiFreezeStepWithHook(idle, override);
}

}  // namespace tarvex
