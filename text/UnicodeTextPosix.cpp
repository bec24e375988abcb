/*
 * Normalizes UTF-8 through utf8proc, for callers that have already checked the text.
 */
#include "text/UnicodeText.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace tarvex::detail {

std::optional<std::string> SystemNormalizedUtf8(std::string_view text, UnicodeForm form) {
    const auto options = static_cast<utf8proc_option_t>(
        UTF8PROC_STABLE | (form == UnicodeForm::nfc ? UTF8PROC_COMPOSE : UTF8PROC_DECOMPOSE));
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &mapped, options);
    // Takes the malloc'd result before the length is checked, so every return frees it.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    if (length < 0) {
        return std::nullopt;
    }
    // Copies by length, so a zero byte inside the text does not cut it short.
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

}  // namespace tarvex::detail
