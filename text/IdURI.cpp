/*
 * Splits a URI text into its parts and converts between plain and percent-escaped text. SplitURI
 * normalizes slashes, clears the old parts, then cuts pieces off a working copy from left to
 * right, so each step depends on what the one before has removed. splitPathPart handles the path,
 * document and parameters for texts with and without "://". The decoding and encoding functions
 * and the folder-order comparison keep no state.
 */
#include "text/IdURI.h"

#include <algorithm>

#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace detail {

// Works in place and one byte for one, so the length and all positions in the text stay the same.
void NormalizeSlashes(std::string& text, const LeadByteTable& leadBytes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (leadBytes.IsLeadByte(text[i])) {
            ++i;  // its trail byte may be "\" and stays
        } else if (text[i] == '\\') {
            text[i] = '/';
        }
    }
}

}  // namespace detail

TIdURI::TIdURI(std::string_view uri) {
    if (!uri.empty()) SplitURI(uri);
}

std::string TIdURI::DecodeURL(std::string_view source) {
    std::string text(source);
    // Before any escape is read, so that "%2B" survives as "+".
    for (char& c : text) {
        if (c == '+') c = ' ';
    }
    return DecodePath(text);
}

// Reads the text once and never looks again at what it wrote, so "%2541" becomes "%41" and not
// "A".
std::string TIdURI::DecodePath(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] != '%') {
            out.push_back(source[i]);
            ++i;
            continue;
        }
        // A "%" near the end takes whatever is left, perhaps nothing; i then moves by the number
        // of characters really taken.
        const std::string digits(source.substr(i + 1, 2));
        i += 1 + digits.size();
        // The "$" makes TryStrToInt read hex: "%41" becomes "$41", which is 65 or "A". A lone "$"
        // or a character that is no hex digit gives no value, and "%00" is dropped by the range
        // test.
        const auto value = TryStrToInt("$" + digits);
        if (value && *value >= 1 && *value <= 255) out.push_back(static_cast<char>(*value));
    }
    return out;
}

void TIdURI::NormalizeSlashes(std::string& text) {
    detail::NormalizeSlashes(text, ActiveLeadBytes());
}

void TIdURI::splitPathPart(const std::string& work, const std::string& pathPrefix) {
    // Only "?" starts the parameters: without one, an "=" is part of the name (saved
    // pages are named "list.php=page=1.html" or "x=y.html").
    const int q = TextPos("?", work);
    // The search for the last slash stops at the "?", so slashes in the parameters do not count.
    // In "docs/a.html?x=1/2" q is 12 and slash 5, giving the path "docs/", the document "a.html"
    // and the parameters "?x=1/2" with their "?".
    const int slash = FindLast("/", work, q > 0 ? q : -1);
    const auto slashCount = static_cast<std::size_t>(slash);
    uriPath_ = pathPrefix + work.substr(0, slashCount);
    if (q > 0) {
        uriDocument_ = work.substr(0, static_cast<std::size_t>(q - 1));
        uriParams_ = work.substr(static_cast<std::size_t>(q - 1));
    } else {
        uriDocument_ = work;
    }
    // The document was copied with its path in front; the 1-based slash position is also the
    // number of characters to remove.
    uriDocument_.erase(0, slashCount);
}

void TIdURI::SplitURI(std::string_view uri) {
    uriText_ = std::string(uri);
    NormalizeSlashes(uriText_);
    // The copy is used up piece by piece while uriText_ keeps the whole normalized text.
    std::string work = uriText_;
    uriDocument_.clear();
    uriProtocol_.clear();
    uriPort_.clear();
    uriPath_.clear();
    uriHost_.clear();
    uriBookmark_.clear();
    uriUserName_.clear();
    uriPassword_.clear();
    // The parts must be empty before the split: splitPathPart sets uriParams_ only when there is a
    // "?", and the last step tests uriBookmark_.
    uriParams_.clear();

    const int p = TextPos("://", work);
    if (p == 0) {
        splitPathPart(work, "");
    } else {
        uriProtocol_ = work.substr(0, static_cast<std::size_t>(p - 1));
        work.erase(0, static_cast<std::size_t>(p - 1) + 3);
        std::string authority = CutToken(work, "/");
        const int at = TextPos("@", authority);
        // Holds "user:password" for a moment; the cut at ":" below takes the user name off and
        // leaves the password.
        uriPassword_ = at > 0 ? authority.substr(0, static_cast<std::size_t>(at - 1)) : std::string();
        if (at > 0) authority.erase(0, static_cast<std::size_t>(at));
        uriUserName_ = CutToken(uriPassword_, ":");
        if (uriUserName_.empty()) uriPassword_.clear();
        uriHost_ = CutToken(authority, ":");
        // What is left after the host is cut off: "host:80" leaves "80", and a host without ":"
        // leaves nothing.
        uriPort_ = authority;
        // The "/" prefix puts back the slash that was used up when the authority was cut off.
        splitPathPart(work, "/");
        uriBookmark_ = uriDocument_;
        uriDocument_ = CutToken(uriBookmark_, "#");
    }
    // A "#" after the parameters is still inside them at this point: "?x=1#top" becomes the
    // parameters "?x=1" and the bookmark "top".
    if (uriBookmark_.empty()) {
        uriBookmark_ = uriParams_;
        uriParams_ = CutToken(uriBookmark_, "#");
    }
}

namespace detail {

bool BeforeInFolderOrder(std::string_view a, std::string_view b) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            // A separator ends a segment, so it comes before every other byte.
            if (separator(a[i]) != separator(b[i])) {
                // By plain bytes "a.b" would come before "a/z", since "." is 46 and "/" 47; here
                // the contents of folder "a" come first.
                return separator(a[i]);
            }
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
    }
    // When one path begins the other, the shorter comes first. Equal paths give false, as a sort's
    // comparison must.
    return a.size() < b.size();
}

std::string PercentEncode(std::string_view text, std::string_view alsoPlain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        // A zero byte is escaped even if alsoPlain contains one.
        if (unreserved || (c != '\0' && alsoPlain.find(c) != std::string_view::npos)) {
            encoded += c;
        } else {
            encoded += '%';
            // High half first: byte 233 is 14 and 9, written "%E9". A "+" becomes "%2B", so
            // DecodeURL does not turn it into a blank.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace detail

}  // namespace tarvex
