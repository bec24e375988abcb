#include "connection/WriteBuffer.h"

#include "connection/IdTCPConnection.h"
#include "errors/ScopeExit.h"

namespace tarvex {

void WriteBuffer::Begin(std::int32_t threshold) {
    buffer_ = std::make_unique<TIdSimpleBuffer>();
    threshold_ = threshold;
}

void WriteBuffer::Append(const void* address, std::int32_t n) {
    buffer_->Seek(0, TSeekOrigin::soEnd);
    buffer_->WriteBuffer(address, static_cast<std::size_t>(n));
    if (threshold_ > 0 && buffer_->Size() >= threshold_) Flush(threshold_);
}

void WriteBuffer::Flush(std::int32_t n) {
    if (!buffer_) return;
    const std::int64_t size = buffer_->Size();
    if (size == 0) return;
    if (n == -1 || n > size) {
        connection_.WriteBytes(buffer_->Memory(), static_cast<std::int32_t>(size), true);
        buffer_->Clear();
    } else {
        connection_.WriteBytes(buffer_->Memory(), n, true);
        buffer_->SkipBytes(n);
    }
}

void WriteBuffer::End() {
    // The write buffer goes also when the flush raises.
    TryFinally([this] { connection_.FlushBufferedWrite(-1); }, [this] { buffer_.reset(); });
}

void WriteBuffer::Discard() {
    if (buffer_) buffer_->Clear();
}

}  // namespace tarvex
