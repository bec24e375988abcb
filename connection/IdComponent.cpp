#include "connection/IdComponent.h"

#include <array>

#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"

namespace tarvex {

namespace {

constexpr std::array<std::string_view, 9> kStatusTexts = {
    kStatusResolving,          // hsResolving
    kStatusConnecting,         // hsConnecting
    kStatusConnected,          // hsConnected
    kStatusDisconnecting,      // hsDisconnecting
    kDisconnected,             // hsDisconnected
    "%s",                      // hsStatusText
    "%s",                      // ftpTransfer
    "%s",                      // ftpReady
    "%s",                      // ftpAborted
};

}  // namespace

std::string_view StatusTexts(TIdStatus status) { return kStatusTexts.at(static_cast<std::size_t>(status)); }

TIdComponent::TIdComponent() { AcquireSocketStack(); }

TIdComponent::~TIdComponent() { ReleaseSocketStack(); }

TIdStack& TIdComponent::Stack() { return *SocketStack(); }

void TIdComponent::ReportStatus(TIdStatus status, std::string_view argument) {
    if (!OnStatus) return;
    const std::string text = Format(StatusTexts(status), argument);
    OnStatus(*this, status, text);
}

void TIdComponent::StartWork(TWorkMode mode, std::int64_t max) {
    auto& info = workInfo_[static_cast<std::size_t>(mode)];
    if (++info.level > 1) return;
    info.maximum = max;
    info.current = 0;
    // A handler that raises leaves no bracket open: the caller's guard never came to be.
    if (OnWorkBegin) TryOrUndo([&] { OnWorkBegin(*this, mode, max); }, [&info] { --info.level; });
}

void TIdComponent::ReportWork(TWorkMode mode, std::int64_t count) {
    auto& info = workInfo_[static_cast<std::size_t>(mode)];
    if (info.level < 1) return;
    info.current += count;
    if (OnWork) OnWork(*this, mode, info.current);
}

void TIdComponent::FinishWork(TWorkMode mode) {
    auto& info = workInfo_[static_cast<std::size_t>(mode)];
    // The level falls before the event runs: a handler that raises leaves the bracket
    // closed, so the next operation opens a fresh one.
    if (--info.level == 0 && OnWorkEnd) OnWorkEnd(*this, mode);
}

}  // namespace tarvex
