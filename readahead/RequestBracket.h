#pragma once
// The requests being answered, as reading ahead sees them: a request always goes first, so
// no read starts while one is answered, and linked pages wait for a quiet moment after the
// last one ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvex {

class TStream;

class RequestBracket {
public:
    // One request being answered: while one lives, reading ahead starts no read.
    class Request {
    public:
        Request() = default;
        Request(Request&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Request& operator=(Request&& other) noexcept;
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        ~Request() { End(); }
        void End();

    private:
        friend class RequestBracket;
        explicit Request(RequestBracket* owner) : owner_(owner) {}
        RequestBracket* owner_ = nullptr;
    };

    // lock and wake: the reading thread's; slow: true once the book is known to lie on a slow
    // medium, where the first request's end lets linked pages be read; quiet: how long after
    // a request's end linked pages wait.
    RequestBracket(std::mutex& lock, std::condition_variable& wake, const std::atomic<bool>& slow,
                   std::chrono::nanoseconds quiet)
        : lock_(lock), wake_(wake), slow_(slow), quiet_(quiet) {}

    // A request arrives; counted without the lock (every request counts).
    [[nodiscard]] Request Begin() {
        requests_.fetch_add(1);
        return Request(this);
    }
    // Under lock: no request is being answered. Otherwise the last to end will wake the thread.
    [[nodiscard]] bool Allow();
    // Under lock: when linked pages may be read (now, or from a later moment on); none
    // before the browser's first request.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> IdleFrom() const;
    // Under lock: no request is being answered and, on a slow medium, the quiet time after
    // the last one's end has passed.
    [[nodiscard]] bool Quiet() const;
    // Other work of the reader's pause waits between these: the last request to end wakes it.
    void WaitBegins() { othersWaiting_.fetch_add(1); }
    void WaitEnds() { othersWaiting_.fetch_sub(1); }

private:
    void end();

    std::mutex& lock_;
    std::condition_variable& wake_;
    const std::atomic<bool>& slow_;
    const std::chrono::nanoseconds quiet_;
    std::atomic<int> requests_{0};
    std::atomic<bool> pausedForRequests_{false};
    std::atomic<int> othersWaiting_{0};
    // When the last request ended (steady clock, nanoseconds), kept once the medium is slow;
    // 0 until a request has ended.
    std::atomic<std::int64_t> lastRequestEnd_{0};
};

// A body sent from its file reads the drive while it is sent: the request lasts as long.
[[nodiscard]] std::unique_ptr<TStream> HeldWhileSent(std::unique_ptr<TStream> body, RequestBracket::Request request);

}  // namespace tarvex
