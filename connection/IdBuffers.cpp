// The connection's buffers: bytes handed out and dropped from the front.

#include "connection/IdBuffers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "connection/IdAntiFreezeBase.h"
#include "connection/IdIOHandler.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdIntercept.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"
#include "text/StringList.h"

namespace tarvex {

namespace {

[[noreturn]] void raiseNotEnoughData() { throw EIdNotEnoughDataInBuffer(kNotEnoughDataInBuffer); }

}  // namespace

// --- TIdSimpleBuffer -----------------------------------------------------------------

std::string TIdSimpleBuffer::TakeBytes(std::int64_t n) {
    if (n > Size()) raiseNotEnoughData();
    std::string bytes(Memory(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
    return bytes;
}

void TIdSimpleBuffer::SkipBytes(std::int64_t n) {
    const std::int64_t size = Size();
    if (n > size) raiseNotEnoughData();
    if (n == size) {
        Clear();
    } else if (n > 0) {
        const std::int64_t position = Position();
        std::memmove(Memory(), Memory() + n, static_cast<std::size_t>(size - n));
        SetSize(size - n);
        SetPosition(std::max<std::int64_t>(position - n, 0));
    }
    notifyRemoved(n);
}

void TIdSimpleBuffer::notifyRemoved(std::int64_t n) {
    if (removeNotify_) removeNotify_(*this, n);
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

std::string TIdManagedBuffer::TakeBytes(std::int64_t n) {
    if (n > UnreadCount()) raiseNotEnoughData();
    std::string bytes(UnreadData(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
    return bytes;
}

void TIdManagedBuffer::TakeBytesInto(std::string& bytes, std::int64_t n) {
    if (n > UnreadCount()) raiseNotEnoughData();
    bytes.assign(UnreadData(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
}

void TIdManagedBuffer::SkipBytes(std::int64_t n) {
    const std::int64_t unread = UnreadCount();
    if (n > unread) raiseNotEnoughData();
    if (n == unread && bytes_.capacity() <= kKeptCapacity) {
        // A request's few bytes: the block stays for the next request's.
        TMemoryStream::SetSize(0);
        TMemoryStream::Seek(0, TSeekOrigin::soBeginning);
        readOffset_ = 0;
    } else if (n == unread) {
        EmptyBuffer();
    } else if (n > 0) {
        readOffset_ += n;
        if (readOffset_ >= PackThreshold) Compact();
    }
    notifyRemoved(n);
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
