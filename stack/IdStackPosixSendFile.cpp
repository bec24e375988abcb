// Sending from a file on POSIX: sendfile(2) where the system has it, with the
// calling thread's broken-pipe signal held back meanwhile.

#include "stack/IdStackPosix.h"

#include <pthread.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>

namespace tarvex {

namespace {

// The broken-pipe hold of the calling thread: how many SendFileSignalHold objects are
// alive, the mask to go back to, and whether a call may have raised the signal (it was
// not pending when the hold began).
struct PipeSignalHold {
    int depth = 0;
    // Held back for the thread's life (HoldSendFileSignalForThread).
    bool forLife = false;
    bool wasPending = false;
    bool mayBeRaised = false;
    sigset_t previous{};
};
thread_local PipeSignalHold pipeHold;

sigset_t pipeSignalOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Begins holding the signal back; a SIGPIPE already pending (the thread blocks it
// itself) is left alone: nothing here can add a second one.
void beginPipeHold() {
    if (pipeHold.depth++ > 0) return;
    if (pipeHold.forLife) {
        pipeHold.mayBeRaised = false;
        return;
    }
    pipeHold.wasPending = pipeSignalPending();
    pipeHold.mayBeRaised = false;
    if (!pipeHold.wasPending) {
        const sigset_t pipeOnly = pipeSignalOnly();
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &pipeHold.previous);
    }
}

void takeRaisedPipeSignal() {
    if (pipeHold.mayBeRaised && pipeSignalPending()) {
        const sigset_t pipeOnly = pipeSignalOnly();
        const timespec noWait{};
        while (::sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
}

void endPipeHold() {
    if (--pipeHold.depth > 0) return;
    const int savedErrno = errno;
    if (pipeHold.forLife) {
        takeRaisedPipeSignal();
    } else if (!pipeHold.wasPending) {
        takeRaisedPipeSignal();
        ::pthread_sigmask(SIG_SETMASK, &pipeHold.previous, nullptr);
    }
    errno = savedErrno;
}

}  // namespace

SendFileSignalHold::SendFileSignalHold() { beginPipeHold(); }

void HoldSendFileSignalForThread() {
    // Not while a hold is open (it restores the mask it found), nor over a signal the
    // thread already has pending: that one is not this program's to take away.
    if (pipeHold.forLife || pipeHold.depth > 0 || pipeSignalPending()) return;
    const sigset_t pipeOnly = pipeSignalOnly();
    if (::pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr) == 0) pipeHold.forLife = true;
}
SendFileSignalHold::~SendFileSignalHold() { endPipeHold(); }

#if defined(__linux__)
bool TIdStackPosix::StackCanSendFile() const { return true; }

std::int32_t TIdStackPosix::StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) {
    // A peer that has gone would raise SIGPIPE and end the process: the signal is held
    // back for this thread during the call (or the caller's whole run) and taken away
    // again, so the failure is reported as EPIPE like a send's.
    const SendFileSignalHold hold;
    // The offset is passed by address, so the file's own position stays where it is.
    off_t at = static_cast<off_t>(offset);
    const std::int32_t most = std::max<std::int32_t>(length, 0);
    const ssize_t n = ::sendfile(static_cast<int>(handle), fileFd, &at, static_cast<std::size_t>(most));
    const int error = errno;
    // A call cut short may have met the gone peer after sending part: the signal is then
    // raised although the count is no failure.
    if (n < 0 ? error == EPIPE : n < static_cast<ssize_t>(most)) pipeHold.mayBeRaised = true;
    if (n < 0) {
        errno = error;
        return detail::failWithErrno();
    }
    return static_cast<std::int32_t>(n);
}
#else
bool TIdStackPosix::StackCanSendFile() const { return false; }

std::int32_t TIdStackPosix::StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) {
    return TIdStack::StackSendFile(handle, fileFd, offset, length);
}
#endif

}  // namespace tarvex
