#pragma once
// Header fields: the header fields of an HTTP message as typed fields, with the
// conversion between them and the message's raw header lines, for requests and
// responses alike. The request and response records of one HTTP request, built on
// them, are in IdHTTPHeaderInfo.h.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/IdHeaderList.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/StringList.h"

namespace tarvex {

// Fields common to requests and responses.
class TIdEntityHeaderInfo {
public:
    TIdEntityHeaderInfo();
    TIdEntityHeaderInfo(const TIdEntityHeaderInfo&) = delete;
    TIdEntityHeaderInfo& operator=(const TIdEntityHeaderInfo&) = delete;
    virtual ~TIdEntityHeaderInfo() = default;

    // Copies the entity fields and HeaderLines into another header record.
    virtual void AssignTo(TIdEntityHeaderInfo& destination) const;
    // Fields from HeaderLines.
    virtual void ParseHeaderLines();
    // HeaderLines from the fields.
    virtual void BuildHeaderLines();
    virtual void ResetFields();
    // Back to the state of a new record (every field, both lists and their settings),
    // keeping memory the next request can use: the request cycle serves all requests of
    // a connection with one pair of records.
    virtual void Reset();

    [[nodiscard]] const std::string& CacheControl() const { return cacheControl_; }
    void SetCacheControl(std::string value) { cacheControl_ = std::move(value); }
    [[nodiscard]] TIdHeaderList& HeaderLines() { return *headerLines_; }
    [[nodiscard]] const TIdHeaderList& HeaderLines() const { return *headerLines_; }
    [[nodiscard]] const std::string& Connection() const { return connection_; }
    void SetConnection(std::string value) { connection_ = std::move(value); }
    [[nodiscard]] const std::string& ContentEncoding() const { return contentEncoding_; }
    void SetContentEncoding(std::string value) { contentEncoding_ = std::move(value); }
    [[nodiscard]] const std::string& ContentLanguage() const { return contentLanguage_; }
    void SetContentLanguage(std::string value) { contentLanguage_ = std::move(value); }
    // -1 means not given. Held in 64 bits so that files over 2 GiB keep their true length.
    [[nodiscard]] std::int64_t ContentLength() const { return contentLength_; }
    // Also sets ContentLengthKnown to value >= 0.
    void SetContentLength(std::int64_t value) {
        contentLength_ = value;
        contentLengthKnown_ = value >= 0;
    }
    [[nodiscard]] bool ContentLengthKnown() const { return contentLengthKnown_; }
    [[nodiscard]] const std::string& ContentType() const { return contentType_; }
    // Assigned into the kept text: a reused record keeps its memory.
    void SetContentType(std::string_view value) { contentType_.assign(value); }
    [[nodiscard]] const std::string& ContentVersion() const { return contentVersion_; }
    void SetContentVersion(std::string value) { contentVersion_ = std::move(value); }
    [[nodiscard]] TIdHeaderList& CustomHeaders() { return *customHeaders_; }
    [[nodiscard]] const TIdHeaderList& CustomHeaders() const { return *customHeaders_; }
    // Copies the lines of the given list.
    void SetCustomHeaders(const TIdHeaderList& value) { customHeaders_->Assign(value); }
    [[nodiscard]] TDateTime Date() const { return date_; }
    void SetDate(TDateTime value) { date_ = value; }
    [[nodiscard]] TDateTime Expires() const { return expires_; }
    void SetExpires(TDateTime value) { expires_ = value; }
    [[nodiscard]] TDateTime LastModified() const { return lastModified_; }
    void SetLastModified(TDateTime value) { lastModified_ = value; }
    [[nodiscard]] const std::string& Pragma() const { return pragma_; }
    void SetPragma(std::string value) { pragma_ = std::move(value); }

protected:
    // Sets -1 without touching ContentLengthKnown.
    void ResetContentLength() { contentLength_ = -1; }
    // The lines of typed fields a derived record writes between the entity's lines and
    // CustomHeaders (none here).
    virtual void appendTypedHeaders() {}
    // CustomHeaders' lines after the others, in their order and unchanged.
    void appendCustomHeaders();

private:
    std::string cacheControl_;
    std::unique_ptr<TIdHeaderList> headerLines_;
    std::string connection_;
    std::string contentEncoding_;
    std::string contentLanguage_;
    std::int64_t contentLength_ = -1;
    std::string contentType_;
    std::string contentVersion_;
    std::unique_ptr<TIdHeaderList> customHeaders_;
    TDateTime date_ = 0;
    TDateTime expires_ = 0;
    TDateTime lastModified_ = 0;
    std::string pragma_;
    bool contentLengthKnown_ = false;
};

class TIdAuthentication;

// Request header fields. The client-side direction (fields to lines) is here too.
class TIdRequestHeaderInfo : public TIdEntityHeaderInfo {
public:
    TIdRequestHeaderInfo();
    ~TIdRequestHeaderInfo() override;

    // Into another request header record copies only the request-level fields.
    void AssignTo(TIdEntityHeaderInfo& destination) const override;
    void ParseHeaderLines() override;
    void BuildHeaderLines() override;
    void ResetFields() override;
    void Reset() override;

