#include "server/IdThreadMgr.h"

#include <algorithm>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

std::unique_ptr<TIdThread> TIdThreadMgr::MakeThread() {
    if (!peerThreadClass_) {
        throw EIdThreadClassNotSpecified(kThreadClassNotSpecified);
    }
    std::unique_ptr<TIdThread> thread = peerThreadClass_();
    if (!thread) {
        throw EIdThreadClassNotSpecified(kThreadClassNotSpecified);
    }
    SetThreadPriorityOf(*thread, peerPriority_);
    return thread;
}

std::shared_ptr<TIdThread> TIdThreadMgr::removeLiveThread(const TIdThread& thread) noexcept {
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
