#pragma once
// The files reading ahead goes through: the book's own, or a stand-in for a slow drive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class TStream;
class DocumentFiles;

// The files reading ahead goes through; a seam so that a slow drive can be stood in.
class ReadAheadFiles {
public:
    virtual ~ReadAheadFiles() = default;
    // The file a document name names, as the document handler finds it, or none.
    [[nodiscard]] virtual std::optional<std::string> Resolve(std::string_view documentName) = 0;
    // The file opened for reading; raises when it cannot be opened.
    [[nodiscard]] virtual std::unique_ptr<TStream> Open(const std::string& path) = 0;

    struct Entry {
        std::string name;
        std::int64_t size = 0;
        bool file = false;  // a regular file (else a folder or something else)
    };
    // A folder's entries (a path ending in its separator) by name in byte order, at most
    // most of them; none when it cannot be listed or holds more.
    [[nodiscard]] virtual std::vector<Entry> List(const std::string& folder, std::size_t most) = 0;
};

// The book's files below contentFolder as the document handler finds them through files
// (letter case forgiven), read with plain reads: what is read stays in the system's file cache.
[[nodiscard]] std::unique_ptr<ReadAheadFiles> BookFiles(DocumentFiles& files, std::string contentFolder);

}  // namespace tarvex
