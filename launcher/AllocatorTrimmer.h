#pragma once
// Hands the memory the allocator keeps after a burst of connections back to the system.
// Installed by the program as the threads' wane hook (SetThreadsWaneHook): at each wane
// it trims, and once more a moment after the last one, since an ended thread gives the
// blocks it cached for itself back only after its own code has returned. The trimming
// runs on one helper thread of its own, stopped and joined with the object.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvex {

class AllocatorTrimmer {
public:
    // trim hands the free memory back (TrimAllocator); delay is the pause before the late trim.
    explicit AllocatorTrimmer(std::function<void()> trim,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(300));
    // Removes the hook, stops the helper thread (a late trim still due is dropped) and joins it.
    ~AllocatorTrimmer();
    AllocatorTrimmer(const AllocatorTrimmer&) = delete;
    AllocatorTrimmer& operator=(const AllocatorTrimmer&) = delete;

    // The hook: a burst has passed. Returns at once; the trims follow on the helper thread.
    void Wane();

private:
    void run();
    // Runs trim_ with lock_ released.
    void trimUnlocked(std::unique_lock<std::mutex>& guard);

    std::function<void()> trim_;
    std::chrono::milliseconds delay_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool waned_ = false;                          // guarded by lock_
    bool stop_ = false;                           // guarded by lock_
    std::chrono::steady_clock::time_point lateAt_;  // guarded by lock_
    std::thread thread_;  // last: started once every field above exists
};

}  // namespace tarvex
