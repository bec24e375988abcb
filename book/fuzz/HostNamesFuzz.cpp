// The Host header as any page the reader visits may send it: the check answers without
// fault, letter case never changes its answer, and a port added to a name without one
// keeps the answer the name had.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "book/HostNames.h"

namespace {

void require(bool condition, const char* what, std::string_view host) {
    if (!condition) {
        std::fprintf(stderr, "host names: %s for \"%.*s\"\n", what, static_cast<int>(host.size()), host.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view host(reinterpret_cast<const char*>(data), size);
    const bool served = tarvex::IsServedHost(host);

    std::string upper(host);
    std::string lower(host);
    for (std::size_t i = 0; i < host.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[i])));
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(host[i])));
    }
    require(tarvex::IsServedHost(upper) == served, "upper case changed the answer", host);
    require(tarvex::IsServedHost(lower) == served, "lower case changed the answer", host);

    if (!host.empty() && host.find(':') == std::string_view::npos && host.front() != '[') {
        require(tarvex::IsServedHost(std::string(host) + ":8093") == served, "a port changed the answer", host);
    }
    return 0;
}
