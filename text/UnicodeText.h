#pragma once
// UTF-8 as books' names and texts carry it: telling valid UTF-8 apart from a code page's
// bytes, and the two canonical forms of a name. The forms come from the system's Unicode
// tables (one source per system: UnicodeTextPosix.cpp, UnicodeTextWindows.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Reads UTF-8 piece by piece, so a file can be judged in the chunks it is read in: no
// overlong form, no surrogate, nothing past U+10FFFF, no sequence cut short at the end.
class Utf8Check {
public:
    void Add(std::string_view bytes);
    // True while everything added is UTF-8 and no sequence is left open.
    [[nodiscard]] bool Valid() const { return !invalid_ && pending_ == 0; }
    // True once a byte was added that no later bytes can make valid.
    [[nodiscard]] bool Failed() const { return invalid_; }
    // True once a byte above 127 was added.
    [[nodiscard]] bool HasNonAscii() const { return nonAscii_; }

private:
    bool invalid_ = false;
    bool nonAscii_ = false;
    int pending_ = 0;          // continuation bytes still to come
    unsigned char low_ = 0x80;  // the range the next continuation byte must fall in
    unsigned char high_ = 0xBF;
};

[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

enum class UnicodeForm { nfc, nfd };

// The text in the canonical form asked for (NFC composed, NFD decomposed); none when
// it is not valid UTF-8, as a name in a code page is not.
[[nodiscard]] std::optional<std::string> NormalizedText(std::string_view text, UnicodeForm form);

namespace detail {

// The system's normalization of a text already known to be valid UTF-8; none when the
// system fails.
[[nodiscard]] std::optional<std::string> SystemNormalizedUtf8(std::string_view text, UnicodeForm form);

}  // namespace detail
}  // namespace tarvex
