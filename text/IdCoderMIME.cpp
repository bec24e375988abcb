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

}  // namespace tarvex
