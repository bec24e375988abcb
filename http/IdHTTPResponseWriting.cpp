// Response writing: the status line, the header block and a small body in one send; a
// large body after the header block.

#include "http/IdHTTPHeaderInfo.h"

#include <charconv>

#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Digits of a status code without a temporary text.
void appendDecimal(std::string& text, std::int32_t value) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion always fits
    // and its error code needs no check.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Gives the body's size when it may share a send with the header block, or -1 when it is too
// large. A body of exactly kOneSendBodyLimit bytes still counts as small; one byte more gives -1.
// The text is asked before the stream, the same precedence as in the two writing methods, so the
// size belongs to the body that is sent.
std::int64_t TIdHTTPResponseInfo::smallBodySize() const {
    if (!bodyText_.empty()) {
        const auto size = static_cast<std::int64_t>(bodyText_.size());
        return size <= kOneSendBodyLimit ? size : -1;
    }
    if (bodyStream_ != nullptr) {
        const std::int64_t size = bodyStream_->Size();
        return size <= kOneSendBodyLimit ? size : -1;
    }
    // Zero does not mean that nothing is sent: writeWithHeaderBlock adds the page itself.
    return 0;  // the default page
}

// True when composePlainHeaderLines can write all that is set. A realm, custom headers, an Expires
// value, a Date() value, a LastModified() without its second, wrapped lines or another separator
// need BuildHeaderLines instead. A new header field must be handled in the plain path or tested
// here, or plain answers would drop it silently.
bool TIdHTTPResponseInfo::hasPlainLines() const {
    const TIdHeaderList& lines = HeaderLines();
    return basicRealm_.empty() && CustomHeaders().Count() == 0 && Date() <= 0 && Expires() <= 0 &&
           (lastModifiedSecond_ || LastModified() <= 0) && !lines.WrapLongLines() && lines.HeaderSeparator() == ": ";
}

void TIdHTTPResponseInfo::composePlainHeaderLines(std::string& block) const {
    const auto line = [&block](std::string_view name, std::string_view value) {
        // An empty value writes no line at all, so unset fields leave no bare name in the block.
        if (!value.empty()) block.append(name).append(": ").append(value).append(kLineEnd);
    };
    const auto number = [&block](std::int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        block.append(digits, static_cast<std::size_t>(end - digits));
    };
    // The entity's lines, the typed lines, then Server and Location: BuildHeaderLines' order.
    line("Connection", Connection());
    line("Content-Version", ContentVersion());
    line("Content-Encoding", ContentEncoding());
    line("Content-Language", ContentLanguage());
    line("Content-Type", ContentType());
    // A negative length leaves the line out, while zero is written as "Content-Length: 0".
    if (ContentLength() >= 0) {
        block.append("Content-Length: ");
        number(ContentLength());
        block.append(kLineEnd);
    }
    line("Cache-control", CacheControl());
    line("Pragma", Pragma());
    if (!acceptRanges_.empty()) block.append("Accept-Ranges: ").append(acceptRanges_).append(kLineEnd);
    const TIdContentRange& range = ContentRange();
    if (range.size >= 0) {
        block.append("Content-Range: bytes ");
        if (range.first < 0) {
            block.append("*");
        } else {
            number(range.first);
            block.append("-");
            number(range.last);
        }
        block.append("/");
        number(range.size);
        block.append(kLineEnd);
    }
    if (!eTag_.empty()) block.append("ETag: ").append(eTag_).append(kLineEnd);
    if (lastModifiedSecond_) block.append("Last-Modified: ").append(lastModifiedText().View()).append(kLineEnd);
    if (dateSecond_) block.append("Date: ").append(dateText().View()).append(kLineEnd);
    line("Server", Server());
    line("Location", Location());
}

