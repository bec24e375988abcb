#include "http/IdHTTPHeaderInfo.h"

#include "text/IdCoderMIME.h"
#include "text/IdGlobal.h"
#include "text/IdURI.h"

namespace tarvex {

namespace {

constexpr int kRecordWrapWidth = 1024;
// What a reused record keeps of a text or list between requests; a larger one (a form
// body, a long list) is given back, so that a waiting connection holds little.
constexpr std::size_t kKeptTextCapacity = 1024;
constexpr int kKeptLines = 64;

void clearText(std::string& text) {
    if (text.capacity() > kKeptTextCapacity) {
        std::string().swap(text);
    } else {
        text.clear();
    }
}

// Empty, with the settings of a new list (and the given wrap width).
void resetList(TIdHeaderList& list, int wrapWidth) {
    if (list.Count() > kKeptLines) {
        list = TIdHeaderList();
    } else {
        list.Clear();
    }
    list.SetHeaderSeparator(": ");
    list.SetJoinContinuations(true);
    list.SetWrapLongLines(true);
    list.SetWrapWidth(wrapWidth);
    list.SetNameValueSeparator('=');
    list.SetCaseSensitive(false);
}

void resetList(TStringList& list) {
    if (list.Count() > kKeptLines) {
        list = TStringList();
    } else {
        list.Clear();
        list.SetNameValueSeparator('=');
        list.SetCaseSensitive(false);
    }
}
constexpr int kDefaultListWrapWidth = TIdHeaderList::kDefaultWrapWidth;
constexpr double kSecondsPerDay = 86400.0;

std::uint32_t toUnsignedDef(std::string_view text, std::int32_t defaultValue) {
    return static_cast<std::uint32_t>(StrToIntDef(text, defaultValue));
}

}  // namespace

// --- TIdEntityHeaderInfo ---------------------------------------------------------------

TIdEntityHeaderInfo::TIdEntityHeaderInfo()
    : headerLines_(std::make_unique<TIdHeaderList>()), customHeaders_(std::make_unique<TIdHeaderList>()) {
    headerLines_->SetWrapWidth(kRecordWrapWidth);
    // A base constructor reaches only its own level; each derived constructor resets its own fields.
    TIdEntityHeaderInfo::ResetFields();
}

void TIdEntityHeaderInfo::AssignTo(TIdEntityHeaderInfo& destination) const {
    destination.headerLines_->Assign(*headerLines_);
    destination.contentEncoding_ = contentEncoding_;
    destination.contentLanguage_ = contentLanguage_;
    destination.contentLength_ = contentLength_;
    destination.contentLengthKnown_ = contentLengthKnown_;
    destination.contentRangeEnd_ = contentRangeEnd_;
    destination.contentRangeStart_ = contentRangeStart_;
    destination.contentType_ = contentType_;
    destination.contentVersion_ = contentVersion_;
    destination.date_ = date_;
    destination.expires_ = expires_;
    destination.lastModified_ = lastModified_;
}

void TIdEntityHeaderInfo::ParseHeaderLines() {
    const TIdHeaderList& lines = *headerLines_;
    connection_ = lines.HeaderValue("Connection");
    contentVersion_ = lines.HeaderValue("Content-Version");
    contentEncoding_ = lines.HeaderValue("Content-Encoding");
    contentLanguage_ = lines.HeaderValue("Content-Language");
    contentType_ = lines.HeaderValue("Content-Type");
    // Read at 64 bits, so that a declared length over 2 GiB is seen for what it is.
    SetContentLength(TryStrToInt64(Trim(lines.HeaderValue("Content-Length"))).value_or(-1));
    date_ = ParseHttpDate(lines.HeaderValue("Date"));
    lastModified_ = ParseHttpDate(lines.HeaderValue("Last-Modified"));
    const std::string expires = lines.HeaderValue("Expires");
    const std::int32_t seconds = StrToIntDef(expires, -1);
    if (seconds != -1) {
        expires_ = Now() + static_cast<double>(seconds) / kSecondsPerDay;
    } else {
        expires_ = ParseHttpDate(expires);
    }
    pragma_ = lines.HeaderValue("Pragma");
}

void TIdEntityHeaderInfo::BuildHeaderLines() {
    TIdHeaderList& lines = *headerLines_;
    lines.Clear();
    if (!connection_.empty()) {
        lines.SetHeaderValue("Connection", connection_);
    }
    if (!contentVersion_.empty()) {
        lines.SetHeaderValue("Content-Version", contentVersion_);
    }
    if (!contentEncoding_.empty()) {
        lines.SetHeaderValue("Content-Encoding", contentEncoding_);
    }
    if (!contentLanguage_.empty()) {
        lines.SetHeaderValue("Content-Language", contentLanguage_);
    }
    if (!contentType_.empty()) {
        lines.SetHeaderValue("Content-Type", contentType_);
    }
    if (contentLength_ >= 0) {
        lines.SetHeaderValue("Content-Length", std::to_string(contentLength_));
    }
    if (!cacheControl_.empty()) {
        lines.SetHeaderValue("Cache-control", cacheControl_);
    }
    if (date_ > 0) {
        lines.SetHeaderValue("Date", FormatHttpDate(date_, false));
    }
    if (expires_ > 0) {
        lines.SetHeaderValue("Expires", FormatHttpDate(expires_, false));
    }
    if (!pragma_.empty()) {
        lines.SetHeaderValue("Pragma", pragma_);
    }
    if (customHeaders_->Count() > 0) {
        TStringList joined;
        joined.SetText(lines.Text() + customHeaders_->Text());
        lines.Assign(joined);
    }
}

void TIdEntityHeaderInfo::ResetFields() {
    headerLines_->Clear();
    connection_.clear();
    contentEncoding_.clear();
    contentLanguage_.clear();
    ResetContentLength();
    contentRangeEnd_ = 0;
    contentRangeStart_ = 0;
    contentType_ = "text/html";
    contentVersion_.clear();
    date_ = 0;
    expires_ = 0;
    lastModified_ = 0;
}

void TIdEntityHeaderInfo::Reset() {
    clearText(cacheControl_);
    resetList(*headerLines_, kRecordWrapWidth);
    resetList(*customHeaders_, kDefaultListWrapWidth);
    clearText(pragma_);
    TIdEntityHeaderInfo::ResetFields();
    clearText(connection_);
    clearText(contentEncoding_);
    clearText(contentLanguage_);
    clearText(contentVersion_);
    contentLengthKnown_ = false;
}

// --- TIdRequestHeaderInfo -----------------------------------------------------------------

TIdRequestHeaderInfo::TIdRequestHeaderInfo() {
    TIdRequestHeaderInfo::ResetFields();
}

TIdRequestHeaderInfo::~TIdRequestHeaderInfo() = default;

void TIdRequestHeaderInfo::AssignTo(TIdEntityHeaderInfo& destination) const {
    auto* request = dynamic_cast<TIdRequestHeaderInfo*>(&destination);
    if (request == nullptr) {
        TIdEntityHeaderInfo::AssignTo(destination);
        return;
    }
    request->accept_ = accept_;
    request->acceptCharSet_ = acceptCharSet_;
    request->acceptEncoding_ = acceptEncoding_;
    request->acceptLanguage_ = acceptLanguage_;
    request->from_ = from_;
    request->password_ = password_;
    request->referer_ = referer_;
    request->userAgent_ = userAgent_;
    request->username_ = username_;
    request->basicAuthentication_ = basicAuthentication_;
}

void TIdRequestHeaderInfo::ParseHeaderLines() {
    const TIdHeaderList& lines = HeaderLines();
    accept_ = lines.HeaderValue("Accept");
    acceptCharSet_ = lines.HeaderValue("Accept-Charset");
    acceptEncoding_ = lines.HeaderValue("Accept-Encoding");
    acceptLanguage_ = lines.HeaderValue("Accept-Language");
    host_ = lines.HeaderValue("Host");
    from_ = lines.HeaderValue("From");
    referer_ = lines.HeaderValue("Referer");
    userAgent_ = lines.HeaderValue("User-Agent");
    std::string range = lines.HeaderValue("Range");
    if (!range.empty()) {
        CutToken(range, "=");
        SetContentRangeStart(toUnsignedDef(CutToken(range, "-"), 0));
        SetContentRangeEnd(toUnsignedDef(CutToken(range, " "), 0));
    }
    TIdEntityHeaderInfo::ParseHeaderLines();
}

void TIdRequestHeaderInfo::BuildHeaderLines() {
    TIdEntityHeaderInfo::BuildHeaderLines();
    TIdHeaderList& lines = HeaderLines();
    const std::pair<const char*, const std::string*> plain[] = {
        {"Proxy-Connection", &proxyConnection_}, {"Host", &host_},
        {"Accept", &accept_},                     {"Accept-Charset", &acceptCharSet_},
        {"Accept-Encoding", &acceptEncoding_},    {"Accept-Language", &acceptLanguage_},
        {"From", &from_},                         {"Referer", &referer_},
        {"User-Agent", &userAgent_},
    };
    for (const auto& [name, value] : plain) {
        if (!value->empty()) {
            lines.SetHeaderValue(name, *value);
        }
    }
    if (LastModified() > 0) {
        lines.SetHeaderValue("If-Modified-Since", FormatHttpDate(LastModified(), false));
    }
    if (ContentRangeStart() != 0 || ContentRangeEnd() != 0) {
        std::string range = "bytes=" + std::to_string(ContentRangeStart()) + "-";
        if (ContentRangeEnd() != 0) {
            range += std::to_string(ContentRangeEnd());
        }
        lines.SetHeaderValue("Range", range);
    }
    if (basicAuthentication_ && !clientAuthenticator_) {
        clientAuthenticator_ = std::make_unique<TIdAuthentication>(username_, password_);
    }
    if (clientAuthenticator_) {
        const std::string authorization = clientAuthenticator_->Authentication();
        if (!authorization.empty()) {
            lines.SetHeaderValue("Authorization", authorization);
        }
    }
}

void TIdRequestHeaderInfo::ResetFields() {
    TIdEntityHeaderInfo::ResetFields();
    accept_ = "text/html, */*";
    acceptCharSet_.clear();
    userAgent_ = "Mozilla/3.0 (compatible; Tarvex Library)";
    basicAuthentication_ = false;
}

void TIdRequestHeaderInfo::Reset() {
    TIdEntityHeaderInfo::Reset();
    for (std::string* text : {&accept_, &acceptCharSet_, &acceptEncoding_, &acceptLanguage_, &from_, &password_,
                              &referer_, &userAgent_, &username_, &host_, &proxyConnection_}) {
        clearText(*text);
    }
    clientAuthenticator_.reset();
    TIdRequestHeaderInfo::ResetFields();
}

std::string TIdAuthentication::Authentication() const {
    return "Basic " + EncodeBase64(username_ + ":" + password_);
}

// --- TIdResponseHeaderInfo ----------------------------------------------------------------

TIdResponseHeaderInfo::TIdResponseHeaderInfo()
    : proxyAuthenticate_(std::make_unique<TIdHeaderList>()), wwwAuthenticate_(std::make_unique<TIdHeaderList>()) {
    TIdResponseHeaderInfo::ResetFields();
}

void TIdResponseHeaderInfo::ParseHeaderLines() {
    const TIdHeaderList& lines = HeaderLines();
    location_ = lines.HeaderValue("Location");
    server_ = lines.HeaderValue("Server");
    proxyConnection_ = lines.HeaderValue("Proxy-Connection");
    std::string range = lines.HeaderValue("Content-Range");
    if (!range.empty()) {
        CutToken(range, " ");
        SetContentRangeStart(static_cast<std::uint32_t>(StrToInt(CutToken(range, "-"))));
        SetContentRangeEnd(static_cast<std::uint32_t>(StrToInt(CutToken(range, "/"))));
    }
    wwwAuthenticate_->Clear();
    lines.HeaderValues("WWW-Authenticate", wwwAuthenticate_.get());
    proxyAuthenticate_->Clear();
    lines.HeaderValues("Proxy-Authenticate", proxyAuthenticate_.get());
    TIdEntityHeaderInfo::ParseHeaderLines();
}

void TIdResponseHeaderInfo::ResetFields() {
    TIdEntityHeaderInfo::ResetFields();
    location_.clear();
    server_.clear();
    if (proxyAuthenticate_) {
        proxyAuthenticate_->Clear();
    }
    if (wwwAuthenticate_) {
        wwwAuthenticate_->Clear();
    }
}

void TIdResponseHeaderInfo::Reset() {
    TIdEntityHeaderInfo::Reset();
    clearText(proxyConnection_);
    resetList(*proxyAuthenticate_, kDefaultListWrapWidth);
    resetList(*wwwAuthenticate_, kDefaultListWrapWidth);
    TIdResponseHeaderInfo::ResetFields();
    clearText(location_);
    clearText(server_);
}

// --- Status texts -----------------------------------------------------------------------

std::string_view StatusTextOf(std::int32_t code) {
    switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method not allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity To Long";
    case 414: return "Request-URI Too Long. 256 Chars max";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway timeout";
    case 505: return "HTTP version not supported";
    default: return "Unknown Response Code";
    }
}

