// The request record's own fields and the status texts.

#include "http/IdHTTPHeaderInfo.h"

#include "text/IdURI.h"

namespace tarvex {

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
    case 414: return "Request-URI Too Long";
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
    detail::ResetRecordList(*paramList_);
    postedBody_.reset();
    currentSession_.reset();
    for (std::string* text : {&requestLine_, &clientAddress_, &documentPath_, &requestMethod_, &protocolVersion_,
                              &authUser_, &authPass_, &paramText_, &queryText_, &formText_}) {
        detail::ClearRecordText(*text);
    }
    SetContentLength(-1);
}

// Splits before decoding, so an encoded "&" stays inside its entry: "a%26b&c" gives "a&b" and "c".
// Empty pieces count too: "&&" gives three empty entries.
void TIdHTTPRequestInfo::DecodeParams(std::string_view text, std::size_t maxCount) {
    paramList_->Clear();
    // The walk ends at the text's end or at a NUL character.
    text = text.substr(0, text.find('\0'));
    // An empty text gives no entries at all, not one empty entry.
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
        // A closing "&" stands for one more, empty entry: "a&" gives "a" and "". The limit is
        // tested again here because the loop condition does not run before this add; with maxCount
        // 1 only "a" is kept.
        if (start == text.size()) {
            if (static_cast<std::size_t>(paramList_->Count()) < maxCount) {
                paramList_->Add(std::string());
            }
            break;
        }
    }
}

}  // namespace tarvex
