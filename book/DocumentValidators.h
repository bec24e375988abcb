#pragma once
// What lets a browser keep a book's files: the validators of a file answer and the
// conditional requests judged by them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/SystemFiles.h"

namespace tarvex::detail {

// The validators of a file as one status look found it.
struct DocumentValidators {
    // Strong, quoted: size, modification time in nanoseconds and, where the system gives
    // one cheaply, the file's identity. A rewrite within the same second, even to the same
    // size, changes it.
    std::string entityTag;
    // Whole seconds since 1970 (UTC), never later than the answer's date.
    std::int64_t modifiedSecond = 0;
};
[[nodiscard]] DocumentValidators ValidatorsOf(const FileStatus& status, std::int64_t nowSecond);

// The second since 1970 of an HTTP date in any of its three forms; none when unreadable
// (FormatGmtHttpDate writes one).
[[nodiscard]] std::optional<std::int64_t> SecondOfHttpDate(std::string_view text);

// True when the copy a client keeps is the file as it is: If-None-Match names its
// entity tag (or is "*"); else, without If-None-Match, If-Modified-Since is no earlier
// than its modification. Empty headers count as absent.
[[nodiscard]] bool ClientCopyIsCurrent(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                                       const DocumentValidators& validators);

// True when a range may be served: no If-Range, or one naming the file as it is (its
// entity tag exactly, or its modification date when that lies before now).
[[nodiscard]] bool IfRangeHolds(std::string_view ifRange, const DocumentValidators& validators,
                                std::int64_t nowSecond);

}  // namespace tarvex::detail