// --- TIdHTTPRequestInfo -----------------------------------------------------------------------

TIdHTTPRequestInfo::TIdHTTPRequestInfo()
    : requestCookies_(std::make_unique<TIdServerCookies>()), paramList_(std::make_unique<TStringList>()) {
    SetContentLength(-1);
}

void TIdHTTPRequestInfo::Reset() {
    TIdRequestHeaderInfo::Reset();
    hasCredentials_ = false;
    requestCookies_->Clear();
    resetList(*paramList_);
    postedBody_.reset();
    currentSession_.reset();
    for (std::string* text : {&requestLine_, &clientAddress_, &documentPath_, &requestMethod_, &protocolVersion_,
                              &authUser_, &authPass_, &paramText_, &queryText_, &formText_}) {
        clearText(*text);
    }
    SetContentLength(-1);
}

void TIdHTTPRequestInfo::DecodeParams(std::string_view text, std::size_t maxCount) {
    paramList_->Clear();
    // The walk ends at the text's end or at a NUL character.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) {
        return;
    }
    std::size_t start = 0;
    while (static_cast<std::size_t>(paramList_->Count()) < maxCount) {
        const std::size_t amp = text.find('&', start);
        const std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        paramList_->Add(TIdURI::DecodeURL(piece));
        if (amp == std::string_view::npos) {
            break;
        }
        start = amp + 1;
        if (start == text.size()) {
            if (static_cast<std::size_t>(paramList_->Count()) < maxCount) {
                paramList_->Add(std::string());
            }
            break;
        }
    }
}

