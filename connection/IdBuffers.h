#pragma once
// The connection's buffers: a memory stream that hands out and drops bytes from its
// front, and the input buffer that marks consumed bytes instead of moving them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "text/Streams.h"

namespace tarvex {

class TIdSimpleBuffer;
// Told, after bytes have been dropped from a buffer's front, how many.
using TIdBufferBytesRemoved = std::function<void(TIdSimpleBuffer& ASender, std::int64_t AByteCount)>;

// A memory stream that can hand out and drop bytes from its front.
class TIdSimpleBuffer : public TMemoryStream {
public:
    TIdSimpleBuffer() = default;
    explicit TIdSimpleBuffer(TIdBufferBytesRemoved removeNotify) : removeNotify_(std::move(removeNotify)) {}

    // The first n bytes, dropped with SkipBytes; EIdNotEnoughDataInBuffer when
    // fewer are held.
    virtual std::string TakeBytes(std::int64_t n);
    // TakeBytes into bytes, whose memory is kept.
    void TakeBytesInto(std::string& bytes, std::int64_t n);
    // Drops the first n bytes (all of them: the memory is released).
    virtual void SkipBytes(std::int64_t n);

protected:
    // What TakeBytes and SkipBytes need of a buffer: where its front byte lies, and how
    // it drops all of its bytes or the first n of fewer than all (n > 0).
    [[nodiscard]] virtual const char* front() const { return Memory(); }
    virtual void dropAll() { Clear(); }
    virtual void dropFront(std::int64_t n);

private:
    TIdBufferBytesRemoved removeNotify_;
};

// The connection's input buffer. Consumed bytes are not moved: a read offset
// marks where the unread bytes begin, and the rest is moved to the front only
// once PackThreshold consumed bytes are held. As a stream it shows the unread
// bytes only (position 0 is the first unread byte).
class TIdManagedBuffer final : public TIdSimpleBuffer {
public:
    static constexpr std::int64_t PackThreshold = 32768;
    // Once every byte is read, a block up to this size stays for the next bytes.
    static constexpr std::size_t kKeptCapacity = 1024;

    using TIdSimpleBuffer::TIdSimpleBuffer;

    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return TIdSimpleBuffer::Size() - readOffset_; }
    [[nodiscard]] std::int64_t UnreadCount() { return TIdSimpleBuffer::Size() - readOffset_; }
    void SetSize(std::int64_t newSize) override;

    [[nodiscard]] const char* UnreadData() const { return Memory() + readOffset_; }
    // Releases the memory; runs no RemoveNotify.
    void EmptyBuffer();
    void Compact();
    // Appends bytes after the last unread one.
    void Append(const void* bytes, std::size_t count);

    [[nodiscard]] std::int64_t ReadOffset() const { return readOffset_; }

protected:
    [[nodiscard]] const char* front() const override { return UnreadData(); }
    // A request's few bytes: their block stays for the next request's; a larger one goes.
    void dropAll() override;
    // Marks them consumed; moves the rest to the front once PackThreshold are.
    void dropFront(std::int64_t n) override;

private:
    std::int64_t readOffset_ = 0;
};

}  // namespace tarvex
