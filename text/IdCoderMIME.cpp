/*
 * Sets up the four-to-three decoder for base64 and converts whole strings both ways. Decoding goes
 * through a decoder and a string stream local to the call, while encoding is done here directly,
 * three bytes to four characters.
 */
#include "text/IdCoderMIME.h"

namespace tarvex {

namespace {

constexpr TIdDecodeTable buildBase64Table() {
    TIdDecodeTable table{};
    BuildDecodeTable(kBase64Alphabet, table);
    return table;
}

// Built once, before any thread runs; only read afterwards.
constexpr TIdDecodeTable kBase64DecodeTable = buildBase64Table();

}  // namespace

TIdDecoderMIME::TIdDecoderMIME() {
    valueTable_ = kBase64DecodeTable;
    fillChar_ = '=';
}

std::string DecodeBase64(std::string_view text) {
    TIdDecoderMIME decoder;
    TStringStream bytes;
    decoder.DecodeToStream(text, bytes);
    return bytes.DataString();
}

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for an input of fewer than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace tarvex
