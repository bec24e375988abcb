#pragma once
// Splitting a URI text into its parts, and undoing "+" and percent escapes.

#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace tarvex {

class TIdURI {
public:
    // Splits uri when it is not empty.
    explicit TIdURI(std::string_view uri = {});
    virtual ~TIdURI() = default;
    TIdURI(const TIdURI&) = default;
    TIdURI& operator=(const TIdURI&) = default;

    // "+" becomes a blank, then each "%" with up to two hex digits becomes that
    // byte (1 to 255); anything else after "%" vanishes with what it took.
    [[nodiscard]] static std::string DecodeURL(std::string_view source);
    // The percent escapes alone, as DecodeURL reads them: in a path "+" is a name's own
    // character (C++.html); only forms write a blank as "+".
    [[nodiscard]] static std::string DecodePath(std::string_view source);
    // Every "\" that is not the trail byte of a two-byte character becomes "/".
    static void NormalizeSlashes(std::string& text);

    // The parameters start at the first "?" only; an "=" before it, or without one, is
    // part of the path or document.
    void SplitURI(std::string_view uri);

    [[nodiscard]] const std::string& UriDocument() const { return uriDocument_; }
    [[nodiscard]] const std::string& UriProtocol() const { return uriProtocol_; }
    [[nodiscard]] const std::string& UriText() const { return uriText_; }
    [[nodiscard]] const std::string& UriPort() const { return uriPort_; }
    [[nodiscard]] const std::string& UriPath() const { return uriPath_; }
    [[nodiscard]] const std::string& UriHost() const { return uriHost_; }
    [[nodiscard]] const std::string& UriBookmark() const { return uriBookmark_; }
    [[nodiscard]] const std::string& UriUserName() const { return uriUserName_; }
    [[nodiscard]] const std::string& UriPassword() const { return uriPassword_; }
    [[nodiscard]] const std::string& UriParams() const { return uriParams_; }

private:
    void splitPathPart(const std::string& work, const std::string& pathPrefix);

    std::string uriDocument_;
    std::string uriProtocol_;
    std::string uriText_;
    std::string uriPort_;
    std::string uriPath_;
    std::string uriHost_;
    std::string uriBookmark_;
    std::string uriUserName_;
    std::string uriPassword_;
    std::string uriParams_;
};

namespace detail {

// NormalizeSlashes with the lead bytes of a given code page.
void NormalizeSlashes(std::string& text, const LeadByteTable& leadBytes);

// Every byte but RFC 3986's unreserved characters and those of alsoPlain as "%XX": the
// reverse of DecodeURL for the links the program writes into its own pages.
[[nodiscard]] std::string PercentEncode(std::string_view text, std::string_view alsoPlain = {});

// True when path a comes before path b on a disc laid out folder by folder: segment by
// segment, by bytes ("/" and "\\" separate segments).
[[nodiscard]] bool BeforeInFolderOrder(std::string_view a, std::string_view b);

}  // namespace detail

}  // namespace tarvex
