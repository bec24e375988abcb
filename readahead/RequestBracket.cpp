#include "readahead/RequestBracket.h"

#include "text/Streams.h"

namespace tarvex {

namespace {

class HeldBody : public TStream {
public:
    HeldBody(std::unique_ptr<TStream> body, RequestBracket::Request request)
        : body_(std::move(body)), request_(std::move(request)) {}
    std::size_t Read(void* buffer, std::size_t count) override { return body_->Read(buffer, count); }
    std::size_t Write(const void* buffer, std::size_t count) override { return body_->Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return body_->Seek(offset, origin); }
    std::int64_t Size() override { return body_->Size(); }
    void SetSize(std::int64_t newSize) override { body_->SetSize(newSize); }
    std::optional<FileSpan> FileSpanFromPosition() override { return body_->FileSpanFromPosition(); }

private:
    std::unique_ptr<TStream> body_;
    RequestBracket::Request request_;
};

}  // namespace

RequestBracket::Request& RequestBracket::Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        End();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

void RequestBracket::Request::End() {
    if (RequestBracket* owner = std::exchange(owner_, nullptr)) {
        owner->end();
    }
}

void RequestBracket::end() {
    // The first request's end lets linked pages be read: the thread may wait for it.
    const bool first = slow_.load(std::memory_order_relaxed) &&
                       lastRequestEnd_.exchange(std::chrono::steady_clock::now().time_since_epoch().count()) == 0;
    // Only a thread that waits for the requests to end is woken: an idle one is left asleep.
    if ((requests_.fetch_sub(1) == 1 && (pausedForRequests_.load() || othersWaiting_.load() > 0)) || first) {
        // Under the lock, so that the thread cannot miss it between its look and its wait.
        { const std::lock_guard<std::mutex> guard(lock_); }
        wake_.notify_all();
    }
}

bool RequestBracket::Allow() {
    // Said before the count is looked at, so that the last request to end sees it.
    pausedForRequests_ = true;
    if (requests_.load() == 0) {
        pausedForRequests_ = false;
        return true;
    }
    return false;
}

std::optional<std::chrono::steady_clock::time_point> RequestBracket::IdleFrom() const {
    const std::int64_t ended = lastRequestEnd_.load(std::memory_order_relaxed);
    if (ended == 0) {
        return std::nullopt;
    }
    const std::chrono::steady_clock::time_point at{std::chrono::steady_clock::duration(ended)};
    return at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(quiet_);
}

bool RequestBracket::Quiet() const {
    if (requests_.load() != 0) {
        return false;
    }
    // On a slow medium the drive is the reader's until they have been on a page a while.
    const std::int64_t ended = lastRequestEnd_.load(std::memory_order_relaxed);
    const auto since = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(ended);
    return !slow_ || (ended != 0 && since >= quiet_);
}

std::unique_ptr<TStream> HeldWhileSent(std::unique_ptr<TStream> body, RequestBracket::Request request) {
    return std::make_unique<HeldBody>(std::move(body), std::move(request));
}

}  // namespace tarvex
