#pragma once
// Decoding of four 6-bit characters into three bytes, for any 64-character alphabet.

#include <array>
#include <cstdint>
#include <string_view>

#include "text/IdCoder.h"

namespace tarvex {

// Each character code's 6-bit value; 255 for codes outside the alphabet.
using TIdDecodeTable = std::array<std::uint8_t, 256>;

// Every entry 255, then the alphabet's character at index k gets the value k.
constexpr void BuildDecodeTable(std::string_view alphabet, TIdDecodeTable& table) {
    table.fill(255);
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
        table[static_cast<unsigned char>(alphabet[k])] = static_cast<std::uint8_t>(k);
    }
}

class TIdDecoder4to3 : public TIdDecoder {
public:
    // Raises EIdException "Uneven size in DecodeToStream." for a length that is
    // not a multiple of 4, before anything is written. Characters outside the
    // alphabet are not rejected: their value 255 enters the group's bits.
    void DecodeToStream(std::string_view text, TStream& destination) override;
    [[nodiscard]] std::array<std::uint8_t, 3> DecodeGroup(std::string_view fourChars) const;

    [[nodiscard]] char FillChar() const { return fillChar_; }
    void SetFillChar(char value) { fillChar_ = value; }
    [[nodiscard]] const TIdDecodeTable& ValueTable() const { return valueTable_; }

protected:
    TIdDecodeTable valueTable_{};
    char fillChar_ = '=';
};

}  // namespace tarvex
