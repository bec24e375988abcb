// The connection's buffers: bytes handed out and dropped from the front.

#include "connection/IdBuffers.h"

#include <algorithm>
#include <cstring>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

// --- TIdSimpleBuffer -----------------------------------------------------------------
// One TakeBytes and one SkipBytes for both buffers: Size() is the count held (the
// unread count of the input buffer), and each buffer says how it drops bytes.

std::string TIdSimpleBuffer::TakeBytes(std::int64_t n) {
    std::string bytes;
    TakeBytesInto(bytes, n);
    return bytes;
}

void TIdSimpleBuffer::TakeBytesInto(std::string& bytes, std::int64_t n) {
    if (n > Size()) throw EIdNotEnoughDataInBuffer(kNotEnoughDataInBuffer);
    bytes.assign(front(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
}

void TIdSimpleBuffer::SkipBytes(std::int64_t n) {
    const std::int64_t size = Size();
    if (n > size) throw EIdNotEnoughDataInBuffer(kNotEnoughDataInBuffer);
    if (n == size) {
        dropAll();
    } else if (n > 0) {
        dropFront(n);
    }
    if (removeNotify_) removeNotify_(*this, n);
}

void TIdSimpleBuffer::dropFront(std::int64_t n) {
    const std::int64_t size = Size();
    const std::int64_t position = Position();
    std::memmove(Memory(), Memory() + n, static_cast<std::size_t>(size - n));
    SetSize(size - n);
    SetPosition(std::max<std::int64_t>(position - n, 0));
}

// --- TIdManagedBuffer ----------------------------------------------------------------

std::int64_t TIdManagedBuffer::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Positions of the whole block; the base's own end would be the unread count.
    std::int64_t raw = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning:
            raw = TMemoryStream::Seek(offset + readOffset_, TSeekOrigin::soBeginning);
            break;
        case TSeekOrigin::soCurrent:
            raw = TMemoryStream::Seek(offset, TSeekOrigin::soCurrent);
            break;
        case TSeekOrigin::soEnd:
            raw = TMemoryStream::Seek(TMemoryStream::Size() + offset, TSeekOrigin::soBeginning);
            break;
    }
    if (raw < readOffset_) raw = TMemoryStream::Seek(readOffset_, TSeekOrigin::soBeginning);
    return raw - readOffset_;
}

void TIdManagedBuffer::SetSize(std::int64_t newSize) {
    TMemoryStream::SetSize(std::max<std::int64_t>(newSize, 0) + readOffset_);
}

void TIdManagedBuffer::dropFront(std::int64_t n) {
    readOffset_ += n;
    if (readOffset_ >= PackThreshold) Compact();
}

void TIdManagedBuffer::dropAll() {
    if (bytes_.capacity() > kKeptCapacity) {
        EmptyBuffer();
        return;
    }
    TMemoryStream::SetSize(0);
    TMemoryStream::Seek(0, TSeekOrigin::soBeginning);
    readOffset_ = 0;
}

void TIdManagedBuffer::EmptyBuffer() {
    Clear();
    readOffset_ = 0;
}

void TIdManagedBuffer::Compact() {
    if (readOffset_ <= 0) return;
    const std::int64_t unread = UnreadCount();
    std::memmove(Memory(), Memory() + readOffset_, static_cast<std::size_t>(unread));
    readOffset_ = 0;
    TMemoryStream::SetSize(unread);
    TMemoryStream::Seek(0, TSeekOrigin::soBeginning);
}

void TIdManagedBuffer::Append(const void* bytes, std::size_t count) {
    TMemoryStream::Seek(TMemoryStream::Size(), TSeekOrigin::soBeginning);
    TMemoryStream::WriteBuffer(bytes, count);
}

}  // namespace tarvex
