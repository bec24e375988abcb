#pragma once
// The request and response records of one HTTP request, built on the header fields
// (IdHTTPHeaderFields.h). Writing a response to its connection is defined in
// IdHTTPResponseWriting.cpp.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/IdCookie.h"
#include "http/IdHTTPHeaderFields.h"
#include "text/HttpDates.h"
#include "text/Streams.h"
#include "text/StringList.h"

namespace tarvex {

class TIdHTTPSession;
class TIdTCPConnection;

inline constexpr std::string_view kServerSoftwareName = "Tarvex/2.0.3";

class TIdHTTPRequestInfo : public TIdRequestHeaderInfo {
public:
    TIdHTTPRequestInfo();

    // Also frees PostedBody and forgets the session.
    void Reset() override;

    // Fills ParamList from a parameter text: one decoded entry per piece between "&",
    // at most maxCount of them (the rest is dropped).
    void DecodeParams(std::string_view text, std::size_t maxCount = std::numeric_limits<std::size_t>::max());

    [[nodiscard]] bool HasCredentials() const { return hasCredentials_; }
    void SetHasCredentials(bool value) { hasCredentials_ = value; }
    [[nodiscard]] TIdServerCookies& RequestCookies() { return *requestCookies_; }
    [[nodiscard]] const TIdServerCookies& RequestCookies() const { return *requestCookies_; }
    [[nodiscard]] TStringList& ParamList() { return *paramList_; }
    [[nodiscard]] const TStringList& ParamList() const { return *paramList_; }
    // The stream that received the body, when the application supplied one.
    [[nodiscard]] TStream* PostedBody() const { return postedBody_.get(); }
    void SetPostedBody(std::unique_ptr<TStream> value) { postedBody_ = std::move(value); }
    std::unique_ptr<TStream> TakePostedBody() { return std::move(postedBody_); }
    [[nodiscard]] const std::string& RequestLine() const { return requestLine_; }
    void SetRequestLine(std::string value) { requestLine_ = std::move(value); }
    // The request line's text itself, for the request cycle to read the line into.
    [[nodiscard]] std::string& KeptRequestLine() { return requestLine_; }
    [[nodiscard]] const std::string& ClientAddress() const { return clientAddress_; }
    void SetClientAddress(std::string value) { clientAddress_ = std::move(value); }
    [[nodiscard]] TIdHTTPSession* CurrentSession() const { return currentSession_.get(); }
    void SetCurrentSession(std::shared_ptr<TIdHTTPSession> value) { currentSession_ = std::move(value); }
    [[nodiscard]] const std::string& DocumentPath() const { return documentPath_; }
    void SetDocumentPath(std::string value) { documentPath_ = std::move(value); }
    [[nodiscard]] const std::string& RequestMethod() const { return requestMethod_; }
    void SetRequestMethod(std::string value) { requestMethod_ = std::move(value); }
    [[nodiscard]] const std::string& ProtocolVersion() const { return protocolVersion_; }
    void SetProtocolVersion(std::string value) { protocolVersion_ = std::move(value); }
    [[nodiscard]] const std::string& AuthUser() const { return authUser_; }
    void SetAuthUser(std::string value) { authUser_ = std::move(value); }
    [[nodiscard]] const std::string& AuthPass() const { return authPass_; }
    void SetAuthPass(std::string value) { authPass_ = std::move(value); }
    [[nodiscard]] const std::string& ParamText() const { return paramText_; }
    void SetParamText(std::string value) { paramText_ = std::move(value); }
    [[nodiscard]] const std::string& QueryText() const { return queryText_; }
    void SetQueryText(std::string value) { queryText_ = std::move(value); }
    [[nodiscard]] const std::string& FormText() const { return formText_; }
    void SetFormText(std::string value) { formText_ = std::move(value); }

private:
    bool hasCredentials_ = false;
    std::unique_ptr<TIdServerCookies> requestCookies_;
    std::unique_ptr<TStringList> paramList_;
    std::unique_ptr<TStream> postedBody_;
    std::string requestLine_;
    std::string clientAddress_;
    std::shared_ptr<TIdHTTPSession> currentSession_;
    std::string documentPath_;
    std::string requestMethod_;
    std::string protocolVersion_;
    std::string authUser_;
    std::string authPass_;
    std::string paramText_;
    std::string queryText_;
    std::string formText_;
};

class TIdHTTPResponseInfo : public TIdResponseHeaderInfo {
public:
    // The connection the answer is written to (not owned).
    explicit TIdHTTPResponseInfo(TIdTCPConnection* connection);
    ~TIdHTTPResponseInfo() override;

