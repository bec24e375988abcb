// A reference as a page of the book writes it, read against a page folder: the first
// line of the input is the folder, the rest the reference. A target in the book is an
// absolute name, and a reference joined to that name's folder (FolderOfDocumentName)
// lands in the same folder again, unless the name decodes to a "." or ".." segment
// (which the document lookup refuses). "\" and "/" both separate folders there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "book/DocumentNames.h"
#include "links/LinkTargets.h"

namespace {

constexpr int kPort = 8093;

void require(bool condition, const char* what, std::string_view url, std::string_view name) {
    if (!condition) {
        std::fprintf(stderr, "link targets: %s for \"%.*s\" (name \"%.*s\")\n", what, static_cast<int>(url.size()),
                     url.data(), static_cast<int>(name.size()), name.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view folderText = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view url = newline == std::string_view::npos ? input : input.substr(newline + 1);
    const std::string baseFolder = tarvex::FolderOfUrlPath("/" + std::string(folderText) + "/");

    const tarvex::LinkTarget target = tarvex::ResolveLinkTarget(url, baseFolder, kPort);
    if (target.kind != tarvex::LinkTarget::Kind::book) {
        require(target.name.empty(), "a name for a target outside the book", url, target.name);
        return 0;
    }
    const std::string& name = target.name;
    require(name.starts_with('/'), "a name that is not absolute", url, name);

    for (const std::string_view segment : tarvex::detail::DocumentSegments(std::string_view(name).substr(1))) {
        if (segment == "." || segment == "..") {
            return 0;
        }
    }
    const std::string folder = tarvex::FolderOfDocumentName(name);
    const tarvex::LinkTarget again = tarvex::ResolveLinkTarget("next.html", folder, kPort);
    require(again.kind == tarvex::LinkTarget::Kind::book, "its folder's page is not in the book", url, name);
    std::string expected = name.substr(0, name.rfind('/') + 1) + "next.html";
    std::replace(expected.begin(), expected.end(), '\\', '/');
    require(again.name == expected, "its folder's page lies elsewhere", url, name);
    return 0;
}
