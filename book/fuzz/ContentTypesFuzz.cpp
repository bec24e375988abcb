// A file's extension as the book's author wrote it: the content type found does not
// depend on letter case and is a type with its subtype.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "book/ContentTypes.h"

namespace {

void require(bool condition, const char* what, std::string_view extension) {
    if (!condition) {
        std::fprintf(stderr, "content types: %s for \"%.*s\"\n", what, static_cast<int>(extension.size()),
                     extension.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Most inputs should be extensions: the dot is given.
    const std::string extension = "." + std::string(reinterpret_cast<const char*>(data), size);
    for (const std::string_view text : {std::string_view(extension), std::string_view(extension).substr(1)}) {
        const std::string_view type = tarvex::detail::ContentTypeOfExtension(text);
        std::string lower(text);
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        require(tarvex::detail::ContentTypeOfExtension(lower) == type, "letter case changed the type", text);
        if (!type.empty()) {
            require(text.starts_with('.'), "a type for a text without its dot", text);
            const std::size_t slash = type.find('/');
            require(slash != std::string_view::npos && slash > 0 && slash + 1 < type.size(), "a type without a subtype",
                    text);
        }
    }
    return 0;
}
