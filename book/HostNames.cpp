/*
 * Decides from text alone whether a host name means this computer, and fills in the two refusals.
 * A host may come from the Host header or be cut out of an absolute request target; both have the
 * same host-and-port shape, so one check can judge either. No name is resolved: localhost names
 * are compared as text and address literals are accepted by their form. Both refusals also close
 * the connection.
 */
#include "book/HostNames.h"

#include <algorithm>
#include <string>

#include "http/IdHTTPHeaderInfo.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kForbiddenBody =
    "이 이북은 127.0.0.1 또는 localhost 주소로만 열 수 있습니다.\n"
    "The book is served only at 127.0.0.1 and localhost.";
constexpr std::string_view kUnservedAuthorityBody = "The target names a host not served.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for empty text as well, so a colon with no port behind it, as in "localhost:", is accepted.
bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLocalName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    if (name.size() < kLocalhost.size() || !SameText(name.substr(name.size() - kLocalhost.size()), kLocalhost)) {
        return false;
    }
    // What stands before "localhost" must be nothing or a label with its dot: "book.localhost"
    // leaves "book." and passes, while "mylocalhost" leaves "my" and ".localhost" leaves only ".",
    // and both fail.
    const std::string_view above = name.substr(0, name.size() - kLocalhost.size());
    return above.empty() || (above.size() > 1 && above.back() == '.');
}

}  // namespace

bool IsServedHost(std::string_view host) {
    if (host.empty()) {
        return true;
    }
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view literal = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        return literal.find(':') != std::string_view::npos &&
               std::all_of(literal.begin(), literal.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; }) &&
               (rest.empty() || (rest.front() == ':' && allDigits(rest.substr(1))));
    }
    // Without brackets the first colon starts the port, so a bare "::1" fails: its remainder ":1"
    // is not all digits.
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos && !allDigits(host.substr(colon + 1))) {
        return false;
    }
    return isLocalName(name) || IsValidIPText(name);
}

void AnswerForeignHost(TIdHTTPResponseInfo& response) {
    response.SetStatusCode(403);
    response.SetCloseAfterResponse(true);
    // Korean and English: the charset says how to read the Korean.
    response.SetContentType("text/plain; charset=utf-8");
    response.SetBodyText(std::string(kForbiddenBody));
}

std::optional<std::string_view> TargetAuthority(std::string_view requestLine) {
    const std::size_t first = requestLine.find(' ');
    const std::size_t last = requestLine.rfind(' ');
    // Two separate blanks are needed to enclose a target; with a single one, first and last are
    // equal.
    if (first == std::string_view::npos || last <= first) return std::nullopt;
    const std::string_view target = requestLine.substr(first + 1, last - first - 1);
    if (target.empty() || target.front() == '/' || target == "*") return std::nullopt;
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view authority = target.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

void AnswerUnservedAuthority(TIdHTTPResponseInfo& response) {
    response.SetStatusCode(400);
    response.SetCloseAfterResponse(true);
    response.SetBodyText(std::string(kUnservedAuthorityBody));
}

}  // namespace tarvex
