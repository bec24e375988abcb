#include "text/UnicodeText.h"

namespace tarvex {

void Utf8Check::Add(std::string_view bytes) {
    for (const char c : bytes) {
        if (invalid_) {
            return;
        }
        const auto b = static_cast<unsigned char>(c);
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                invalid_ = true;
                return;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        if (b < 0x80) {
            continue;
        }
        nonAscii_ = true;
        // The lead byte fixes the length and, for the edges of the ranges, what the
        // second byte may be (no overlong forms, no surrogates, nothing past U+10FFFF).
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0) low_ = 0xA0;
            if (b == 0xED) high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0) low_ = 0x90;
            if (b == 0xF4) high_ = 0x8F;
        } else {
            invalid_ = true;
        }
    }
}

bool IsValidUtf8(std::string_view bytes) {
    Utf8Check check;
    check.Add(bytes);
    return check.Valid();
}

std::optional<std::string> NormalizedText(std::string_view text, UnicodeForm form) {
    Utf8Check check;
    check.Add(text);
    if (!check.Valid()) {
        return std::nullopt;
    }
    // ASCII is its own form in both: most names are, and the system is not asked.
    if (!check.HasNonAscii()) {
        return std::string(text);
    }
    return detail::SystemNormalizedUtf8(text, form);
}

}  // namespace tarvex
