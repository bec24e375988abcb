// The request target as the request cycle takes it apart: split into its parts, each
// part URL-decoded, and back slashes normalised, on a single-byte and on a double-byte
// code page.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/CodePage.h"
#include "text/IdURI.h"

namespace {

// Prints the broken rule and aborts, so the fuzzer records the input as a crash; unlike assert,
// this also works under NDEBUG.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "uri: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the table is built at the first input and reused for later ones.
    static const tarvex::LeadByteTable korean = tarvex::LeadBytesForCodeset("CP949");
    static const tarvex::LeadByteTable none;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const tarvex::TIdURI uri(text);
    std::string path = tarvex::TIdURI::DecodePath(uri.UriPath()) + tarvex::TIdURI::DecodePath(uri.UriDocument()) +
                       uri.UriParams();
    // Measured after the joining, because NormalizeSlashes works in place and may only swap one
    // byte for another.
    const std::size_t pathSize = path.size();
    tarvex::detail::NormalizeSlashes(path, korean);
    require(path.size() == pathSize, "normalising slashes changed the length");
    std::string plain(text);
    tarvex::detail::NormalizeSlashes(plain, none);
    require(plain.size() == text.size(), "normalising slashes changed the length");

    const std::string decoded = tarvex::TIdURI::DecodeURL(text);
    // An escape of three characters gives at most one byte and "+" gives one blank, so decoding
    // can shorten a text but not lengthen it.
    require(decoded.size() <= text.size(), "decoding made the text longer");
    require(tarvex::TIdURI::DecodePath(text).size() <= text.size(), "decoding a path made it longer");
    const std::size_t parts = uri.UriProtocol().size() + uri.UriHost().size() + uri.UriPort().size() +
                              uri.UriPath().size() + uri.UriDocument().size() + uri.UriParams().size() +
                              uri.UriBookmark().size() + uri.UriUserName().size() + uri.UriPassword().size();
    require(parts <= 2 * text.size() + 16, "the parts are far longer than the text");
    return 0;
}
