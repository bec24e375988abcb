#pragma once
// Where a page's reference leads, read as a browser reads it against the page's folder
// and then as the server decodes it: the one reading shared by the publisher's check
// and reading ahead.

#include <string>
#include <string_view>

namespace tarvex {

struct LinkTarget {
    enum class Kind { ignored, book, cannotWork, pluginScheme };
    Kind kind = Kind::ignored;
    std::string name;    // book: the document path as the server gets it ("/..."), decoded
    std::string reason;  // cannotWork, pluginScheme
};

// The target of url in a page whose folder is baseFolder (a URL path ending with "/"),
// served on serverPort: a link to that port on 127.0.0.1 or localhost leads into the book,
// one to another loopback server or port cannot work from a disc, another site is ignored.
[[nodiscard]] LinkTarget ResolveLinkTarget(std::string_view url, const std::string& baseFolder, int serverPort);

// The folder part of a URL path, with its final "/".
[[nodiscard]] std::string FolderOfUrlPath(std::string_view path);
// The folder of a decoded document name as a URL path that resolves to it again ("%"
// written "%25"), so that a reference joined to it is not decoded twice.
[[nodiscard]] std::string FolderOfDocumentName(std::string_view name);

}  // namespace tarvex