    // Also releases the body stream and forgets the session; the connection stays.
    void Reset() override;

    // Entity lines, then Server, Content-Type, Location, Content-Length and
    // Last-Modified; a BasicRealm first turns the answer into a 401 challenge with
    // its own page. The length is settled by SettleContentLength.
    void BuildHeaderLines() override;
    // The one place the announced length is decided, from the body that will follow:
    // the body text's bytes, else the body stream's size. Without exact a length
    // already set stays, and none stays none; with exact (the request cycle) the
    // answer announces exactly what follows, 0 when nothing does. A 304 answer, which
    // has no body, announces no length.
    void SettleContentLength(bool exact);

    // Frees an owned body stream; either way there is no body stream afterwards.
    void ReleaseBodyStream();
    // Also sets Connection to "close" or "keep-alive".
    void SetCloseAfterResponse(bool value);
    // Sets the reason text from the table; 404 also closes the connection after the answer.
    void SetStatusCode(std::int32_t code);
    // The status line and the header block, once, in one send.
    void WriteHeaderBlock();
    // The body text, else the body stream, else a default page; the header block first
    // when it has not been written.
    void WriteBody();

    [[nodiscard]] const std::string& BasicRealm() const { return basicRealm_; }
    void SetBasicRealm(std::string value) { basicRealm_ = std::move(value); }
    [[nodiscard]] TIdTCPConnection* WriteConnection() const { return writeConnection_; }
    [[nodiscard]] std::int32_t StatusCode() const { return statusCode_; }
    [[nodiscard]] TIdServerCookies& ResponseCookies() { return *responseCookies_; }
    [[nodiscard]] TStream* BodyStream() const { return bodyStream_; }
    // The record owns this stream and frees it after sending or at its end.
    void SetBodyStream(std::unique_ptr<TStream> stream);
    // A stream the record only refers to (OwnsBodyStream false); it must outlive the record.
    void SetBodyStream(TStream* stream);
    // The stream the record owns, taken out of it (the record is left without a body);
    // null when it owns none.
    [[nodiscard]] std::unique_ptr<TStream> TakeBodyStream();
    [[nodiscard]] const std::string& BodyText() const { return bodyText_; }
    void SetBodyText(std::string value) { bodyText_ = std::move(value); }
    [[nodiscard]] bool CloseAfterResponse() const { return closeAfterResponse_; }
    [[nodiscard]] bool OwnsBodyStream() const { return ownedBodyStream_ != nullptr || bodyStream_ == nullptr; }
    [[nodiscard]] bool HeaderSent() const { return headerSent_; }
    [[nodiscard]] const std::string& StatusText() const { return statusText_; }
    void SetStatusText(std::string value) { statusText_ = std::move(value); }
    [[nodiscard]] TIdHTTPSession* CurrentSession() const { return currentSession_.get(); }
    void SetCurrentSession(std::shared_ptr<TIdHTTPSession> value) { currentSession_ = std::move(value); }
    [[nodiscard]] const std::string& SoftwareName() const { return softwareName_; }
    void SetSoftwareName(std::string value) { softwareName_ = std::move(value); }

