/*
 * Moves bytes in and out of memory blocks, shared read-only blocks and open files through one set
 * of stream calls. The base class builds whole-buffer transfers and copying on the virtual Read
 * and Write, so a derived stream may move fewer bytes than asked. Each concrete stream keeps its
 * own position, which seekTarget holds at zero or above but which may lie past the end. File and
 * shared streams answer a write with 0, and WriteBuffer turns that into EWriteError.
 */
#include "text/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// Clamped at 0 but not at the size: from position 10, offset -20 by soCurrent gives 0, while
// offset 5 by soEnd on 100 bytes gives 105. The casts of a position to std::size_t rely on it not
// being negative.
std::int64_t seekTarget(std::int64_t position, std::int64_t size, std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning: base = 0; break;
        case TSeekOrigin::soCurrent: base = position; break;
        case TSeekOrigin::soEnd: base = size; break;
    }
    const std::int64_t target = base + offset;
    return target < 0 ? 0 : target;
}

[[noreturn]] void raiseOpenError(const std::string& fileName, int code) {
    throw EFOpenError(Format(kFileOpenError, fileName, SystemErrorMessage(code)));
}

}  // namespace

// --- TStream ---------------------------------------------------------------

std::int64_t TStream::Size() {
    // Finding the end moves the position, so it is saved first and put back afterwards.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t /*newSize*/) {
    throw EStreamError(kStreamSetSizeError);
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = Read(bytes + done, count - done);
        // A result of 0 means no progress, so going on would loop for ever. The bytes moved before
        // the exception stay in the buffer, and the position stays advanced.
        if (n == 0) throw EReadError(kStreamReadError);
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = Write(bytes + done, count - done);
        if (n == 0) throw EWriteError(kStreamWriteError);
        done += n;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        // An empty source leaves count at 0, so the loop below does not run.
        source.SetPosition(0);
        count = source.Size();
    }
    char chunk[32768];
    std::int64_t left = count;
    while (left > 0) {
        // 70000 bytes go as 32768, 32768 and 4464. If the source ends early, ReadBuffer throws and
        // the chunks already written stay in this stream.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk));
        source.ReadBuffer(chunk, n);
        WriteBuffer(chunk, n);
        left -= static_cast<std::int64_t>(n);
    }
    return count;
}

// --- Streams over bytes in memory ----------------------------------------------

namespace detail {

template <class Bytes>
std::size_t ByteBlockStream<Bytes>::Read(void* buffer, std::size_t count) {
    const auto at = static_cast<std::size_t>(position_);
    // This test must come before the subtraction, which is unsigned and would wrap for a position
    // past the end.
    if (at >= bytes_.size() || count == 0) return 0;
    const std::size_t n = std::min(count, bytes_.size() - at);
    std::memcpy(buffer, bytes_.data() + at, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

template <class Bytes>
std::size_t ByteBlockStream<Bytes>::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto at = static_cast<std::size_t>(position_);
    const auto* bytes = static_cast<const char*>(buffer);
    if (at == bytes_.size()) {
        // Appending, as a body being received does: no zero fill before the copy.
        bytes_.insert(bytes_.end(), bytes, bytes + count);
    } else {
        // The position lies inside the block or past its end. Resizing fills a gap with zero
        // bytes: 3 bytes written at position 10 of a 4-byte block make 13 bytes, with 4 to 9 zero.
        if (bytes_.size() < at + count) bytes_.resize(at + count);
        std::memcpy(bytes_.data() + at, bytes, count);
    }
    position_ += static_cast<std::int64_t>(count);
    return count;
}

template <class Bytes>
std::int64_t ByteBlockStream<Bytes>::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = seekTarget(position_, Size(), offset, origin);
    return position_;
}

template <class Bytes>
void ByteBlockStream<Bytes>::SetSize(std::int64_t newSize) {
    bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(newSize, 0)));
    // A position beyond the new end is pulled back to it; one within the block stays.
    position_ = std::min<std::int64_t>(position_, static_cast<std::int64_t>(bytes_.size()));
}

