#pragma once
// Base of the decoders: text in, bytes written to a stream.

#include <string_view>

#include "text/Streams.h"

namespace tarvex {

class TIdDecoder {
public:
    TIdDecoder() = default;
    TIdDecoder(const TIdDecoder&) = delete;
    TIdDecoder& operator=(const TIdDecoder&) = delete;
    virtual ~TIdDecoder() = default;

    virtual void DecodeToStream(std::string_view text, TStream& destination) = 0;
};

}  // namespace tarvex
