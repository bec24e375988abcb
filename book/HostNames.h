#pragma once
// Which Host names the book is served to. The server listens on the loopback only, but
// any web page the reader visits could rebind a name of its own to 127.0.0.1 and read
// the book through it: such requests name that page's host, never this computer's.

#include <optional>
#include <string_view>

namespace tarvex {

class TIdHTTPResponseInfo;

// True for an empty Host (no header), localhost and every name below .localhost (in any
// letter case, with or without a final dot), an IPv4 literal in four decimal parts and a
// bracketed IPv6 literal, each with or without a port. Any other name is false.
[[nodiscard]] bool IsServedHost(std::string_view host);

// The answer to a request for another host name: 403 Forbidden, and the connection closes.
void AnswerForeignHost(TIdHTTPResponseInfo& response);

// The authority (host and port) of an absolute-form target ("http://host:port/path"),
// which stands for the Host header; nothing for a target that is a path or "*".
[[nodiscard]] std::optional<std::string_view> TargetAuthority(std::string_view requestLine);

// The answer to an absolute-form target naming a host not served: 400 Bad Request, and
// the connection closes.
void AnswerUnservedAuthority(TIdHTTPResponseInfo& response);

}  // namespace tarvex
