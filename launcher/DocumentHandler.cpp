#include "launcher/DocumentHandler.h"

#include "http/IdHTTPHeaderInfo.h"
#include "errors/IdException.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace tarvex {
namespace detail {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> splitSegments(std::string_view name) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isSeparator(name[i])) {
            segments.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return segments;
}

// Windows drops trailing dots and blanks from a segment, so ".. " and "..." climb as
// ".." does.
bool isParentSegment(std::string_view segment) {
    if (segment.size() < 2 || segment.substr(0, 2) != "..") {
        return false;
    }
    return segment.find_first_not_of(". ") == std::string_view::npos;
}

// Reserved device names are devices in every folder and with any extension.
bool isDeviceSegment(std::string_view segment) {
    std::string_view base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 7> kPlain = {"CON", "PRN", "AUX", "NUL",
                                                               "CONIN$", "CONOUT$", "CLOCK$"};
    for (const std::string_view device : kPlain) {
        if (equalsIgnoreAsciiCase(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equalsIgnoreAsciiCase(stem, "COM") || equalsIgnoreAsciiCase(stem, "LPT");
    }
    return false;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string loweredAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

// A path below a folder written as the program writes paths: "/" between the parts.
std::string joinPath(const std::string& folder, std::string_view segment) {
    std::string path = folder;
    if (!path.empty() && !isSeparator(path.back())) {
        path += '/';
    }
    path += segment;
    return path;
}

}  // namespace

bool IsConfinedDocumentName(std::string_view name) {
    if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return false;
    }
    // Two leading separators make a network path ("\\server\share") on Windows.
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) {
        return false;
    }
    for (const std::string_view segment : splitSegments(name)) {
        if (isParentSegment(segment) || isDeviceSegment(segment)) {
            return false;
        }
    }
    return true;
}

std::string DocumentExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view extension = name.substr(dot);
    if (extension.find_first_of("\\:") != std::string_view::npos) {
        return {};
    }
    return std::string(extension);
}

std::string ContentTypeOfExtension(std::string_view extension) {
    struct Entry {
        std::string_view extension;
        std::string_view contentType;
    };
    static constexpr std::array<Entry, 16> kTable = {{
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".svg", "image/svg+xml"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".mp3", "audio/mpeg"},
        {".js", "text/javascript"},
    }};
    for (const Entry& entry : kTable) {
        if (entry.extension == extension) {
            return std::string(entry.contentType);
        }
    }
    return {};
}

std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::optional<std::string> ResolveDocumentFile(const std::string& contentFolder, std::string_view name) {
    DocumentFiles files;
    std::optional<DocumentFiles::Found> found = files.Resolve(contentFolder, name);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->path);
}

}  // namespace detail

namespace {

// count bytes of a stream from offset on, shown as a stream of their own, so the
// answer sends only the range asked for.
class StreamSlice final : public TStream {
public:
    StreamSlice(std::unique_ptr<TStream> source, std::int64_t offset, std::int64_t count)
        : source_(std::move(source)), offset_(offset), count_(count) {
        source_->SetPosition(offset_);
    }

    std::size_t Read(void* buffer, std::size_t count) override {
        const std::int64_t left = count_ - position_;
        if (left <= 0) {
            return 0;
        }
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

}  // namespace

namespace detail {

ByteRange ParseSingleByteRange(std::string_view header, std::int64_t size) {
    const ByteRange whole{};
    const auto number = [](std::string_view text) -> std::optional<std::int64_t> {
        text = TrimView(text);
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        for (const char c : text) {
            value = value * 10 + (c - '0');
        }
        return value;
    };
    header = TrimView(header);
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos || !SameText(TrimView(header.substr(0, equals)), "bytes")) {
        return whole;
    }
    const std::string_view ranges = header.substr(equals + 1);
    const std::size_t dash = ranges.find('-');
    // Several ranges, or none, are not served: the whole file goes instead.
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos) {
        return whole;
    }
    const std::string_view firstText = TrimView(ranges.substr(0, dash));
    const std::string_view lastText = TrimView(ranges.substr(dash + 1));
    if (firstText.empty()) {
        // The last n bytes.
        const std::optional<std::int64_t> suffix = number(lastText);
        if (!suffix) {
            return whole;
        }
        if (*suffix == 0) {
            return ByteRange{ByteRange::Kind::unsatisfiable, 0, 0};
        }
        return ByteRange{ByteRange::Kind::part, std::max<std::int64_t>(size - *suffix, 0), size - 1};
    }
    const std::optional<std::int64_t> first = number(firstText);
    if (!first) {
        return whole;
    }
    std::int64_t last = size - 1;
    if (!lastText.empty()) {
        const std::optional<std::int64_t> given = number(lastText);
        if (!given || *given < *first) {
            return whole;
        }
        last = std::min(*given, size - 1);
    }
    if (*first >= size) {
        return ByteRange{ByteRange::Kind::unsatisfiable, 0, 0};
    }
    return ByteRange{ByteRange::Kind::part, *first, last};
}

}  // namespace detail

