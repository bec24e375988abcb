#pragma once
// Hands out peer threads and takes them back.

#include <functional>
#include <memory>

#include "connection/IdBaseComponent.h"
#include "server/IdThread.h"

namespace tarvex {

class TIdThreadMgr : public TIdBaseComponent {
public:
    // The class of thread to create: a factory of threads created stopped.
    using ThreadClass = std::function<std::unique_ptr<TIdThread>()>;

    TIdThreadMgr() = default;
    // Frees the threads still in LiveThreads (each waited for first); a server
    // never lets its manager go while one of its threads is out.
    ~TIdThreadMgr() override = default;

    // A new thread of PeerThreadClass, stopped, at PeerPriority. Raises
    // EIdThreadClassNotSpecified when no class is set; a thread the system
    // cannot create raises Exception.
    [[nodiscard]] virtual std::unique_ptr<TIdThread> MakeThread();
    // A thread, stopped, owned by the manager until ReturnThread; the reference
    // stays valid until then.
    [[nodiscard]] virtual TIdThread& AcquireThread() = 0;
    // Takes a thread handed out back, also one never started.
    virtual void ReturnThread(TIdThread& thread) = 0;
    virtual void ManagerHook() {}

    // Threads handed out and not yet returned: their one owner. Shared holds, made
    // when the thread is: a thread handing itself back becomes self-freeing without
    // allocating, so running out of memory then cannot free it under its own body.
    [[nodiscard]] TThreadList<std::shared_ptr<TIdThread>>& LiveThreads() { return liveThreads_; }

    [[nodiscard]] const ThreadClass& PeerThreadClass() const { return peerThreadClass_; }
    void SetPeerThreadClass(ThreadClass value) { peerThreadClass_ = std::move(value); }
    [[nodiscard]] TThreadPriority PeerPriority() const { return peerPriority_; }
    void SetPeerPriority(TThreadPriority value) { peerPriority_ = value; }

    static void SetThreadPriorityOf(TIdThread& thread, TThreadPriority priority) { thread.SetPriority(priority); }

protected:
    // Takes the thread off LiveThreads and hands over its ownership; null when it
    // was not there.
    std::shared_ptr<TIdThread> removeLiveThread(const TIdThread& thread) noexcept;

private:
    TThreadList<std::shared_ptr<TIdThread>> liveThreads_;
    // Written by the server while no listener runs, read by the listeners.
    ThreadClass peerThreadClass_;
    TThreadPriority peerPriority_ = TThreadPriority::tpNormal;
};

}  // namespace tarvex
