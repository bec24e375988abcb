#include "book/HostNames.h"

#include <algorithm>
#include <string>

#include "http/IdHTTPHeaderInfo.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kForbiddenBody = "The book is served only at 127.0.0.1 and localhost.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLocalName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    if (name.size() < kLocalhost.size() || !SameText(name.substr(name.size() - kLocalhost.size()), kLocalhost)) {
        return false;
    }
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
    response.SetBodyText(std::string(kForbiddenBody));
}

}  // namespace tarvex
