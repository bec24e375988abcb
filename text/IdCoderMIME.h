#pragma once
// Base64 decoding with the alphabet of RFC 2045, as Basic credentials use it.

#include <string>
#include <string_view>

#include "text/IdCoder3to4.h"

namespace tarvex {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class TIdDecoderMIME : public TIdDecoder4to3 {
public:
    TIdDecoderMIME();
};

// The base64 text of bytes, padded with "=" (the client's Basic credentials).
[[nodiscard]] std::string EncodeBase64(std::string_view bytes);

// The decoded bytes of a base64 text; errors of DecodeToStream reach the caller.
[[nodiscard]] std::string DecodeBase64(std::string_view text);

}  // namespace tarvex
