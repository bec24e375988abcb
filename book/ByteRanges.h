#pragma once
// One byte range of a file: what a Range header asks for, and the bytes that answer it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvex {

class TStream;

namespace detail {

// What a Range header asks of a file of size bytes (size > 0).
struct ByteRange {
    enum class Kind {
        whole,          // no Range, or a form not served (several ranges, malformed): the whole file
        part,           // bytes first to last, both within the file
        unsatisfiable,  // the first byte lies past the end (or an empty suffix): 416
    };
    Kind kind = Kind::whole;
    std::int64_t first = 0;
    std::int64_t last = 0;

    [[nodiscard]] std::int64_t Length() const { return last - first + 1; }
};
// One range of the forms "bytes=a-b", "bytes=a-" and "bytes=-n"; a last byte past the
// end is cut to the end.
[[nodiscard]] ByteRange ParseSingleByteRange(std::string_view header, std::int64_t size);

// count bytes of source from offset on, as a stream of their own; a file's bytes still
// go from the file to the socket.
[[nodiscard]] std::unique_ptr<TStream> SliceOfStream(std::unique_ptr<TStream> source, std::int64_t offset,
                                                     std::int64_t count);

}  // namespace detail
}  // namespace tarvex
