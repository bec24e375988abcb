#pragma once
// The order a disc holds a book's files in (folder by folder), and the small files lying
// between two files a sweep reads: the drive passes over them anyway.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "readahead/ReadAheadFiles.h"

namespace tarvex {

// A file lying in a small gap of a sweep: its document name and its path.
struct GapFile {
    std::string name;
    std::string path;
};

// The small gaps of one sweep, each folder listed once while the sweep stays in it.
class SweepGaps {
public:
    // gapBytes: what the files of one gap may hold together; listedEntries: a folder with
    // more entries is not listed.
    SweepGaps(ReadAheadFiles& files, std::int64_t gapBytes, std::size_t listedEntries)
        : files_(files), gapBytes_(gapBytes), listedEntries_(listedEntries) {}

    // The files lying between the file at previousPath and the next one of the sweep (its
    // path and document name), when both lie in one folder and the files between them are
    // all files holding at most gapBytes together; none otherwise. Their names are in the
    // next file's document folder.
    [[nodiscard]] std::vector<GapFile> Between(std::string_view previousPath, std::string_view nextPath,
                                               std::string_view nextName);

private:
    ReadAheadFiles& files_;
    const std::int64_t gapBytes_;
    const std::size_t listedEntries_;
    std::string listed_;
    std::vector<ReadAheadFiles::Entry> entries_;
};

namespace detail {

// Where the name of a file begins in its path or document name.
[[nodiscard]] std::size_t NameStart(std::string_view path);

// The entries of a listing (by name) lying strictly between the names first and last, when
// all are files holding at most most bytes together; none otherwise.
[[nodiscard]] std::span<const ReadAheadFiles::Entry> SmallGap(const std::vector<ReadAheadFiles::Entry>& entries,
                                                              std::string_view first, std::string_view last,
                                                              std::int64_t most);

}  // namespace detail
}  // namespace tarvex
