#pragma once
// What a document name may be and how it is taken apart: the rules that keep a request
// inside the book's folder, the extension, and the path helpers the file lookup walks with.

#include <string>
#include <string_view>
#include <vector>

namespace tarvex::detail {

// True when the document name stays inside the content folder: no ".." segment, no
// network path, no device name such as CON or NUL, no NUL byte, and where ":" names a
// drive or a stream (Windows: NamesMayHoldColon), no ":". A name that fails is answered
// as a missing file.
[[nodiscard]] bool IsConfinedDocumentName(std::string_view name);

// True for a name Windows takes as a device in every folder (CON, NUL, COM1, ...),
// with any extension.
[[nodiscard]] bool IsDeviceName(std::string_view segment);

// The text from the last "." to the end, unless a "\" or ":" follows that dot.
[[nodiscard]] std::string DocumentExtension(std::string_view name);

// "&", "<", ">" and the double quote written as character references.
[[nodiscard]] std::string EscapeHtmlText(std::string_view text);

// "/" and "\" both separate folders in a document name.
[[nodiscard]] inline bool IsDocumentSeparator(char c) {
    return c == '/' || c == '\\';
}
// The pieces between separators, empty ones included.
[[nodiscard]] std::vector<std::string_view> DocumentSegments(std::string_view name);
// A path below a folder written as the program writes paths: "/" between the parts.
[[nodiscard]] std::string JoinDocumentPath(const std::string& folder, std::string_view segment);
// "*" and "?" matching of one name, byte for byte (the file search of systems whose own
// search takes no pattern).
[[nodiscard]] bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace tarvex::detail
