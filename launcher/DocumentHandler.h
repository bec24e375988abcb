#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/SystemFiles.h"

namespace tarvex {

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;
class TStream;

// The book's files as the document handler finds them, shared by every request thread:
// small files kept in memory, and for each folder a table of its names without regard to
// letter case. Both are checked against the file system on every use by one status look
// (no open), so a file or folder that changed on disk is never answered from what was
// kept. Bounded in bytes and entries; what does not fit is read from disk as before.
class DocumentFiles {
public:
    struct Limits {
        std::int64_t largestKeptFile = 64 * 1024;
        std::int64_t keptBytes = 16 * 1024 * 1024;
        std::size_t keptFiles = 4096;
        std::size_t indexedNames = 256 * 1024;
        std::size_t indexedFolders = 1024;
        // A file or folder changed less than this long ago is not kept: a change within
        // the same tick of the file system's clock would leave its times as they were.
        std::chrono::nanoseconds unsettledAge = std::chrono::seconds(2);
    };

    // A regular file found for a document name, with the status it was found by.
    struct Found {
        std::string path;
        detail::FileStatus status;
    };

    DocumentFiles() : DocumentFiles(Limits{}) {}
    explicit DocumentFiles(Limits limits) : limits_(limits) {}
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // The regular file a confined document name names below contentFolder (which ends
    // with its separator): the exact path when it is a file; else, where letter case
    // counts, the path found by matching each missing segment without regard to ASCII
    // case against the single entry of its folder that matches. None otherwise.
    [[nodiscard]] std::optional<Found> Resolve(const std::string& contentFolder, std::string_view name);
    // The file's bytes as a stream: from memory when it is small (read once and kept while
    // its status stays the same), else the file opened for reading. Raises EFOpenError
    // when it cannot be opened.
    [[nodiscard]] std::unique_ptr<TStream> Open(const Found& file);

    // Work done so far, for tests and figures: files opened and folders listed.
    [[nodiscard]] std::uint64_t FilesOpened() const { return filesOpened_.load(); }
    [[nodiscard]] std::uint64_t FoldersListed() const { return foldersListed_.load(); }

private:
    struct KeptFile {
        detail::FileStatus status;
        std::shared_ptr<const std::string> bytes;
    };
    // Lowered name -> the one entry of that name, or none when several share it.
    struct FolderNames {
        detail::FileStatus status;
        std::unordered_map<std::string, std::optional<std::string>> names;
    };

    [[nodiscard]] bool settled(const detail::FileStatus& status) const;
    [[nodiscard]] std::optional<std::string> caseMatch(const std::string& folder, const detail::FileStatus& status,
                                                       std::string_view segment);
    void keepFile(const std::string& path, KeptFile kept);
    void keepFolder(const std::string& folder, std::shared_ptr<const FolderNames> names);

    const Limits limits_;
    // filesLock_ guards files_ and keptBytes_.
    std::shared_mutex filesLock_;
    std::unordered_map<std::string, KeptFile> files_;
    std::int64_t keptBytes_ = 0;
    // foldersLock_ guards folders_ and indexedNames_.
    std::shared_mutex foldersLock_;
    std::unordered_map<std::string, std::shared_ptr<const FolderNames>> folders_;
    std::size_t indexedNames_ = 0;
    std::atomic<std::uint64_t> filesOpened_{0};
    std::atomic<std::uint64_t> foldersListed_{0};
};

// Answers one GET, POST or HEAD request from the book's folder: the file named by the
// request's DocumentPath below contentFolder (which ends with the path separator), with
// the content type of its extension, audio as a partial answer of the range asked for
// (or of the whole file), or 404.
// This is the whole of the main window's IdHTTPServer1CommandGet. It reads only
// contentFolder, the two records and files (safe to share between threads), so many
// threads may run it at once. Errors while opening an existing file leave it (the request
// cycle answers them with 500).
void AnswerDocumentRequest(DocumentFiles& files, const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response);
// The same with nothing kept from one request to the next.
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