using detail::isSeparator;
using detail::joinPath;
using detail::loweredAscii;
using detail::splitSegments;

// --- DocumentFiles -------------------------------------------------------------------

bool DocumentFiles::settled(const detail::FileStatus& status) const {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t age = limits_.unsettledAge.count();
    return status.modified <= now - age && status.changed <= now - age;
}

std::optional<DocumentFiles::Found> DocumentFiles::Resolve(const std::string& contentFolder, std::string_view name) {
    // "\" separates folders as "/" does, also where the file system would take it as a name byte.
    // The folder ends with its separator; the name's own leading one would double it in
    // the path that an error message shows.
    while (!name.empty() && isSeparator(name.front())) {
        name.remove_prefix(1);
    }
    std::string exact = contentFolder;
    for (const char c : name) {
        exact += c == '\\' ? '/' : c;
    }
    // The one look at the exact path is also what a kept file is checked by.
    detail::FileStatus status = detail::StatusOfPath(exact);
    if (status.kind == detail::PathKind::file) {
        return Found{std::move(exact), status};
    }
    // Books made where letter case does not count link to "Images/Logo.GIF" while the
    // disc holds "images/logo.gif". Walk down segment by segment, taking the exact name
    // where it exists and otherwise the single entry that matches without regard to case.
    // Only entries of folders already reached are taken, so the walk stays inside.
    std::string current = contentFolder;
    // The content folder is looked at only when a name is missing in it.
    std::optional<detail::FileStatus> currentStatus;
    bool changed = false;
    for (const std::string_view segment : splitSegments(name)) {
        if (segment.empty() || segment == ".") {
            continue;
        }
        std::string next = joinPath(current, segment);
        // Down the exact names, the last step is the exact path, already looked at.
        detail::FileStatus nextStatus = !changed && next == exact ? status : detail::StatusOfPath(next);
        if (nextStatus.kind == detail::PathKind::missing) {
            if (!currentStatus) {
                currentStatus = detail::StatusOfPath(current);
            }
            if (currentStatus->kind != detail::PathKind::folder) {
                return std::nullopt;
            }
            const std::optional<std::string> match = caseMatch(current, *currentStatus, segment);
            if (!match) {
                return std::nullopt;
            }
            next = joinPath(current, *match);
            nextStatus = detail::StatusOfPath(next);
            changed = true;
        }
        current = std::move(next);
        currentStatus = nextStatus;
    }
    if (changed && currentStatus && currentStatus->kind == detail::PathKind::file) {
        return Found{std::move(current), *currentStatus};
    }
    return std::nullopt;
}

std::optional<std::string> DocumentFiles::caseMatch(const std::string& folder, const detail::FileStatus& status,
                                                    std::string_view segment) {
    const std::string key = loweredAscii(segment);
    const auto lookUp = [&key](const FolderNames& index) -> std::optional<std::string> {
        const auto entry = index.names.find(key);
        return entry == index.names.end() ? std::nullopt : entry->second;
    };
    {
        const std::shared_lock lock(foldersLock_);
        const auto kept = folders_.find(folder);
        if (kept != folders_.end() && kept->second->status == status) {
            return lookUp(*kept->second);
        }
    }
    // The folder's names as they are now; the status was taken before the listing, so a
    // change made while it runs shows as a new status at the next look.
    auto index = std::make_shared<FolderNames>();
    index->status = status;
    ++foldersListed_;
    std::error_code ec;
    std::filesystem::directory_iterator it(detail::FileSystemPath(folder), ec);
    if (ec) {
        return std::nullopt;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        std::string entry = detail::NameOfPath(it->path().filename());
        auto [slot, added] = index->names.try_emplace(loweredAscii(entry), entry);
        if (!added) {
            slot->second.reset();  // several entries share the name: no guess
        }
    }
    std::optional<std::string> match = lookUp(*index);
    if (settled(status)) {
        keepFolder(folder, std::move(index));
    }
    return match;
}

void DocumentFiles::keepFolder(const std::string& folder, std::shared_ptr<const FolderNames> index) {
    const std::size_t count = index->names.size();
    if (count > limits_.indexedNames || limits_.indexedFolders == 0) {
        return;  // a folder larger than the whole budget is listed on each miss
    }
    const std::unique_lock lock(foldersLock_);
    if (const auto old = folders_.find(folder); old != folders_.end()) {
        indexedNames_ -= old->second->names.size();
        folders_.erase(old);
    }
    // Room is made by dropping other folders; any will do, a dropped one is listed again
    // at its next miss.
    while (!folders_.empty() &&
           (indexedNames_ + count > limits_.indexedNames || folders_.size() >= limits_.indexedFolders)) {
        indexedNames_ -= folders_.begin()->second->names.size();
        folders_.erase(folders_.begin());
    }
    indexedNames_ += count;
    folders_.emplace(folder, std::move(index));
}