    [[nodiscard]] const std::string& Accept() const { return accept_; }
    void SetAccept(std::string value) { accept_ = std::move(value); }
    [[nodiscard]] const std::string& AcceptCharSet() const { return acceptCharSet_; }
    void SetAcceptCharSet(std::string value) { acceptCharSet_ = std::move(value); }
    [[nodiscard]] const std::string& AcceptEncoding() const { return acceptEncoding_; }
    void SetAcceptEncoding(std::string value) { acceptEncoding_ = std::move(value); }
    [[nodiscard]] const std::string& AcceptLanguage() const { return acceptLanguage_; }
    void SetAcceptLanguage(std::string value) { acceptLanguage_ = std::move(value); }
    [[nodiscard]] const std::string& From() const { return from_; }
    void SetFrom(std::string value) { from_ = std::move(value); }
    [[nodiscard]] const std::string& Password() const { return password_; }
    void SetPassword(std::string value) { password_ = std::move(value); }
    [[nodiscard]] const std::string& Referer() const { return referer_; }
    void SetReferer(std::string value) { referer_ = std::move(value); }
    [[nodiscard]] const std::string& UserAgent() const { return userAgent_; }
    void SetUserAgent(std::string value) { userAgent_ = std::move(value); }
    [[nodiscard]] const std::string& Username() const { return username_; }
    void SetUsername(std::string value) { username_ = std::move(value); }
    [[nodiscard]] const std::string& Host() const { return host_; }
    void SetHost(std::string value) { host_ = std::move(value); }
    [[nodiscard]] bool BasicAuthentication() const { return basicAuthentication_; }
    void SetBasicAuthentication(bool value) { basicAuthentication_ = value; }
    [[nodiscard]] const std::string& ProxyConnection() const { return proxyConnection_; }
    void SetProxyConnection(std::string value) { proxyConnection_ = std::move(value); }
    // Client side: made for Basic authentication when request lines are built.
    [[nodiscard]] const TIdAuthentication* ClientAuthenticator() const { return clientAuthenticator_.get(); }

private:
    std::string accept_;
    std::string acceptCharSet_;
    std::string acceptEncoding_;
    std::string acceptLanguage_;
    std::string from_;
    std::string password_;
    std::string referer_;
    std::string userAgent_;
    std::string username_;
    std::string host_;
    bool basicAuthentication_ = false;
    std::string proxyConnection_;
    std::unique_ptr<TIdAuthentication> clientAuthenticator_;
};

// A Content-Range: bytes first to last of size; first -1 for "bytes */size" (no range of
// the file can be served); size -1 for none.
struct TIdContentRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t size = -1;
};

// Response header fields. Reading them from lines is the client-side direction.
class TIdResponseHeaderInfo : public TIdEntityHeaderInfo {
public:
    TIdResponseHeaderInfo();

    // Raises EConvertError for a Content-Range bound that is not a number.
    void ParseHeaderLines() override;
    void ResetFields() override;
    void Reset() override;

    [[nodiscard]] const std::string& Location() const { return location_; }
    void SetLocation(std::string value) { location_ = std::move(value); }
    [[nodiscard]] const std::string& Server() const { return server_; }
    void SetServer(std::string value) { server_ = std::move(value); }
    [[nodiscard]] const std::string& ProxyConnection() const { return proxyConnection_; }
    void SetProxyConnection(std::string value) { proxyConnection_ = std::move(value); }
    [[nodiscard]] TIdHeaderList& ProxyAuthenticate() { return *proxyAuthenticate_; }
    void SetProxyAuthenticate(const TIdHeaderList& value) { proxyAuthenticate_->Assign(value); }
    [[nodiscard]] TIdHeaderList& WWWAuthenticate() { return *wwwAuthenticate_; }
    void SetWWWAuthenticate(const TIdHeaderList& value) { wwwAuthenticate_->Assign(value); }
    [[nodiscard]] const TIdContentRange& ContentRange() const { return contentRange_; }
    void SetContentRange(TIdContentRange value) { contentRange_ = value; }

private:
    TIdContentRange contentRange_;
    std::string location_;
    std::string server_;
    std::string proxyConnection_;
    std::unique_ptr<TIdHeaderList> proxyAuthenticate_;
    std::unique_ptr<TIdHeaderList> wwwAuthenticate_;
};

// Client side: the Basic credentials text for an Authorization line.
class TIdAuthentication {
public:
    TIdAuthentication(std::string username, std::string password)
        : username_(std::move(username)), password_(std::move(password)) {}
    // "Basic " and the base64 of user ":" password.
    [[nodiscard]] std::string Authentication() const;

private:
    std::string username_;
    std::string password_;
};

namespace detail {
// Empties a record's text, giving back a large one's memory (a form body, say), so that
// a waiting connection holds little.
void ClearRecordText(std::string& text);
// Empties a record's list with the settings of a new one, giving back a long one's memory.
void ResetRecordList(TStringList& list);
}  // namespace detail

}  // namespace tarvex
