#pragma once
// The default thread manager: a new thread for every connection, ended with it.

#include "server/IdThreadMgr.h"

namespace tarvex {

class TIdThreadMgrDefault : public TIdThreadMgr {
public:
    // MakeThread, then owned by LiveThreads until returned.
    [[nodiscard]] TIdThread& AcquireThread() override;
    // From the thread itself: it leaves LiveThreads, becomes self-freeing and
    // ends after its cycle. From another thread: a running thread is terminated
    // and waited for, a parked or never started one is not; either way it leaves
    // LiveThreads and is freed before this returns.
    void ReturnThread(TIdThread& thread) override;
};

}  // namespace tarvex
