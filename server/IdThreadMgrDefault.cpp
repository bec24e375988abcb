#include "server/IdThreadMgrDefault.h"

#include <utility>

namespace tarvex {

TIdThread& TIdThreadMgrDefault::AcquireThread() {
    // The shared hold is made here, where a failure frees a thread that never ran.
    std::shared_ptr<TIdThread> made = MakeThread();
    TIdThread& thread = *made;
    LiveThreads().LockList()->push_back(std::move(made));
    return thread;
}

void TIdThreadMgrDefault::ReturnThread(TIdThread& thread) {
    if (thread.IsCurrentThread()) {
        // The body takes over the hold: it frees the thread once its cycle has ended.
        // Nothing here allocates, so no error can drop the last hold while the body runs.
        if (const std::shared_ptr<TIdThread> owned = removeLiveThread(thread)) {
            owned->SetFreeOnTerminate(true);
        }
        thread.RequestTerminate();
        return;
    }
    if (!thread.Suspended()) {
        thread.TerminateAndWaitFor();
    }
    // Freed here, after it has left the list.
    const std::shared_ptr<TIdThread> owned = removeLiveThread(thread);
}

}  // namespace tarvex
