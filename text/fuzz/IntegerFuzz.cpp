// Integer conversion of outside text (port numbers, lengths, ranges, cookie ages): the
// throwing, defaulting and optional forms must agree, and a value read back from its
// own decimal text must be the same value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "text/RunTime.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "integer conversion: %s\n", what);
        std::abort();
    }
}

template <class Int, class Try, class Throwing>
void checkForms(std::string_view text, Try tryForm, Throwing throwingForm) {
    const std::optional<Int> tried = tryForm(text);
    try {
        const Int value = throwingForm(text);
        require(tried && *tried == value, "the throwing form read what the optional form refused");
    } catch (const tarvex::EConvertError&) {
        require(!tried, "the throwing form refused what the optional form read");
    }
    if (tried) {
        const std::optional<Int> again = tryForm(std::to_string(*tried));
        require(again && *again == *tried, "a value does not read back from its decimal text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkForms<std::int32_t>(text, tarvex::TryStrToInt, tarvex::StrToInt);
    checkForms<std::int64_t>(text, tarvex::TryStrToInt64, tarvex::StrToInt64);
    const std::optional<std::int32_t> tried = tarvex::TryStrToInt(text);
    require(tarvex::StrToIntDef(text, 7) == tried.value_or(7), "the defaulting form differs");
    return 0;
}
