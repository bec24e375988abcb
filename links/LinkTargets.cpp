#include "links/LinkTargets.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "book/DocumentNames.h"
#include "text/IdURI.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

bool isLoopbackHost(std::string_view host) {
    const std::string lowered = LowerCase(host);
    return lowered == "localhost" || lowered.starts_with("127.") || lowered == "[::1]" || lowered == "0.0.0.0" ||
           lowered.ends_with(".localhost");
}

// Removes "." and ".." segments of an absolute path; false when ".." climbs above its root.
bool removeDotSegments(std::string_view path, std::string& out) {
    std::vector<std::string_view> kept;
    bool climbedOut = false;
    const std::vector<std::string_view> segments = detail::DocumentSegments(path.substr(1));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == "." || SameText(segment, "%2e")) {
            if (last) {
                kept.emplace_back();
            }
        } else if (segment == ".." || SameText(segment, "%2e%2e") ||
                   SameText(segment, ".%2e") || SameText(segment, "%2e.")) {
            if (kept.empty()) {
                climbedOut = true;
            } else {
                kept.pop_back();
            }
            if (last) {
                kept.emplace_back();
            }
        } else {
            kept.push_back(segment);
        }
    }
    out = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        out += kept[i];
        if (i + 1 < kept.size()) {
            out += '/';
        }
    }
    return !climbedOut;
}

}  // namespace

// The reference as the browser resolves it against the page's folder (a URL path
// ending with "/"), then as the server decodes it.
LinkTarget ResolveLinkTarget(std::string_view url, const std::string& baseFolder, int serverPort) {
    LinkTarget target;
    if (url.empty() || url.front() == '#') {
        return target;  // the page itself
    }
    // "C:\Users\..." and "C:/...": a path of the author's machine.
    if (url.size() >= 2 && std::isalpha(static_cast<unsigned char>(url[0])) && url[1] == ':' &&
        (url.size() == 2 || url[2] == '\\' || url[2] == '/')) {
        target.kind = LinkTarget::Kind::cannotWork;
        target.reason = "an absolute file path of another machine";
        return target;
    }
    std::string text(url);
    std::replace(text.begin(), text.end(), '\\', '/');  // browsers read "\" as "/" in web addresses
    std::string_view rest = text;
    std::size_t schemeEnd = 0;
    while (schemeEnd < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[schemeEnd])) ||
                                       rest[schemeEnd] == '+' || rest[schemeEnd] == '-' || rest[schemeEnd] == '.')) {
        ++schemeEnd;
    }
    bool hostPart = false;
    std::string scheme;
    if (schemeEnd > 0 && schemeEnd < rest.size() && rest[schemeEnd] == ':' &&
        std::isalpha(static_cast<unsigned char>(rest[0]))) {
        scheme = LowerCase(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
        if (scheme == "file") {
            target.kind = LinkTarget::Kind::cannotWork;
            target.reason = "a file: address of another machine";
            return target;
        }
        if (scheme == "clsid" || scheme == "java") {
            target.kind = LinkTarget::Kind::pluginScheme;
            target.reason = scheme == "clsid" ? "an ActiveX control" : "a Java applet";
            return target;
        }
        if (scheme != "http" && scheme != "https") {
            return target;  // mail, telephone, script and data addresses are not files
        }
        if (!rest.starts_with("//")) {
            return target;
        }
        hostPart = true;
    } else if (rest.starts_with("//")) {
        scheme = "http";
        hostPart = true;
    }
    if (hostPart) {
        rest.remove_prefix(2);
        const std::size_t pathStart = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, pathStart);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (const std::size_t colon = authority.rfind(':');
            colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!isLoopbackHost(host)) {
            return target;  // another site: not part of the book
        }
        const std::string ownPort = std::to_string(serverPort);
        const bool ownServer = scheme == "http" && (SameText(host, "127.0.0.1") ||
                                                    SameText(host, "localhost")) &&
                               (port == ownPort || (port.empty() && serverPort == 80));
        if (!ownServer) {
            target.kind = LinkTarget::Kind::cannotWork;
            target.reason = "a loopback address of another server or port";
            return target;
        }
        rest = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string absolute;
    if (rest.empty()) {
        if (hostPart) {
            absolute = "/";
        } else {
            return target;  // only a query: the page itself
        }
    } else if (rest.front() == '/') {
        absolute = std::string(rest);
    } else {
        absolute = baseFolder + std::string(rest);
    }
    std::string path;
    if (!removeDotSegments(absolute, path)) {
        target.kind = LinkTarget::Kind::cannotWork;
        target.reason = "\"..\" leads out of the book";
        return target;
    }
    target.kind = LinkTarget::Kind::book;
    target.name = TIdURI::DecodePath(path);
    return target;
}

std::string FolderOfUrlPath(std::string_view path) {
    return std::string(path.substr(0, path.rfind('/') + 1));
}

std::string FolderOfDocumentName(std::string_view name) {
    std::string folder;
    for (const char c : name.substr(0, name.rfind('/') + 1)) {
        folder += c == '%' ? std::string_view("%25") : std::string_view(&c, 1);
    }
    return folder;
}

}  // namespace tarvex