std::unique_ptr<TStream> DocumentFiles::Open(const Found& file) {
    if (file.status.size > limits_.largestKeptFile) {
        ++filesOpened_;
        return std::make_unique<TFileStream>(file.path);
    }
    {
        const std::shared_lock lock(filesLock_);
        const auto kept = files_.find(file.path);
        if (kept != files_.end() && kept->second.status == file.status) {
            return std::make_unique<TSharedBytesStream>(kept->second.bytes);
        }
    }
    ++filesOpened_;
    auto stream = std::make_unique<TFileStream>(file.path);
    const std::int64_t size = stream->Size();
    if (size > limits_.largestKeptFile) {
        return stream;  // it grew since the look: sent from the file, not kept
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    bytes.resize(static_cast<std::size_t>(stream->Read(bytes.data(), bytes.size())));
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // Kept only when what was read is what the look described, and the file has not just
    // been changed (a change in the same clock tick would leave its status as it was).
    if (static_cast<std::int64_t>(shared->size()) == file.status.size && size == file.status.size &&
        settled(file.status)) {
        keepFile(file.path, KeptFile{file.status, shared});
    }
    return std::make_unique<TSharedBytesStream>(std::move(shared));
}

void DocumentFiles::keepFile(const std::string& path, KeptFile kept) {
    const auto size = static_cast<std::int64_t>(kept.bytes->size());
    if (size > limits_.keptBytes || limits_.keptFiles == 0) {
        return;
    }
    const std::unique_lock lock(filesLock_);
    if (const auto old = files_.find(path); old != files_.end()) {
        keptBytes_ -= static_cast<std::int64_t>(old->second.bytes->size());
        files_.erase(old);
    }
    // Any kept file may go to make room; it is read again at its next request.
    while (!files_.empty() && (keptBytes_ + size > limits_.keptBytes || files_.size() >= limits_.keptFiles)) {
        keptBytes_ -= static_cast<std::int64_t>(files_.begin()->second.bytes->size());
        files_.erase(files_.begin());
    }
    keptBytes_ += size;
    files_.emplace(path, std::move(kept));
}

// --- The handler -----------------------------------------------------------------------

void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response) {
    DocumentFiles files;
    AnswerDocumentRequest(files, contentFolder, request, response);
}

void AnswerDocumentRequest(DocumentFiles& files, const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response) {
    const std::string& documentPath = request.DocumentPath();
    const std::string name = documentPath == "/" ? std::string("index.html") : documentPath;
    // A name that could reach outside the folder is a missing file; nothing is looked up for it.
    const std::optional<DocumentFiles::Found> file =
        detail::IsConfinedDocumentName(name) ? files.Resolve(contentFolder, name) : std::nullopt;

    const std::string extension = detail::DocumentExtension(name);
    std::string contentType = detail::ContentTypeOfExtension(extension);
    if (!contentType.empty()) {
        response.SetContentType(std::move(contentType));
    }
    // The body is opened before the audio steps, which take their size from it; an error
    // opening it leaves the handler only after them, as when the size was probed apart.
    std::unique_ptr<TStream> body;
    std::exception_ptr openError;
    if (file) {
        try {
            body = files.Open(*file);
        } catch (const Exception&) {
            openError = std::current_exception();
        }
    }
    const bool audio = extension == ".mp3";
    detail::ByteRange range;
    if (audio) {
        const std::int64_t size = body ? body->Size() : 0;
        response.SetContentType("audio/mpeg");
        response.CustomHeaders().Add("Accept-Ranges: bytes");
        if (file && size == 0) {
            // An empty file has no byte to name in a range.
            response.SetContentLength(0);
        } else {
            // Browsers seek by asking for the bytes from a point on: one satisfiable
            // range is answered with exactly those bytes, any other request with the
            // whole file as a partial answer.
            range = file ? detail::ParseSingleByteRange(request.HeaderLines().HeaderValue("Range"), size)
                         : detail::ByteRange{};
            if (range.kind == detail::ByteRange::Kind::unsatisfiable) {
                response.SetStatusCode(416);
                response.SetContentType("text/html");
                response.CustomHeaders().Add("Content-Range: bytes */" + std::to_string(size));
                response.SetBodyText("The requested range is not satisfiable.");
                return;
            }
            if (range.kind == detail::ByteRange::Kind::whole) {
                range = detail::ByteRange{detail::ByteRange::Kind::part, 0, size - 1};
            }
            response.SetStatusCode(206);
            response.CustomHeaders().Add("Content-Range: bytes " + std::to_string(range.first) + "-" +
                                         std::to_string(range.last) + "/" + std::to_string(size));
            response.SetContentLength(range.last - range.first + 1);
        }
    }

    if (openError) {
        std::rethrow_exception(openError);
    }
    if (body) {
        if (range.kind == detail::ByteRange::Kind::part) {
            response.SetBodyStream(std::make_unique<StreamSlice>(std::move(body), range.first, range.last - range.first + 1));
        } else {
            response.SetBodyStream(std::move(body));
        }
        return;
    }
    response.SetStatusCode(404);
    response.SetBodyText("The requested URL " + detail::EscapeHtmlText(documentPath) + " was not found on this server.");
    if (audio) {
        // The audio length set above would announce bytes that never follow.
        response.SetContentLength(static_cast<std::int64_t>(response.BodyText().size()));
    }
}

}  // namespace tarvex
