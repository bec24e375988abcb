#pragma once
// The default thread manager: a new thread for every connection, ended with it.

#include "server/IdThreadMgr.h"

namespace tarvex {

class TIdThreadMgrDefault : public TIdThreadMgr {
public:
    // MakeThread, then kept in LiveThreads until returned.
    [[nodiscard]] std::shared_ptr<TIdThread> AcquireThread() override;
    // From the thread itself: it becomes self-freeing and ends after its cycle.
    // From another thread: a running thread is terminated and waited for. Either
    // way it leaves LiveThreads, and is freed once nothing else holds it.
    void ReturnThread(TIdThread& thread) override;
};

}  // namespace tarvex