// --- TIdHTTPResponseInfo -----------------------------------------------------------------------

TIdHTTPResponseInfo::TIdHTTPResponseInfo(TIdTCPConnection* connection)
    : writeConnection_(connection), responseCookies_(std::make_unique<TIdServerCookies>()) {
    SetContentLength(-1);
    // Answers never wrap their header lines.
    HeaderLines().SetWrapLongLines(false);
    softwareName_ = std::string(kServerSoftwareName);
    SetContentType("text/html");
    SetServer(softwareName_);
    SetStatusCode(200);
}

TIdHTTPResponseInfo::~TIdHTTPResponseInfo() {
    ReleaseBodyStream();
}

void TIdHTTPResponseInfo::Reset() {
    TIdResponseHeaderInfo::Reset();
    ReleaseBodyStream();
    clearText(basicRealm_);
    responseCookies_->Clear();
    clearText(bodyText_);
    closeAfterResponse_ = false;
    headerSent_ = false;
    currentSession_.reset();
    // As the constructor leaves them.
    SetContentLength(-1);
    HeaderLines().SetWrapLongLines(false);
    softwareName_ = std::string(kServerSoftwareName);
    SetContentType("text/html");
    SetServer(softwareName_);
    SetStatusCode(200);
}

void TIdHTTPResponseInfo::BuildHeaderLines() {
    if (!basicRealm_.empty()) {
        SetStatusCode(401);
        bodyText_ = "<HTML><BODY><B>" + std::to_string(statusCode_) + " Unauthorized</B></BODY></HTML>";
        // The challenge page replaces the body any length set so far described.
        SetContentLength(-1);
    }
    SettleContentLength(false);
    TIdEntityHeaderInfo::BuildHeaderLines();
    TIdHeaderList& lines = HeaderLines();
    if (!Server().empty()) {
        lines.SetHeaderValue("Server", Server());
    }
    if (!ContentType().empty()) {
        lines.SetHeaderValue("Content-Type", ContentType());
    }
    if (!Location().empty()) {
        lines.SetHeaderValue("Location", Location());
    }
    if (ContentLength() >= 0) {
        lines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
    }
    if (LastModified() > 0) {
        lines.SetHeaderValue("Last-Modified", FormatHttpDate(LastModified(), false));
    }
    if (!basicRealm_.empty()) {
        lines.SetHeaderValue("WWW-Authenticate", "Basic realm=\"" + basicRealm_ + "\"");
    }
}

