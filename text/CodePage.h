#pragma once
// Which bytes start a two-byte character in the active code page. Texts are
// bytes; on a double-byte code page (Korean, Chinese, Japanese) searches and
// byte-wise rewrites must step over a lead byte and its trail byte together.

#include <array>
#include <string_view>

namespace tarvex {

class LeadByteTable {
public:
    constexpr LeadByteTable() = default;
    constexpr void SetRange(unsigned char first, unsigned char last) {
        for (unsigned value = first; value <= last; ++value) lead_[value] = true;
        any_ = any_ || first <= last;
    }
    [[nodiscard]] constexpr bool IsLeadByte(char c) const { return lead_[static_cast<unsigned char>(c)]; }
    // True for a single-byte or UTF-8 code page: there are no lead bytes.
    [[nodiscard]] constexpr bool Empty() const { return !any_; }

private:
    std::array<bool, 256> lead_{};
    bool any_ = false;
};

// The lead bytes of a code set named as in a locale name's ".codeset" part
// ("EUC-KR", "CP949", "Big5", "SJIS", "GBK" ...); empty for anything else,
// UTF-8 included.
[[nodiscard]] LeadByteTable LeadBytesForCodeset(std::string_view codeset);

// The lead bytes of a locale name such as "ko_KR.EUC-KR" or "ko_KR.eucKR@euro"
// (its code set part); empty for a name without a code set.
[[nodiscard]] LeadByteTable LeadBytesForLocale(std::string_view localeName);

// The process's code page, read once at start-up: on POSIX the code set of
// LC_ALL, LC_CTYPE or LANG (the first one set); on Windows the ANSI code page's
// lead-byte ranges as the system reports them. Not changed afterwards.
[[nodiscard]] const LeadByteTable& ActiveLeadBytes();

// IsLeadByte of the active code page.
[[nodiscard]] bool IsLeadByte(char c);

}  // namespace tarvex