    // Typed lines of a served file, written in this order after the entity's lines:
    // Accept-Ranges, Content-Range, ETag, Last-Modified and Date, the dates in GMT from
    // whole seconds since 1970. Empty texts and absent seconds write nothing.
    [[nodiscard]] const std::string& AcceptRanges() const { return acceptRanges_; }
    void SetAcceptRanges(std::string_view value) { acceptRanges_.assign(value); }
    [[nodiscard]] const std::string& ETag() const { return eTag_; }
    void SetETag(std::string_view value) { eTag_.assign(value); }
    // Last-Modified; without it LastModified (a local date-time), when set, is written
    // in GMT at the same place: one way for the line either way.
    [[nodiscard]] std::optional<std::int64_t> LastModifiedSecond() const { return lastModifiedSecond_; }
    void SetLastModifiedSecond(std::int64_t unixSecond) { lastModifiedSecond_ = unixSecond; }
    // The same with the date's text made already (kept with a served file).
    void SetLastModifiedDate(const HttpDateText& date) {
        lastModifiedSecond_ = date.second;
        lastModifiedText_ = date;
    }
    [[nodiscard]] std::optional<std::int64_t> DateSecond() const { return dateSecond_; }
    void SetDateSecond(std::int64_t unixSecond) { dateSecond_ = unixSecond; }

    // A body up to this size leaves in the same send as the header block; a larger one
    // follows it, a stream in chunks of the connection's SendBufferSize.
    static constexpr std::int64_t kOneSendBodyLimit = 64 * 1024;

private:
    // The size of the body WriteBody would send when it is small enough to join the
    // header block; -1 otherwise.
    [[nodiscard]] std::int64_t smallBodySize() const;
    // The status line, header lines, cookie lines and the empty line into block, with
    // room for extra bytes more; raises when the header block was written already.
    void composeHeaderBlock(std::string& block, std::size_t extra);
    // True when every line the answer has is one composePlainHeaderBlock writes.
    [[nodiscard]] bool hasPlainLines() const;
    // The header lines of such an answer written into block as BuildHeaderLines would
    // list them, without the list.
    void composePlainHeaderLines(std::string& block) const;
    // The typed lines' dates: the kept texts when they are for the same seconds.
    [[nodiscard]] HttpDateText lastModifiedText() const;
    [[nodiscard]] HttpDateText dateText() const;
    void appendDefaultPage(std::string& text) const;
    // WriteBody's two ways: the header block and a body of small bytes in one send, or
    // the body after the header block (written first when still due).
    void writeWithHeaderBlock(std::size_t small);
    void writeAfterHeaderBlock();
    void appendTypedHeaders() override;
    // What the constructor and Reset leave: no length, no wrapping, the program's
    // Server, "text/html" and 200.
    void setNewAnswerDefaults();
    // Appends count bytes of the body stream, from its start, to block; false when the
    // stream ended first (block then holds what it gave).
    bool readStreamInto(std::string& block, std::size_t count);

    std::string basicRealm_;
    TIdTCPConnection* writeConnection_;
    std::int32_t statusCode_ = 200;
    std::unique_ptr<TIdServerCookies> responseCookies_;
    TStream* bodyStream_ = nullptr;
    std::unique_ptr<TStream> ownedBodyStream_;
    std::string bodyText_;
    bool closeAfterResponse_ = false;
    bool headerSent_ = false;
    std::string statusText_;
    std::shared_ptr<TIdHTTPSession> currentSession_;
    std::string softwareName_;
    std::string acceptRanges_;
    std::string eTag_;
    std::optional<std::int64_t> lastModifiedSecond_;
    HttpDateText lastModifiedText_;
    std::optional<std::int64_t> dateSecond_;
    // The header block (and a small body) of the answer being written, kept for the next.
    std::string block_;
};

// The reason text of a status code; "Unknown Response Code" for codes not in the table.
[[nodiscard]] std::string_view StatusTextOf(std::int32_t code);

}  // namespace tarvex
