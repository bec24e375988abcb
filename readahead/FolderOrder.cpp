/*
 * Finds the small files a sweep passes between two files of one folder. Between checks that both
 * paths share a folder, lists it unless it is the one listed last, and lets SmallGap pick the
 * entries between the two names.
 */
#include "readahead/FolderOrder.h"

#include <algorithm>

#include "book/DocumentNames.h"

namespace tarvex {

std::vector<GapFile> SweepGaps::Between(std::string_view previousPath, std::string_view nextPath,
                                        std::string_view nextName) {
    std::vector<GapFile> gap;
    const std::size_t nameAt = detail::NameStart(nextPath);
    const std::string_view folder = nextPath.substr(0, nameAt);
    // Equal name starts plus the shared prefix mean the same folder, not one nested in it.
    if (nameAt == 0 || detail::NameStart(previousPath) != nameAt || !previousPath.starts_with(folder)) {
        return gap;
    }
    if (listed_ != folder) {
        listed_ = folder;
        entries_ = files_.List(listed_, listedEntries_);
    }
    const std::string_view documentFolder = nextName.substr(0, detail::NameStart(nextName));
    for (const ReadAheadFiles::Entry& entry :
         detail::SmallGap(entries_, previousPath.substr(nameAt), nextPath.substr(nameAt), gapBytes_)) {
        // The listing has bare names, so the document folder comes from nextName and the disc
        // folder from the path.
        gap.push_back(GapFile{std::string(documentFolder) + entry.name, listed_ + entry.name});
    }
    return gap;
}

namespace detail {

std::size_t NameStart(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !IsDocumentSeparator(path[i - 1])) {
        --i;
    }
    return i;
}

// Needs entries sorted by name; the span points into them.
std::span<const ReadAheadFiles::Entry> SmallGap(const std::vector<ReadAheadFiles::Entry>& entries,
                                                std::string_view first, std::string_view last, std::int64_t most) {
    const auto byName = [](const ReadAheadFiles::Entry& e, std::string_view name) { return e.name < name; };
    const auto from = std::upper_bound(entries.begin(), entries.end(), first,
                                       [](std::string_view name, const ReadAheadFiles::Entry& e) { return name < e.name; });
    // Searching from there on keeps the range valid, and empty, even when last sorts before first.
    const auto to = std::lower_bound(from, entries.end(), last, byName);
    std::int64_t bytes = 0;
    // The sum runs on: sizes 3 and 4 with most 5 give nothing, not the first file.
    const bool small = std::all_of(from, to, [&](const ReadAheadFiles::Entry& e) {
        bytes += e.size;
        return e.file && bytes <= most;
    });
    return small ? std::span<const ReadAheadFiles::Entry>(from, to) : std::span<const ReadAheadFiles::Entry>();
}

}  // namespace detail
}  // namespace tarvex
