/*
 * Turns the text of a Range header into inclusive byte positions, and presents a stretch of one
 * stream as a stream of its own. Parsing falls back to the whole file for a form it does not take,
 * and keeps the unsatisfiable answer for a well-formed range that selects no byte. A part's first
 * and Length() fit the offset and count of SliceOfStream, whose stream owns its source and moves
 * the source's position along with its own.
 */
#include "book/ByteRanges.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "errors/IdException.h"
#include "text/RunTime.h"
#include "text/Streams.h"

namespace tarvex::detail {

namespace {

class StreamSlice final : public TStream {
public:
    StreamSlice(std::unique_ptr<TStream> source, std::int64_t offset, std::int64_t count)
        : source_(std::move(source)), offset_(offset), count_(count) {
        // Read does not seek, so the source must already stand at the slice's first byte.
        source_->SetPosition(offset_);
    }

    std::size_t Read(void* buffer, std::size_t count) override {
        const std::int64_t left = count_ - position_;
        if (left <= 0) {
            return 0;
        }
        // With count_ 100 and position_ 90, a request for 64 bytes asks the source for 10. The
        // source may deliver fewer, so the position advances by what came.
        const std::size_t got =
            source_->Read(buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count))));
        position_ += static_cast<std::int64_t>(got);
        return got;
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError("A range of a file is not written"); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        std::int64_t target = offset;
        if (origin == TSeekOrigin::soCurrent) {
            target += position_;
        } else if (origin == TSeekOrigin::soEnd) {
            target += count_;
        }
        // A target before the start becomes 0; one past the end is kept, and Read then returns 0.
        position_ = std::max<std::int64_t>(target, 0);
        source_->SetPosition(offset_ + position_);
        return position_;
    }
    std::int64_t Size() override { return count_; }
    // The source's position follows this one, so its file span starts where this
    // stream's bytes go on; it ends with the slice.
    std::optional<FileSpan> FileSpanFromPosition() override {
        std::optional<FileSpan> span = source_->FileSpanFromPosition();
        if (span) {
            span->count = std::min(span->count, std::max<std::int64_t>(count_ - position_, 0));
        }
        return span;
    }

private:
    std::unique_ptr<TStream> source_;
    std::int64_t offset_;
    std::int64_t count_;
    std::int64_t position_ = 0;
};

// Digits only; a number too large for 64 bits counts as the largest, which lies beyond
// any file.
std::optional<std::int64_t> byteNumber(std::string_view text) {
    text = TrimView(text);
    // A sign is refused too, so the "-7" left over from "5--7" is no number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined.
        if (value > (most - digit) / 10) {
            return most;
        }
        value = value * 10 + digit;
    }
    return value;
}

// "-n": the last n bytes.
ByteRange suffixRange(std::string_view lastText, std::int64_t size) {
    const std::optional<std::int64_t> suffix = byteNumber(lastText);
    if (!suffix) {
        return {};
    }
    if (*suffix == 0) {
        return ByteRange{ByteRange::Kind::unsatisfiable, 0, 0};
    }
    // With size 100, "-30" gives 70 to 99, and "-500" gives 0 to 99.
    return ByteRange{ByteRange::Kind::part, std::max<std::int64_t>(size - *suffix, 0), size - 1};
}

}  // namespace

ByteRange ParseSingleByteRange(std::string_view header, std::int64_t size) {
    header = TrimView(header);
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || !SameText(TrimView(header.substr(0, equals)), "bytes")) {
        return {};
    }
    const std::string_view ranges = header.substr(equals + 1);
    const std::size_t dash = ranges.find('-');
    // Several ranges, or none, are not served: the whole file goes instead.
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = TrimView(ranges.substr(0, dash));
    const std::string_view lastText = TrimView(ranges.substr(dash + 1));
    if (firstText.empty()) {
        return suffixRange(lastText, size);
    }
    const std::optional<std::int64_t> first = byteNumber(firstText);
    if (!first) {
        return {};
    }
    std::int64_t last = size - 1;
    if (!lastText.empty()) {
        const std::optional<std::int64_t> given = byteNumber(lastText);
        // Compared before the cut to the file's end: with size 100, "200-300" cut first would end
        // at 99, look reversed and yield the whole file instead of unsatisfiable.
        if (!given || *given < *first) {
            return {};
        }
        last = std::min(*given, size - 1);
    }
    // Past this check first is at most size - 1, so last is not below it and Length() is at least
    // 1.
    if (*first >= size) {
        return ByteRange{ByteRange::Kind::unsatisfiable, 0, 0};
    }
    return ByteRange{ByteRange::Kind::part, *first, last};
}

std::unique_ptr<TStream> SliceOfStream(std::unique_ptr<TStream> source, std::int64_t offset, std::int64_t count) {
    return std::make_unique<StreamSlice>(std::move(source), offset, count);
}

}  // namespace tarvex::detail
