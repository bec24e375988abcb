// Base64 as Basic credentials bring it: any text decodes or raises the project's own
// error, and any bytes come back unchanged through encoding and decoding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "text/IdCoderMIME.h"
#include "text/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string decoded = tarvex::DecodeBase64(text);
        if (decoded.size() > text.size() / 4 * 3) {
            std::fprintf(stderr, "base64: %zu bytes decoded from %zu characters\n", decoded.size(), text.size());
            std::abort();
        }
    } catch (const tarvex::EIdException&) {
        // uneven size
    }
    if (tarvex::DecodeBase64(tarvex::EncodeBase64(text)) != text) {
        std::fprintf(stderr, "base64: the bytes do not come back\n");
        std::abort();
    }
    return 0;
}
