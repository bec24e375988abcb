/*
 * Turns each line into UTF-8 text and keeps the furthest fallback any line needed, so EncodingText
 * describes the whole file only after every line has gone through Text.
 */
#include "book/RunFileDecoder.h"

#include <algorithm>
#include <optional>

#include "text/SystemFiles.h"
#include "text/UnicodeText.h"

namespace tarvex {

std::string RunFileDecoder::Text(std::string_view line) {
    if (IsValidUtf8(line)) return std::string(line);
    if (std::optional<std::string> text = detail::Utf8FromAnsiCodePage(line)) {
        // max follows the enumerator order, so a code page line read after an undecodable one
        // leaves bytes standing.
        read_ = std::max(read_, Read::codePage);
        return *std::move(text);
    }
    read_ = Read::bytes;
    return std::string(line);
}

std::string RunFileDecoder::EncodingText() const {
    switch (read_) {
    case Read::utf8: return "UTF-8";
    case Read::codePage: return detail::AnsiCodePageName() + " (not valid UTF-8)";
    case Read::bytes: break;
    }
    return "bytes as written (neither UTF-8 nor " + detail::AnsiCodePageName() + ")";
}

}  // namespace tarvex
