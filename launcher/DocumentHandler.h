#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// Answers one GET, POST or HEAD request from the book's folder: the file named by the
// request's DocumentPath below contentFolder (which ends with the path separator), with
// the content type of its extension, audio as a partial answer of the range asked for
// (or of the whole file), or 404.
// This is the whole of the main window's IdHTTPServer1CommandGet. It reads only
// contentFolder and the two records, so many threads may run it at once. Errors while
// opening an existing file leave it (the request cycle answers them with 500).
void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response);

namespace detail {

// True when the document name stays inside the content folder on every platform:
// no ".." segment, no ":" (drive prefixes included), no network path, no device name
// such as CON or NUL, no NUL byte. A name that fails is answered as a missing file.
[[nodiscard]] bool IsConfinedDocumentName(std::string_view name);

// The text from the last "." to the end, unless a "\" or ":" follows that dot.
[[nodiscard]] std::string DocumentExtension(std::string_view name);

// The content type of an extension, exact and case-sensitive; empty when none matches
// (the response then keeps its default "text/html").
[[nodiscard]] std::string ContentTypeOfExtension(std::string_view extension);

// "&", "<", ">" and the double quote written as character references.
[[nodiscard]] std::string EscapeHtmlText(std::string_view text);

// What an audio request's Range header asks of a file of size bytes (size > 0).
struct ByteRange {
    enum class Kind {
        whole,          // no Range, or a form not served (several ranges, malformed): the whole file
        part,           // bytes first to last, both within the file
        unsatisfiable,  // the first byte lies past the end (or an empty suffix): 416
    };
    Kind kind = Kind::whole;
    std::int64_t first = 0;
    std::int64_t last = 0;
};
// One range of the forms "bytes=a-b", "bytes=a-" and "bytes=-n"; a last byte past the
// end is cut to the end.
[[nodiscard]] ByteRange ParseSingleByteRange(std::string_view header, std::int64_t size);

// The full path of the regular file a confined document name names below contentFolder:
// the exact path when it is a file; else, on a file system that tells letter case apart,
// the path found by matching each segment without regard to ASCII case where the exact
// segment is missing and exactly one entry of its folder matches. Empty when there is
// no such file (folders are not files).
[[nodiscard]] std::optional<std::string> ResolveDocumentFile(const std::string& contentFolder,
                                                             std::string_view name);

}  // namespace detail
}  // namespace tarvex