// Replaces the content of block with the status line, headers, cookies and closing empty line. The
// extra count only reserves room for a body the caller appends later; it adds no bytes.
void TIdHTTPResponseInfo::composeHeaderBlock(std::string& block, std::size_t extra) {
    if (headerSent_) {
        throw EIdHTTPHeaderAlreadyWritten(kHeaderAlreadyWritten);
    }
    // Set before composing, so if a later step throws, the response still counts as begun and a
    // second header block is refused.
    headerSent_ = true;
    block.clear();
    const bool plain = hasPlainLines();
    if (plain) {
        SettleContentLength(false);
        // The plain path writes straight into the block, so lines left in the list from earlier
        // must not linger there.
        HeaderLines().Clear();
        block.reserve(512 + statusText_.size() + extra);
    } else {
        BuildHeaderLines();
        // The 32 covers the fixed parts: "HTTP/1.1 ", the status digits, a space and two line
        // ends. Cookies are not counted, so the block may still grow.
        std::size_t size = 32 + statusText_.size() + extra;
        for (const std::string& line : HeaderLines()) {
            size += line.size() + kLineEnd.size();
        }
        block.reserve(size);
    }
    block.append("HTTP/1.1 ");
    appendDecimal(block, statusCode_);
    block.append(" ").append(statusText_).append(kLineEnd);
    if (plain) {
        composePlainHeaderLines(block);
    } else {
        for (const std::string& line : HeaderLines()) {
            block.append(line).append(kLineEnd);
        }
    }
    for (std::size_t i = 0; i < responseCookies_->Count(); ++i) {
        block.append("Set-Cookie: ").append(responseCookies_->CookieAt(i).ServerCookieText()).append(kLineEnd);
    }
    // The empty line ends the headers; whatever is appended after it is body.
    block.append(kLineEnd);
}

void TIdHTTPResponseInfo::WriteHeaderBlock() {
    composeHeaderBlock(block_, 0);
    // One write: the block leaves in one send (or joins a write buffer its caller opened).
    writeConnection_->WriteText(block_);
}

void TIdHTTPResponseInfo::WriteBody() {
    // Once the header block is out, composeHeaderBlock would throw, so -1 forces the path that
    // sends the body alone.
    const std::int64_t small = headerSent_ ? -1 : smallBodySize();
    if (small >= 0) {
        writeWithHeaderBlock(static_cast<std::size_t>(small));
    } else {
        writeAfterHeaderBlock();
    }
    // Reached only when the writing did not throw; after a failure the text and the stream are
    // still held.
    bodyText_.clear();
    ReleaseBodyStream();
}

void TIdHTTPResponseInfo::writeWithHeaderBlock(std::size_t small) {
    // The header block and a small body leave together, in one send.
    TIdTCPConnection& connection = *writeConnection_;
    std::string& block = block_;
    // The 64 is room for the default page, whose small is 0. Its markup and line end take 35
    // bytes, so "404 Not Found" brings it to 48.
    composeHeaderBlock(block, small + 64);
    if (!bodyText_.empty()) {
        connection.WriteText(block.append(bodyText_));
    } else if (bodyStream_ != nullptr) {
        // A stream body reports its write work as it would chunk by chunk.
        const std::size_t head = block.size();
        const bool whole = readStreamInto(block, small);
        // The head offset tells the connection where the headers stop and the body starts within
        // the one block.
        connection.WriteHeadedBody(block, head);
        // What came before the stream's end still went out, as it would have chunk by chunk.
        if (!whole) throw EIdNoDataToRead(kNoDataToRead);
    } else {
        appendDefaultPage(block);
        connection.WriteText(block);
    }
}

// Appends count bytes of the stream to block and tells whether all of them came. With count 10 and
// reads of 4, 3 and 0, the block grows by 7 and the result is false.
bool TIdHTTPResponseInfo::readStreamInto(std::string& block, std::size_t count) {
    const std::size_t start = block.size();
    block.resize(start + count);
    // The body is the whole stream, wherever the application left its position after filling it.
    bodyStream_->SetPosition(0);
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on from the last byte received.
    while (got < count) {
        const std::size_t n = bodyStream_->Read(block.data() + start + got, count - got);
        if (n == 0) {
            // Cuts off the unfilled tail, which would otherwise go out as zero bytes.
            block.resize(start + got);
            return false;
        }
        got += n;
    }
    return true;
}

void TIdHTTPResponseInfo::writeAfterHeaderBlock() {
    TIdTCPConnection& connection = *writeConnection_;
    // The header block may already have been sent by a direct call of WriteHeaderBlock; then only
    // the body follows.
    if (!headerSent_) {
        WriteHeaderBlock();
    }
    if (!bodyText_.empty()) {
        connection.WriteText(bodyText_);
    } else if (bodyStream_ != nullptr) {
        connection.WriteFromStream(*bodyStream_, true, false, 0);
    } else {
        std::string page;
        appendDefaultPage(page);
        connection.WriteText(page);
    }
}

// Builds the page for an answer with neither text nor stream, so 404 with "Not Found" shows "404
// Not Found" in bold.
void TIdHTTPResponseInfo::appendDefaultPage(std::string& text) const {
    text.append("<HTML><BODY><B>");
    appendDecimal(text, statusCode_);
    text.append(" ").append(statusText_).append("</B></BODY></HTML>").append(kLineEnd);
}

}  // namespace tarvex
