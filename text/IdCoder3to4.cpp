/*
 * Decodes text in groups of four characters, packing each into 24 bits and splitting these into
 * three bytes. The result is gathered in memory and written in one call at the end.
 */
#include "text/IdCoder3to4.h"

#include <string>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

std::array<std::uint8_t, 3> TIdDecoder4to3::DecodeGroup(std::string_view fourChars) const {
    const auto value = [&](std::size_t i) {
        return static_cast<std::uint32_t>(valueTable_[static_cast<unsigned char>(fourChars[i])]);
    };
    // With the base64 values 19, 22, 5 and 46 ("TWFu") this is 0x4D616E, the bytes of "Man".
    const std::uint32_t v = (value(0) << 18) | (value(1) << 12) | (value(2) << 6) | value(3);
    return {static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
            static_cast<std::uint8_t>(v & 0xFF)};
}

void TIdDecoder4to3::DecodeToStream(std::string_view text, TStream& destination) {
    if (text.size() % 4 != 0) throw EIdException(kUnevenSizeInDecodeToStream);
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const std::string_view group = text.substr(at, 4);
        const auto decoded = DecodeGroup(group);
        std::size_t keep = 3;
        // "TQ==" keeps one byte and "TWE=" two; the fill characters' bits fall only into the bytes
        // dropped here.
        if (group[2] == fillChar_) {
            keep = 1;
        } else if (group[3] == fillChar_) {
            keep = 2;
        }
        for (std::size_t i = 0; i < keep; ++i) bytes.push_back(static_cast<char>(decoded[i]));
    }
    if (!bytes.empty()) destination.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace tarvex