// The template's members are defined in this source, and the header declares both instantiations
// extern, so they must be made here. Another byte container would need its own line in both
// places.
template class ByteBlockStream<std::vector<char>>;
template class ByteBlockStream<std::string>;

}  // namespace detail

// --- TMemoryStream ------------------------------------------------------------

void TMemoryStream::Clear() {
    bytes_.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back.
    bytes_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // The whole source is taken, wherever its position was, and replaces the old contents.
    // Afterwards this stream stands at 0 and the source at its end.
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    bytes_.resize(static_cast<std::size_t>(size));
    position_ = 0;
    if (size > 0) source.ReadBuffer(bytes_.data(), bytes_.size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName);
    LoadFromStream(file);
}

// --- TStringStream ---------------------------------------------------------------

std::string TStringStream::ReadString(std::size_t count) {
    std::string out(count, '\0');
    // The string is made at full length first, then cut to what Read delivered.
    out.resize(Read(out.data(), count));
    return out;
}

std::string TStringStream::TakeDataString() {
    position_ = 0;
    // The exchange leaves a definitely empty string behind, where a plain move would leave its
    // contents unspecified.
    return std::exchange(bytes_, std::string());
}

// --- FileHandle --------------------------------------------------------------------

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken. Without the self-test,
        // assigning a handle to itself would close its descriptor and keep the dead number.
        if (fd_ >= 0) detail::CloseFile(fd_);
        fd_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) detail::CloseFile(fd_);
}

int FileHandle::Release() noexcept {
    const int fd = fd_;
    // With -1 here the destructor closes nothing, and closing becomes the caller's duty.
    fd_ = -1;
    return fd;
}

// --- TFileStream ---------------------------------------------------------------------

// POSIX has no share modes: other writers cannot be kept out, so the stream
// only promises that it never writes itself.
TFileStream::TFileStream(const std::string& fileName) : fileName_(fileName) {
    int code = 0;
    const int fd = detail::OpenFileForReading(fileName, code, &size_);
    if (fd < 0) raiseOpenError(fileName, code);
    file_ = FileHandle(fd);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    if (count == 0 || position_ >= size_) return 0;
    int code = 0;
    const std::int64_t got = detail::ReadFileAt(file_.Get(), buffer, count, position_, code);
    if (got < 0) throw EReadError(Format(kFileReadError, fileName_, RunTimeErrorMessage(code)));
    position_ += got;
    return static_cast<std::size_t>(got);
}

std::size_t TFileStream::Write(const void* /*buffer*/, std::size_t /*count*/) {
    return 0;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = seekTarget(position_, size_, offset, origin);
    return position_;
}

std::optional<FileSpan> TFileStream::FileSpanFromPosition() {
    // The descriptor is lent, still owned by file_, so the span is usable only while this stream
    // lives. A position past the end gives count 0, not a negative one.
    return FileSpan{file_.Get(), position_, std::max<std::int64_t>(size_ - position_, 0)};
}

// --- TSharedBytesStream -----------------------------------------------------------------

TSharedBytesStream::TSharedBytesStream(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {
    // A null pointer becomes an empty text, because the other methods dereference bytes_ without a
    // test.
    if (!bytes_) bytes_ = std::make_shared<const std::string>();
}

std::size_t TSharedBytesStream::Read(void* buffer, std::size_t count) {
    const std::string_view rest = Rest();
    const std::size_t n = std::min(count, rest.size());
    if (n == 0) return 0;
    std::memcpy(buffer, rest.data(), n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TSharedBytesStream::Write(const void* /*buffer*/, std::size_t /*count*/) {
    return 0;
}

std::int64_t TSharedBytesStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = seekTarget(position_, Size(), offset, origin);
    return position_;
}

std::string_view TSharedBytesStream::Rest() const {
    const auto at = static_cast<std::size_t>(position_);
    // substr would throw for a start beyond the size.
    if (at >= bytes_->size()) return {};
    return std::string_view(*bytes_).substr(at);
}

}  // namespace tarvex
