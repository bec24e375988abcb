#include "server/IdThreadMgr.h"

#include <algorithm>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

std::shared_ptr<TIdThread> TIdThreadMgr::MakeThread() {
    if (!peerThreadClass_) {
        throw EIdThreadClassNotSpecified(kThreadClassNotSpecified);
    }
    std::unique_ptr<TIdThread> made = peerThreadClass_();
    if (!made) {
        throw EIdThreadClassNotSpecified(kThreadClassNotSpecified);
    }
    std::shared_ptr<TIdThread> thread(std::move(made));
    SetThreadPriorityOf(*thread, peerPriority_);
    return thread;
}

std::shared_ptr<TIdThread> TIdThreadMgr::removeLiveThread(const TIdThread& thread) {
    auto list = liveThreads_.LockList();
    const auto found = std::find_if(list->begin(), list->end(),
                                    [&thread](const std::shared_ptr<TIdThread>& live) { return live.get() == &thread; });
    if (found == list->end()) {
        return nullptr;
    }
    std::shared_ptr<TIdThread> removed = std::move(*found);
    list->erase(found);
    return removed;
}

}  // namespace tarvex
