// Parameters from a query or a url-encoded form body: split at "&", each piece
// URL-decoded into the request's parameter list.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "http/IdCustomHTTPServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarvex::TIdHTTPRequestInfo request;
    request.DecodeParams(text);
    const tarvex::TStringList& params = request.ParamList();
    std::size_t bytes = 0;
    for (const std::string& param : params) {
        bytes += param.size();
    }
    // Decoding never lengthens a piece, and pieces never overlap.
    if (bytes > text.size()) {
        std::fprintf(stderr, "params: %zu bytes of parameters from %zu bytes\n", bytes, text.size());
        std::abort();
    }
    if (params.Count() > 0) {
        (void)params.Values(params.Names(0));
    }
    return 0;
}
