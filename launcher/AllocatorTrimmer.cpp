#include "launcher/AllocatorTrimmer.h"

#include <utility>

#include "server/IdThread.h"

namespace tarvex {

AllocatorTrimmer::AllocatorTrimmer(std::function<void()> trim, std::chrono::milliseconds delay)
    : trim_(std::move(trim)), delay_(delay), thread_([this] { run(); }) {
    SetThreadsWaneHook([](void* trimmer) { static_cast<AllocatorTrimmer*>(trimmer)->Wane(); }, this);
}

AllocatorTrimmer::~AllocatorTrimmer() {
    // Once this returns no ending thread is inside Wane any more.
    SetThreadsWaneHook(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AllocatorTrimmer::Wane() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        waned_ = true;
        lateAt_ = std::chrono::steady_clock::now() + delay_;
    }
    wake_.notify_all();
}

void AllocatorTrimmer::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || waned_; });
        // Each wane trims at once and puts the late trim off until a moment after it.
        while (!stop_ && (waned_ || std::chrono::steady_clock::now() < lateAt_)) {
            if (std::exchange(waned_, false)) {
                trimUnlocked(guard);
            } else {
                wake_.wait_until(guard, lateAt_);
            }
        }
        if (stop_) return;
        trimUnlocked(guard);
    }
}

void AllocatorTrimmer::trimUnlocked(std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    trim_();
    guard.lock();
}

}  // namespace tarvex
