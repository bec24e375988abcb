#include "text/UnicodeText.h"

#include <windows.h>

#include "errors/WideText.h"

namespace tarvex::detail {

std::optional<std::string> SystemNormalizedUtf8(std::string_view text, UnicodeForm form) {
    const std::wstring wide = WideFromUtf8(text);  // valid UTF-8: nothing is replaced
    const NORM_FORM norm = form == UnicodeForm::nfc ? NormalizationC : NormalizationD;
    const int length = static_cast<int>(wide.size());
    // The first call estimates the length; a decomposition may need more than the
    // estimate, and the system then says how much.
    int size = ::NormalizeString(norm, wide.data(), length, nullptr, 0);
    for (int attempt = 0; attempt < 8 && size > 0; ++attempt) {
        std::wstring out(static_cast<std::size_t>(size), L'\0');
        const int written = ::NormalizeString(norm, wide.data(), length, out.data(), size);
        if (written > 0) {
            out.resize(static_cast<std::size_t>(written));
            return Utf8FromWide(out);
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
        size = -written;
    }
    return std::nullopt;
}

}  // namespace tarvex::detail
