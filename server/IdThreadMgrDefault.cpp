#include "server/IdThreadMgrDefault.h"

namespace tarvex {

std::shared_ptr<TIdThread> TIdThreadMgrDefault::AcquireThread() {
    std::shared_ptr<TIdThread> thread = MakeThread();
    LiveThreads().LockList()->push_back(thread);
    return thread;
}

void TIdThreadMgrDefault::ReturnThread(TIdThread& thread) {
    // Held here until the end, so the thread outlives its removal from the list.
    std::shared_ptr<TIdThread> hold;
    if (thread.IsCurrentThread()) {
        thread.SetFreeOnTerminate(true);
        thread.RequestTerminate();
        hold = removeLiveThread(thread);
    } else {
        if (!thread.Suspended()) {
            thread.TerminateAndWaitFor();
        }
        hold = removeLiveThread(thread);
    }
}

}  // namespace tarvex
