#pragma once
// The book's files as the document handler finds them: each name to its file, letter
// case forgiven, and small files kept in memory.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "book/DocumentValidators.h"
#include "text/HttpDates.h"
#include "text/SystemFiles.h"

namespace tarvex {

class TStream;

// The book's files as the document handler finds them, shared by every request thread:
// small files kept in memory, and for each folder a table of its names without regard to
// letter case. Both are checked against the file system by one status look (no open), so
// a file or folder that changed on disk is not answered from what was kept; a name found
// is looked at again once its look is older than lookInterval (a book on a disc never
// changes, one on a hard disk may, and the next look finds it). Bounded in bytes and
// entries; what does not fit is read from disk as before.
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
        // How long a name's file, found by a look, is taken as found without a new look.
        std::chrono::nanoseconds lookInterval = std::chrono::seconds(1);
    };

    // How a name found its file: each segment as written; or some segment by the one
    // entry of its folder that matches it without regard to ASCII letter case; or some
    // segment by the one entry whose canonical form (NFC) matches the segment's, letter
    // case not counted either (a name written on a Mac is decomposed, its links composed).
    // A name that needed both counts as normalization.
    enum class NameRule { exact, letterCase, normalization };

    // A regular file found for a document name, with the status it was found by and what
    // every answer of that version says of it.
    struct Found {
        std::string path;
        detail::FileStatus status;
        NameRule rule = NameRule::exact;
        detail::DocumentValidators validators;
        HttpDateText lastModified;
        // detail::FileKeyOfPath(path), made with the look; empty: made when needed.
        std::string fileKey;
    };

    DocumentFiles() : DocumentFiles(Limits{}) {}
    explicit DocumentFiles(Limits limits) : limits_(limits) {}
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // The regular file a confined document name names below contentFolder (which ends
    // with its separator): the exact path when it is a file; else the path found by
    // matching each missing segment against the single entry of its folder that matches
    // it without regard to ASCII case (where letter case counts), or failing that the
    // single entry of the same canonical form. Only entries listed in folders the walk has
    // reached are taken, so nothing outside contentFolder matches. None otherwise, and none
    // when the file's real path (every link followed) lies outside contentFolder's.
    // What a look found is shared by the requests of the next lookInterval.
    [[nodiscard]] std::shared_ptr<const Found> Resolve(const std::string& contentFolder, std::string_view name);
    // Resolve without the kept look of name: for a file that could not be opened, which
    // may have gone since the look.
    [[nodiscard]] std::shared_ptr<const Found> ResolveAfresh(const std::string& contentFolder, std::string_view name);
    // The file's bytes as a stream: from memory when it is small (read once and kept while
    // its status stays the same), else the file opened for reading. Raises EFOpenError
    // when it cannot be opened.
    [[nodiscard]] std::unique_ptr<TStream> Open(const Found& file);
    // True when the file's bytes are valid UTF-8 holding at least one byte above 127 (a
    // byte-order mark or none). Judged once for each version of the file: the verdict is
    // kept with the file, also for one too large to keep its bytes. Raises EFOpenError when
    // it cannot be opened.
    [[nodiscard]] bool IsUtf8Text(const Found& file);

    // Work done so far, for tests and figures: files opened and folders listed.
    [[nodiscard]] std::uint64_t FilesOpened() const { return filesOpened_.load(); }
    [[nodiscard]] std::uint64_t FoldersListed() const { return foldersListed_.load(); }

private:
    // bytes is empty for a file kept only for its verdict.
    struct KeptFile {
        detail::FileStatus status;
        std::shared_ptr<const std::string> bytes;
        std::optional<bool> utf8Text;
    };
    // Lowered name -> the one entry of that name, or none when several share it; forms
    // the same for the lowered NFC form of each entry that is not ASCII.
    struct FolderNames {
        detail::FileStatus status;
        std::unordered_map<std::string, std::optional<std::string>> names;
        std::unordered_map<std::string, std::optional<std::string>> forms;
        [[nodiscard]] std::size_t Count() const { return names.size() + forms.size(); }
    };
    struct Match {
        std::string entry;
        NameRule rule;
    };

    [[nodiscard]] bool settled(const detail::FileStatus& status) const;
    // Resolve without the boundary; leafMayBeLink tells whether the file's own name may be a link.
    [[nodiscard]] std::optional<Found> resolveName(const std::string& contentFolder, std::string_view name,
                                                   bool& leafMayBeLink);
    // True when the real path of path lies below the real path of contentFolder.
    [[nodiscard]] bool liesInBook(const std::string& contentFolder, const std::string& path, bool leafMayBeLink);
    // The real path of contentFolder, kept; empty when it has none.
    [[nodiscard]] std::string realRootOf(const std::string& contentFolder);
    struct FolderVerdict {
        detail::FileStatus status;
        std::chrono::steady_clock::time_point lookedAt;
        bool inBook = false;
    };
    static constexpr std::chrono::seconds kVerdictLookInterval{1};
    [[nodiscard]] std::optional<Match> entryMatch(const std::string& folder, const detail::FileStatus& status,
                                                  std::string_view segment);
    void keepFile(std::string key, KeptFile kept);
    void keepFolder(const std::string& folderKey, std::shared_ptr<const FolderNames> names);

    // The look a name was last found by: name -> file, for names below lookFolder_.
    struct Look {
        std::shared_ptr<const Found> found;
        std::chrono::steady_clock::time_point at;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    [[nodiscard]] std::shared_ptr<const Found> recentLook(const std::string& contentFolder, std::string_view name,
                                                          std::chrono::steady_clock::time_point now);
    void keepLook(const std::string& contentFolder, std::string_view name, Look look);

    const Limits limits_;
    // Both tables are keyed by detail::FileKeyOfPath: one entry for each file or folder
    // however a request spells it. filesLock_ guards files_ and keptBytes_.
    std::shared_mutex filesLock_;
    std::unordered_map<std::string, KeptFile> files_;
    std::int64_t keptBytes_ = 0;
    // foldersLock_ guards folders_ and indexedNames_.
    std::shared_mutex foldersLock_;
    std::unordered_map<std::string, std::shared_ptr<const FolderNames>> folders_;
    std::size_t indexedNames_ = 0;
    // boundaryLock_ guards the real path of the last content folder asked for and, for
    // folders below it (keyed as the tables above), whether each lies in the book.
    std::shared_mutex boundaryLock_;
    std::string rootFolder_;
    std::string realRoot_;
    std::unordered_map<std::string, FolderVerdict> folderVerdicts_;
    // looksLock_ guards looks_ and lookFolder_.
    std::shared_mutex looksLock_;
    std::string lookFolder_;
    std::unordered_map<std::string, Look, NameHash, std::equal_to<>> looks_;
    std::atomic<std::uint64_t> filesOpened_{0};
    std::atomic<std::uint64_t> foldersListed_{0};
};

namespace detail {

// The full path of the regular file a confined document name names below contentFolder,
// as DocumentFiles::Resolve finds it, with nothing kept. Empty when there is no such
// file (folders are not files).
[[nodiscard]] std::optional<std::string> ResolveDocumentFile(const std::string& contentFolder,
                                                             std::string_view name);

}  // namespace detail
}  // namespace tarvex
