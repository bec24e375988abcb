#pragma once
// Byte streams: an abstract stream with a position, and the memory, string and
// (read-only) file kinds the server reads bodies into and sends bodies from.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Where a stream's bytes from its position on lie in an open file: the descriptor, the
// file offset of the position and how many bytes of the stream follow it. A transport
// that can send straight from a file uses it instead of reading the bytes through.
struct FileSpan {
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t count = 0;
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Move up to count bytes; the result is the number moved (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Returns the new position. Seeking past the end is allowed; reads there give 0 bytes.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size();
    // Raises EStreamError on a stream whose size cannot be changed.
    virtual void SetSize(std::int64_t newSize);

    [[nodiscard]] std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // All count bytes or EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    void WriteText(std::string_view text) { WriteBuffer(text.data(), text.size()); }
    // Copies count bytes from source's position on; count 0 copies the whole
    // source from its start. Returns the number copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // The file behind the bytes from the position on; none for a stream whose bytes are
    // not those of one open file.
    [[nodiscard]] virtual std::optional<FileSpan> FileSpanFromPosition() { return std::nullopt; }
};

namespace detail {

// A stream over a block of bytes held in memory: the memory and string streams.
template <class Bytes>
class ByteBlockStream : public TStream {
public:
    ByteBlockStream() = default;
    explicit ByteBlockStream(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
    void SetSize(std::int64_t newSize) override;
    // Room for this many bytes in all, made at once, so that a body of a known size is not
    // copied again each time the block grows.
    void Reserve(std::int64_t size) { bytes_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size, 0))); }

protected:
    Bytes bytes_;
    std::int64_t position_ = 0;
};

extern template class ByteBlockStream<std::vector<char>>;
extern template class ByteBlockStream<std::string>;

}  // namespace detail

// A growable block of bytes in memory.
class TMemoryStream : public detail::ByteBlockStream<std::vector<char>> {
public:
    virtual void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);

    [[nodiscard]] char* Memory() { return bytes_.data(); }
    [[nodiscard]] const char* Memory() const { return bytes_.data(); }

protected:
    [[nodiscard]] std::int64_t RawPosition() const { return position_; }
};

// A stream whose bytes are a text.
class TStringStream : public detail::ByteBlockStream<std::string> {
public:
    TStringStream() = default;
    explicit TStringStream(std::string text) : ByteBlockStream(std::move(text)) {}

    [[nodiscard]] const std::string& DataString() const { return bytes_; }
    // The text itself, moved out; the stream is left empty.
    [[nodiscard]] std::string TakeDataString();
    // count bytes from the position on (fewer at the end).
    [[nodiscard]] std::string ReadString(std::size_t count);
};

// Owns one open file descriptor; closes it once, in the destructor.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    int Release() noexcept;

private:
    int fd_ = -1;
};

// A file opened for reading only; its size is fixed, writes move nothing.
// Raises EFOpenError with the system's text when the file cannot be opened.
// The size is the one the open found and the position is kept here: reads name their
// offset, so a seek or a size costs no call to the system.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& fileName);

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return size_; }
    std::optional<FileSpan> FileSpanFromPosition() override;

    [[nodiscard]] const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    FileHandle file_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

// Read-only bytes shared with others (a file kept in memory, say): many streams read
// the same block at once, each with its own position, and nothing is copied to make one.
class TSharedBytesStream : public TStream {
public:
    explicit TSharedBytesStream(std::shared_ptr<const std::string> bytes);

    std::size_t Read(void* buffer, std::size_t count) override;
    // Moves nothing: the bytes are shared.
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_->size()); }

    [[nodiscard]] const std::shared_ptr<const std::string>& Bytes() const { return bytes_; }
    // The bytes from the position on, without a copy.
    [[nodiscard]] std::string_view Rest() const;

private:
    std::shared_ptr<const std::string> bytes_;
    std::int64_t position_ = 0;
};

}  // namespace tarvex
