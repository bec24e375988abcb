/*
 * Supplies the parts of a socket stack that don't depend on the operating system, and owns the one
 * stack object the process shares. Platform classes do the raw calls; the base turns their
 * failures into a number kept per thread and an exception, and builds host lookup and address
 * conversion on their virtual methods. Components must pair AcquireSocketStack with
 * ReleaseSocketStack, because SocketStack is null outside such a pair.
 */
#include "stack/IdStack.h"

#include <algorithm>
#include <utility>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// Each thread reads back the number of its own failed check.
thread_local std::int32_t lastSocketError = 0;

struct StackState {
    std::mutex lock;
    // The same object as owned, readable without the lock; it never owns.
    std::atomic<TIdStack*> stack{nullptr};
    std::unique_ptr<TIdStack> owned;      // guarded by lock
    std::int32_t componentCount = 0;      // guarded by lock
    SocketStackFactory factory;           // guarded by lock
};

// Built on first use, so a component constructed during another unit's static initialization still
// finds it ready.
StackState& stackState() {
    static StackState state;
    return state;
}

}  // namespace

TIdStack::TIdStack() = default;
TIdStack::~TIdStack() = default;

std::int32_t TIdStack::LastSocketError() const { return lastSocketError; }

void TIdStack::setLastSocketError(std::int32_t errorNumber) { lastSocketError = errorNumber; }

TStringList& TIdStack::LocalAddressList() {
    if (!localAddressList_) localAddressList_ = std::make_unique<TStringList>();
    return *localAddressList_;
}

std::string TIdStack::StackLocalAddress() { return StackLocalAddresses()[0]; }

void TIdStack::FillLocalAddresses() {
    TStringList& list = LocalAddressList();
    // Cleared before the lookup: if that raises, the list stays empty instead of showing old
    // addresses.
    list.Clear();
    for (const Ipv4Address& address : StackHostAddresses(StackHostName())) {
        list.Add(AddressToText(address));
    }
}

const TStrings& TIdStack::StackLocalAddresses() {
    // FillLocalAddresses is virtual and an override need not create the list, so it is made here
    // before the dereference below.
    static_cast<void>(LocalAddressList());
    FillLocalAddresses();
    return *localAddressList_;
}

std::string TIdStack::SocketErrorText(std::int32_t errorNumber) { return SocketErrorMessage(errorNumber); }

std::int32_t TIdStack::StackSendFile(SocketFd /*handle*/, int /*fileFd*/, std::int64_t /*offset*/,
                                     std::int32_t /*length*/) {
    return -1;
}

// Success leaves the recorded number alone, while a tolerated failure is still recorded. With
// {10035} tolerated, -1 under error 10035 returns true and under 10054 raises.
bool TIdStack::CheckSocketResult(std::int32_t result, std::initializer_list<std::int32_t> tolerated) {
    if (result != -1) return false;
    const std::int32_t number = StackLastError();
    lastSocketError = number;
    if (std::find(tolerated.begin(), tolerated.end(), number) != tolerated.end()) return true;
    ReportSocketError(number);
}

bool TIdStack::CheckSocketResult(SocketFd result, std::initializer_list<std::int32_t> tolerated) {
    // Handles are unsigned, so only 0xFFFFFFFF maps to -1; 0x80000000 is a valid result here, not
    // a negative one.
    return CheckSocketResult(result == SocketFailure ? std::int32_t{-1} : std::int32_t{0}, tolerated);
}

void TIdStack::ReportSocketError(std::int32_t errorNumber) {
    throw EIdSocketError(errorNumber, SocketErrorText(errorNumber));
}

SocketFd TIdStack::NewSocketHandle(int socketType, int protocol) {
    const SocketFd handle = StackSocket(kAfInet, socketType, protocol);
    // Raised without CheckSocketResult, so LastSocketError keeps its earlier number.
    if (handle == SocketFailure) throw EIdInvalidSocket(kCannotAllocateSocket);
    return handle;
}

std::string TIdStack::LookupHost(const std::string& host) {
    if (SameText(host, "LOCALHOST")) return "127.0.0.1";
    if (IsIPv4Text(host)) return host;
    return StackHostByName(host);
}

bool TIdStack::IsIPv4Text(const std::string& text) {
    return IsValidIPText(text);
}

std::string TIdStack::DottedText(const Ipv4Address& address) {
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(address[i]);
    }
    return text;
}

void TIdStack::ParseDottedText(const std::string& text, Ipv4Address& address) {
    std::string rest = text;
    for (auto& byte : address) {
        const std::string piece = CutToken(rest, ".");
        // Only the low 8 bits are kept: 300 becomes 44.
        byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(StrToInt(piece)) & 0xFFu);
    }
}

Ipv4Address TIdStack::TextToAddress(const std::string& text) {
    Ipv4Address address{};
    TextToAddress(text, address);
    return address;
}

// --- Socket set ---------------------------------------------------------------

SocketFd TIdSocketListWindows::SocketAt(int index) const {
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<std::uint32_t>(index) >= count_) throw EIdStackSetSizeExceeded(kSetSizeExceeded);
    return handles_[static_cast<std::size_t>(index)];
}

void TIdSocketListWindows::AddSocket(SocketFd handle) {
    if (count_ >= static_cast<std::uint32_t>(SocketSetLimit)) throw EIdStackSetSizeExceeded(kSetSizeExceeded);
    handles_[count_++] = handle;
}

void TIdSocketListWindows::RemoveSocket(SocketFd handle) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (handles_[i] == handle) {
            // The last handle fills the gap, so order is not kept: removing 5 from 5, 7, 9 leaves
            // 9, 7. Only the first match goes.
            handles_[i] = handles_[count_ - 1];
            handles_[count_ - 1] = 0;
            --count_;
            return;
        }
    }
}

// --- Process-wide state ---------------------------------------------------------

std::mutex& StackLock() { return stackState().lock; }

TIdStack* SocketStack() { return stackState().stack.load(std::memory_order_acquire); }

std::int32_t ComponentInstanceCount() {
    std::lock_guard guard(StackLock());
    return stackState().componentCount;
}

// Takes effect at the next creation; a stack already alive stays. An empty factory brings back the
// platform's stack.
void SetSocketStackClass(SocketStackFactory factory) {
    std::lock_guard guard(StackLock());
    stackState().factory = std::move(factory);
}

// Takes no lock, because AcquireSocketStack calls it with the non-recursive StackLock held. For
// the same reason a factory must not call functions that take that lock.
std::unique_ptr<TIdStack> CreateSocketStack() {
    auto& state = stackState();
    return state.factory ? state.factory() : detail::makePlatformStack();
}

void AcquireSocketStack() {
    auto& state = stackState();
    std::lock_guard guard(state.lock);
    if (state.componentCount == 0) {
        state.owned = CreateSocketStack();  // raises before anything is counted
        // Release pairs with the acquire in SocketStack: a thread that sees the pointer also sees
        // the finished object.
        state.stack.store(state.owned.get(), std::memory_order_release);
    }
    ++state.componentCount;
}

void ReleaseSocketStack() noexcept {
    auto& state = stackState();
    std::lock_guard guard(state.lock);
    // A surplus release is ignored, so the count can't go negative.
    if (state.componentCount <= 0) return;
    if (--state.componentCount == 0) {
        // Unpublished before it is destroyed, so new readers get null. A pointer fetched earlier
        // is good only while its user holds a count.
        state.stack.store(nullptr, std::memory_order_release);
        state.owned.reset();
    }
}

}  // namespace tarvex
