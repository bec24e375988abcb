#include "server/IdThreadMgrDefault.h"

#include <utility>

namespace tarvex {

TIdThread& TIdThreadMgrDefault::AcquireThread() {
    std::unique_ptr<TIdThread> made = MakeThread();
    TIdThread& thread = *made;
    LiveThreads().LockList()->push_back(std::move(made));
    return thread;
}

void TIdThreadMgrDefault::ReturnThread(TIdThread& thread) {
    if (thread.IsCurrentThread()) {
        std::unique_ptr<TIdThread> owned = removeLiveThread(thread);
        if (owned) {
            // The body takes over: it frees the thread once its cycle has ended.
            std::shared_ptr<TIdThread> body(std::move(owned));
            body->SetFreeOnTerminate(true);
        }
        thread.RequestTerminate();
        return;
    }
    if (!thread.Suspended()) {
        thread.TerminateAndWaitFor();
    }
    // Freed here, after it has left the list.
    const std::unique_ptr<TIdThread> owned = removeLiveThread(thread);
}

}  // namespace tarvex
