// The response record: its fields, the typed lines of a served file, the body and the
// announced length.

#include "http/IdHTTPHeaderInfo.h"

#include "text/IdGlobal.h"

namespace tarvex {

// --- TIdHTTPResponseInfo -----------------------------------------------------------------------

TIdHTTPResponseInfo::TIdHTTPResponseInfo(TIdTCPConnection* connection)
    : writeConnection_(connection), responseCookies_(std::make_unique<TIdServerCookies>()) {
    setNewAnswerDefaults();
}

void TIdHTTPResponseInfo::setNewAnswerDefaults() {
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
    detail::ClearRecordText(basicRealm_);
    responseCookies_->Clear();
    detail::ClearRecordText(bodyText_);
    closeAfterResponse_ = false;
    headerSent_ = false;
    currentSession_.reset();
    detail::ClearRecordText(acceptRanges_);
    detail::ClearRecordText(eTag_);
    lastModifiedSecond_.reset();
    lastModifiedText_ = HttpDateText();
    dateSecond_.reset();
    detail::ClearRecordText(block_);
    setNewAnswerDefaults();
}

void TIdHTTPResponseInfo::BuildHeaderLines() {
    if (!basicRealm_.empty()) {
        SetStatusCode(401);
        bodyText_ = "<HTML><BODY><B>" + std::to_string(statusCode_) + " Unauthorized</B></BODY></HTML>";
        // The challenge page replaces the body any length set so far described.
        SetContentLength(-1);
    }
    SettleContentLength(false);
    // Content-Type and Content-Length are the entity's lines.
    TIdEntityHeaderInfo::BuildHeaderLines();
    TIdHeaderList& lines = HeaderLines();
    if (!Server().empty()) {
        lines.SetHeaderValue("Server", Server());
    }
    if (!Location().empty()) {
        lines.SetHeaderValue("Location", Location());
    }
    if (!basicRealm_.empty()) {
        lines.SetHeaderValue("WWW-Authenticate", "Basic realm=\"" + basicRealm_ + "\"");
    }
}

void TIdHTTPResponseInfo::appendTypedHeaders() {
    TIdHeaderList& lines = HeaderLines();
    if (!acceptRanges_.empty()) {
        lines.Add("Accept-Ranges: " + acceptRanges_);
    }
    const TIdContentRange& range = ContentRange();
    if (range.size >= 0) {
        lines.Add(range.first < 0 ? "Content-Range: bytes */" + std::to_string(range.size)
                                  : "Content-Range: bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(range.size));
    }
    if (!eTag_.empty()) {
        lines.Add("ETag: " + eTag_);
    }
    if (lastModifiedSecond_) {
        lines.Add("Last-Modified: " + std::string(lastModifiedText().View()));
    } else if (LastModified() > 0) {
        // The local date-time as whole seconds since 1970 in UTC.
        const double seconds = (LastModified() - LocalUtcOffset() - kUnixEpochDay) * kSecondsPerDay;
        lines.Add("Last-Modified: " + FormatGmtHttpDate(static_cast<std::int64_t>(seconds + (seconds < 0 ? -0.5 : 0.5))));
    }
    if (dateSecond_) {
        lines.Add("Date: " + std::string(dateText().View()));
    }
}

HttpDateText TIdHTTPResponseInfo::lastModifiedText() const {
    if (lastModifiedText_.length != 0 && lastModifiedText_.second == *lastModifiedSecond_) return lastModifiedText_;
    return GmtHttpDate(*lastModifiedSecond_);
}

HttpDateText TIdHTTPResponseInfo::dateText() const {
    const HttpDateText& now = CurrentHttpDate();
    return now.second == *dateSecond_ ? now : GmtHttpDate(*dateSecond_);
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