void TIdHTTPResponseInfo::SettleContentLength(bool exact) {
    if (ContentLength() >= 0 && !exact) {
        return;
    }
    // A 304 answer never has a body: a length would describe one that does not follow.
    if (statusCode_ == 304) {
        SetContentLength(-1);
        return;
    }
    if (!bodyText_.empty()) {
        SetContentLength(static_cast<std::int64_t>(bodyText_.size()));
    } else if (bodyStream_ != nullptr) {
        SetContentLength(bodyStream_->Size());
    } else if (exact) {
        SetContentLength(0);
    }
}

void TIdHTTPResponseInfo::ReleaseBodyStream() {
    ownedBodyStream_.reset();
    bodyStream_ = nullptr;
}

std::unique_ptr<TStream> TIdHTTPResponseInfo::TakeBodyStream() {
    if (ownedBodyStream_ == nullptr) {
        return nullptr;
    }
    bodyStream_ = nullptr;
    return std::move(ownedBodyStream_);
}

void TIdHTTPResponseInfo::SetBodyStream(std::unique_ptr<TStream> stream) {
    ReleaseBodyStream();
    ownedBodyStream_ = std::move(stream);
    bodyStream_ = ownedBodyStream_.get();
}

void TIdHTTPResponseInfo::SetBodyStream(TStream* stream) {
    ReleaseBodyStream();
    bodyStream_ = stream;
}

void TIdHTTPResponseInfo::SetCloseAfterResponse(bool value) {
    SetConnection(value ? "close" : "keep-alive");
    closeAfterResponse_ = value;
}

void TIdHTTPResponseInfo::SetStatusCode(std::int32_t code) {
    statusCode_ = code;
    statusText_ = std::string(StatusTextOf(code));
    if (code == 404) {
        SetCloseAfterResponse(true);
    }
}

}  // namespace tarvex
