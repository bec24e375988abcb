#include "http/IdHTTPHeaderFields.h"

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
constexpr int kDefaultListWrapWidth = TIdHeaderList::kDefaultWrapWidth;

}  // namespace

void detail::ClearRecordText(std::string& text) {
    if (text.capacity() > kKeptTextCapacity) {
        std::string().swap(text);
    } else {
        text.clear();
    }
}

namespace {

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

}  // namespace

void detail::ResetRecordList(TStringList& list) {
    if (list.Count() > kKeptLines) {
        list = TStringList();
    } else {
        list.Clear();
        list.SetNameValueSeparator('=');
        list.SetCaseSensitive(false);
    }
}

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
    destination.contentType_ = contentType_;
    destination.contentVersion_ = contentVersion_;
    destination.date_ = date_;
    destination.expires_ = expires_;
    destination.lastModified_ = lastModified_;
}

void TIdEntityHeaderInfo::ParseHeaderLines() {
    const TIdHeaderList& lines = *headerLines_;
    enum Field { kConnection, kVersion, kEncoding, kLanguage, kType, kLength, kDate, kModified, kExpires, kPragma, kCount };
    static constexpr std::string_view kNames[kCount] = {
        "Connection", "Content-Version", "Content-Encoding", "Content-Language", "Content-Type",
        "Content-Length", "Date", "Last-Modified", "Expires", "Pragma"};
    int at[kCount];
    lines.IndexOfHeaders(kNames, at);
    connection_ = lines.ValueAtLine(at[kConnection]);
    contentVersion_ = lines.ValueAtLine(at[kVersion]);
    contentEncoding_ = lines.ValueAtLine(at[kEncoding]);
    contentLanguage_ = lines.ValueAtLine(at[kLanguage]);
    contentType_ = lines.ValueAtLine(at[kType]);
    // Read at 64 bits, so that a declared length over 2 GiB is seen for what it is.
    SetContentLength(at[kLength] < 0 ? -1 : TryStrToInt64(Trim(lines.ValueAtLine(at[kLength]))).value_or(-1));
    date_ = at[kDate] < 0 ? 0 : ParseHttpDate(lines.ValueAtLine(at[kDate]));
    lastModified_ = at[kModified] < 0 ? 0 : ParseHttpDate(lines.ValueAtLine(at[kModified]));
    const std::string expires = lines.ValueAtLine(at[kExpires]);
    const std::int32_t seconds = expires.empty() ? -1 : StrToIntDef(expires, -1);
    if (seconds != -1) {
        expires_ = Now() + static_cast<double>(seconds) / kSecondsPerDay;
    } else {
        expires_ = expires.empty() ? 0 : ParseHttpDate(expires);
    }
    pragma_ = lines.ValueAtLine(at[kPragma]);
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
    appendTypedHeaders();
    appendCustomHeaders();
}

void TIdEntityHeaderInfo::appendCustomHeaders() {
    TIdHeaderList& lines = *headerLines_;
    for (int i = 0; i < customHeaders_->Count(); ++i) {
        const std::string& line = (*customHeaders_)[i];
        // A line with line breaks in it is the lines between them, as the header text reads.
        if (line.find_first_of("\r\n") == std::string::npos) {
            lines.Add(line);
            continue;
        }
        TStringList pieces;
        pieces.SetText(line);
        for (int k = 0; k < pieces.Count(); ++k) lines.Add(pieces[k]);
    }
}

void TIdEntityHeaderInfo::ResetFields() {
    headerLines_->Clear();
    connection_.clear();
    contentEncoding_.clear();
    contentLanguage_.clear();
    ResetContentLength();
    contentType_ = "text/html";
    contentVersion_.clear();
    date_ = 0;
    expires_ = 0;
    lastModified_ = 0;
}

void TIdEntityHeaderInfo::Reset() {
    detail::ClearRecordText(cacheControl_);
    resetList(*headerLines_, kRecordWrapWidth);
    resetList(*customHeaders_, kDefaultListWrapWidth);
    detail::ClearRecordText(pragma_);
    TIdEntityHeaderInfo::ResetFields();
    detail::ClearRecordText(connection_);
    detail::ClearRecordText(contentEncoding_);
    detail::ClearRecordText(contentLanguage_);
    detail::ClearRecordText(contentVersion_);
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
    static constexpr std::string_view kNames[] = {"Accept",          "Accept-Charset", "Accept-Encoding",
                                                  "Accept-Language", "Host",           "From",
                                                  "Referer",         "User-Agent"};
    std::string* const fields[] = {&accept_, &acceptCharSet_, &acceptEncoding_, &acceptLanguage_,
                                   &host_,   &from_,          &referer_,        &userAgent_};
    int at[std::size(kNames)];
    lines.IndexOfHeaders(kNames, at);
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        if (at[k] < 0) {
            fields[k]->clear();
        } else {
            *fields[k] = lines.ValueAtLine(at[k]);
        }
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
        detail::ClearRecordText(*text);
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
    contentRange_ = TIdContentRange{};
    if (!range.empty()) {
        CutToken(range, " ");
        contentRange_.first = StrToInt64(CutToken(range, "-"));
        contentRange_.last = StrToInt64(CutToken(range, "/"));
        contentRange_.size = TryStrToInt64(range).value_or(-1);
    }
    wwwAuthenticate_->Clear();
    lines.HeaderValues("WWW-Authenticate", wwwAuthenticate_.get());
    proxyAuthenticate_->Clear();
    lines.HeaderValues("Proxy-Authenticate", proxyAuthenticate_.get());
    TIdEntityHeaderInfo::ParseHeaderLines();
}

void TIdResponseHeaderInfo::ResetFields() {
    TIdEntityHeaderInfo::ResetFields();
    contentRange_ = TIdContentRange{};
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
    detail::ClearRecordText(proxyConnection_);
    resetList(*proxyAuthenticate_, kDefaultListWrapWidth);
    resetList(*wwwAuthenticate_, kDefaultListWrapWidth);
    TIdResponseHeaderInfo::ResetFields();
    detail::ClearRecordText(location_);
    detail::ClearRecordText(server_);
}

}  // namespace tarvex
