#pragma once
// A TIdIOHandler test double: hands out prepared chunks one receive at a time,
// reports timeouts, an orderly close or a failure under a Windows Sockets number,
// and records every send. Header-only, so each test executable compiles it with
// the connection layer it links.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "connection/IdIOHandler.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/IdStackPosix.h"

namespace tarvex {

class ScriptedIOHandler : public TIdIOHandler {
public:
    // Receive script, in order.
    ScriptedIOHandler& data(std::string bytes) {
        steps_.push_back(Step{Kind::data, std::move(bytes), 0});
        return *this;
    }
    // One wait that passes without data.
    ScriptedIOHandler& timeout() {
        steps_.push_back(Step{Kind::timeout, {}, 0});
        return *this;
    }
    // The peer's orderly close: every later receive returns 0.
    ScriptedIOHandler& close() {
        steps_.push_back(Step{Kind::close, {}, 0});
        return *this;
    }
    // One receive that fails with the given Windows Sockets number.
    ScriptedIOHandler& fail(std::int32_t errorNumber) {
        steps_.push_back(Step{Kind::fail, {}, errorNumber});
        return *this;
    }
    // The same bytes split into chunks at the given offsets.
    ScriptedIOHandler& split(const std::string& bytes, std::vector<std::size_t> cuts) {
        std::size_t from = 0;
        std::sort(cuts.begin(), cuts.end());
        for (const std::size_t cut : cuts) {
            if (cut > from && cut < bytes.size()) {
                data(bytes.substr(from, cut - from));
                from = cut;
            }
        }
        if (from < bytes.size()) data(bytes.substr(from));
        return *this;
    }

    // Send behaviour: at most this many bytes per send call (0: no limit).
    void setSendLimit(std::int32_t limit) { sendLimit_ = limit; }
    // The next send calls return these results in turn (-1 fails with sendError).
    void scriptSendResults(std::vector<std::int32_t> results, std::int32_t sendError = 10054) {
        sendResults_.assign(results.begin(), results.end());
        sendError_ = sendError;
    }

    bool IOActive() override { return active_; }
    void ShutIO() override {
        active_ = false;
        ++shutCount;
    }
    bool WaitReadable(std::int32_t ms) override {
        if (!active_) throw EIdConnClosedGracefully(kConnectionClosedGracefully);
        waits.push_back(ms);
        if (closed_) return true;
        if (steps_.empty()) return false;
        if (steps_.front().kind == Kind::timeout) {
            steps_.pop_front();
            return false;
        }
        return true;
    }
    std::int32_t ReceiveBytes(void* address, std::int32_t n) override {
        if (!active_) throw EIdClosedSocket(kDisconnected);
        requestedSizes.push_back(n);
        receiveAddresses.push_back(address);
        if (closed_ || steps_.empty()) return 0;
        Step& step = steps_.front();
        switch (step.kind) {
            case Kind::close:
                closed_ = true;
                steps_.pop_front();
                return 0;
            case Kind::fail:
                detail::setStackLastError(step.error);
                steps_.pop_front();
                return -1;
            case Kind::timeout:
                steps_.pop_front();
                return 0;
            case Kind::data:
                break;
        }
        const std::size_t count = std::min(step.bytes.size(), static_cast<std::size_t>(n));
        std::memcpy(address, step.bytes.data(), count);
        step.bytes.erase(0, count);
        if (step.bytes.empty()) steps_.pop_front();
        return static_cast<std::int32_t>(count);
    }
    std::int32_t SendBytes(const void* address, std::int32_t n) override {
        if (!active_) throw EIdClosedSocket(kDisconnected);
        offered.push_back(n);
        sendAddresses.push_back(address);
        std::int32_t count = sendLimit_ > 0 ? std::min(n, sendLimit_) : n;
        if (!sendResults_.empty()) {
            const std::int32_t scripted = sendResults_.front();
            sendResults_.pop_front();
            if (scripted < 0) {
                detail::setStackLastError(sendError_);
                return -1;
            }
            count = std::min(count, scripted);
        }
        sends.emplace_back(static_cast<const char*>(address), static_cast<std::size_t>(count));
        return count;
    }

    [[nodiscard]] std::string RemoteAddress() const override { return remoteAddress; }

    // Everything sent, in order.
    [[nodiscard]] std::string sent() const {
        std::string all;
        for (const auto& piece : sends) all += piece;
        return all;
    }
    [[nodiscard]] bool scriptDone() const { return steps_.empty(); }

    std::vector<std::string> sends;          // one entry per send call
    std::vector<std::int32_t> offered;        // bytes offered to each send call
    std::vector<std::int32_t> requestedSizes; // bytes asked of each receive call
    std::vector<std::int32_t> waits;          // the timeout of each wait
    std::vector<const void*> receiveAddresses;  // where each receive was asked to write
    std::vector<const void*> sendAddresses;     // where each send call read from
    int shutCount = 0;
    std::string remoteAddress;  // what RemoteAddress reports

private:
    enum class Kind { data, timeout, close, fail };
    struct Step {
        Kind kind;
        std::string bytes;
        std::int32_t error;
    };

    std::deque<Step> steps_;
    std::deque<std::int32_t> sendResults_;
    std::int32_t sendError_ = 10054;
    std::int32_t sendLimit_ = 0;
    bool active_ = true;
    bool closed_ = false;
};

}  // namespace tarvex
