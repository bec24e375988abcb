#pragma once
// Base of connections, I/O handlers and servers: the status event, the work
// events with nesting per direction, and the tie between the number of live
// components and the life of the process-wide socket stack.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "connection/IdBaseComponent.h"

namespace tarvex {

class TIdComponent;
class TIdStack;

enum class TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

enum class TWorkMode { wmRead = 0, wmWrite = 1 };

// The format text each status is reported with.
[[nodiscard]] std::string_view StatusTexts(TIdStatus status);

using TIdStatusEvent = std::function<void(TIdComponent& ASender, TIdStatus AStatus, const std::string& AStatusText)>;
// Work counts are 64-bit: one bracket may carry more than 2 GiB.
using TWorkBeginEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent& Sender, TWorkMode AWorkMode)>;

class TIdComponent : public TIdBaseComponent {
public:
    // One work bracket per direction.
    struct WorkInfoRecord {
        std::int64_t current = 0;
        std::int64_t maximum = 0;
        std::int32_t level = 0;
    };

    // Counts itself in; the first component creates the socket stack (raises
    // when that fails, leaving the count as it was).
    TIdComponent();
    // Counts itself out; the last component frees the socket stack.
    ~TIdComponent() override;

    // Fires OnStatus with StatusTexts(status) formatted with the argument (the
    // empty text when none is given); nothing when OnStatus is not set.
    void ReportStatus(TIdStatus status, std::string_view argument = {});

    virtual void StartWork(TWorkMode mode, std::int64_t max);
    virtual void ReportWork(TWorkMode mode, std::int64_t count);
    virtual void FinishWork(TWorkMode mode);

    [[nodiscard]] const WorkInfoRecord& WorkInfo(TWorkMode mode) const {
        return workInfo_[static_cast<std::size_t>(mode)];
    }

    TIdStatusEvent OnStatus;
    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

protected:
    // The process-wide stack, alive at least as long as this component.
    [[nodiscard]] static TIdStack& Stack();

private:
    // Used by one thread at a time: the thread that works with the component.
    std::array<WorkInfoRecord, 2> workInfo_{};
};

// Closes a work bracket when it goes out of scope, also when an error leaves it.
class WorkBracket {
public:
    WorkBracket(TIdComponent& component, TWorkMode mode, std::int64_t max) : component_(component), mode_(mode) {
        component_.StartWork(mode, max);
    }
    ~WorkBracket() {
        try {
            component_.FinishWork(mode_);
        } catch (...) {
            // An OnWorkEnd handler that raises while another error is in flight must
            // not end the program; the work bracket is closed either way.
        }
    }
    WorkBracket(const WorkBracket&) = delete;
    WorkBracket& operator=(const WorkBracket&) = delete;

private:
    TIdComponent& component_;
    TWorkMode mode_;
};

}  // namespace tarvex
