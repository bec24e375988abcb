// TIdThread: the run loop of cycles, stop kinds and stop requests, and the ending error.
// The base thread (the system thread, suspending, waiting, live counts): IdBaseThread.cpp.

#include "server/IdThread.h"

#include <atomic>
#include <memory>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"

namespace tarvex {

// ---------------------------------------------------------------- TIdThread

TIdThread::TIdThread(std::size_t stackSize) : TIdBaseThread(stackSize) {}

TIdThread::~TIdThread() {
    endBodyBeforeDestruction();
    FinishCycle();
}

void TIdThread::AfterCycle() {}
void TIdThread::AfterThread() {}
void TIdThread::BeforeThread() {}
void TIdThread::BeforeCycle() {}

void TIdThread::FinishCycle() {
    CycleObject.reset();
}

void TIdThread::ReportException(const std::exception& error) {
    if (OnThreadException) {
        OnThreadException(*this, error);
    }
}

void TIdThread::ReportStopped() {
    if (OnThreadStopped) {
        OnThreadStopped(*this);
    }
}

void TIdThread::Execute() {
    // The hooks may raise, so the clean-ups are catch blocks rather than destructors;
    // written out, they add no frames under the thread's work.
    try {
        try {
            BeforeThread();
            while (!Terminated() && passStopped()) {
                runCycle();
            }
        } catch (...) {
            AfterThread();
            throw;
        }
        AfterThread();
    } catch (...) {
        endWithFailure(std::current_exception());
    }
}

bool TIdThread::passStopped() {
    if (!IsStopped()) {
        return true;
    }
    ReportStopped();
    if (!IsStopped()) {
        return true;
    }
    if (Terminated()) {
        return false;
    }
    beforePark();
    // Parks unless StartThread or a termination came meanwhile.
    SuspendIf([this] { return stopRequested_.load() && !Terminated(); });
    return !Terminated();
}

void TIdThread::runCycle() {
    // As Execute: AfterCycle and FinishCycle run however the cycle ends, and an error of
    // theirs goes on in place of the cycle's.
    try {
        BeforeCycle();
        try {
            while (!IsStopped()) {
                RunOnce();
            }
        } catch (...) {
            AfterCycle();
            throw;
        }
        AfterCycle();
    } catch (...) {
        FinishCycle();
        throw;
    }
    FinishCycle();
}

void TIdThread::endWithFailure(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // Message() keeps every byte of the error tree's texts; what() stops at a NUL.
        const auto* own = dynamic_cast<const Exception*>(&error);
        try {
            recordFailure(failure, own != nullptr ? own->Message() : std::string(error.what()));
        } catch (...) {
            // No memory for the message: the class alone is recorded.
            recordFailure(failure, std::string());
        }
        reportQuietly(error);
    } catch (...) {
        recordFailure(failure, std::string());
        try {
            reportQuietly(Exception(""));
        } catch (...) {
            // No memory to build the report.
        }
    }
    RequestTerminate();
}

void TIdThread::reportQuietly(const std::exception& error) noexcept {
    try {
        ReportException(error);
    } catch (...) {
        // A failing report handler leaves no one to report to.
    }
}

void TIdThread::recordFailure(std::exception_ptr failure, std::string message) {
    std::lock_guard<std::mutex> lock(stateLock_);
    failureClass_ = std::move(failure);
    failureMessage_ = std::move(message);
}

bool TIdThread::isStoppedLocked() const {
    return Terminated() || stopRequested_.load() || Suspended();
}

bool TIdThread::IsStopped() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return isStoppedLocked();
}

void TIdThread::StartThread() {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (isStoppedLocked()) {
        stopRequested_.store(false);
        Resume();
    }
}

void TIdThread::StopThread() {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (!isStoppedLocked()) {
        if (stopKind_ == StopKindType::skTerminate) {
            RequestTerminate();
        }
        stopRequested_.store(true);
    }
}

void TIdThread::RequestTerminate() {
    stopRequested_.store(true);
    Terminate();
}

void TIdThread::TerminateAndWaitFor() {
    if (FreeOnTerminate()) {
        throw EIdThreadTerminateAndWaitFor(kThreadTerminateAndWaitFor);
    }
    RequestTerminate();
    // Always resumed: a body about to park would otherwise miss the wake-up.
    Resume();
    WaitFor();
}

StopKindType TIdThread::StopKind() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return stopKind_;
}

void TIdThread::SetStopKind(StopKindType value) {
    std::lock_guard<std::mutex> lock(stateLock_);
    stopKind_ = value;
}

std::string TIdThread::FailureMessage() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return failureMessage_;
}

std::exception_ptr TIdThread::FailureClass() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return failureClass_;
}

}  // namespace tarvex
