#pragma once
// The connection's write buffer: between BeginBufferedWrite and EndBufferedWrite many
// small writes gather here and leave together (a whole header block in one send).
// Part of TIdTCPConnection; what leaves goes through its direct send.

#include <cstdint>
#include <memory>

#include "connection/IdBuffers.h"

namespace tarvex {

class TIdTCPConnection;

class WriteBuffer {
public:
    explicit WriteBuffer(TIdTCPConnection& connection) : connection_(connection) {}

    // Threshold <= 0: nothing leaves before End, which sends all in one send.
    void Begin(std::int32_t threshold);
    // Appends n bytes; at the threshold its first threshold bytes leave.
    void Append(const void* address, std::int32_t n);
    void Flush(std::int32_t n);
    void End();
    void Discard();
    [[nodiscard]] bool IsOpen() const { return buffer_ != nullptr; }

private:
    TIdTCPConnection& connection_;
    // Exists only while buffered writing is open.
    std::unique_ptr<TIdSimpleBuffer> buffer_;
    std::int32_t threshold_ = 0;
};

}  // namespace tarvex
