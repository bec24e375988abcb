#include "launcher/DocumentHandler.h"

#include "http/IdHTTPHeaderInfo.h"
#include "errors/IdException.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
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

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Names are bytes of the program's; the file system may want them decoded (Windows).
bool isRegularFile(const std::string& name) { return isRegularFile(detail::FileSystemPath(name)); }

bool pathExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The one entry of folder whose name equals segment without regard to ASCII case;
// empty when none or several match.
std::optional<std::string> uniqueCaseMatch(const std::filesystem::path& folder, std::string_view segment) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        const std::string entry = detail::NameOfPath(it->path().filename());
        if (equalsIgnoreAsciiCase(entry, segment)) {
            if (found) {
                return std::nullopt;
            }
            found = entry;
        }
    }
    return found;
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
    if (isRegularFile(exact)) {
        return exact;
    }
    // Books made where letter case does not count link to "Images/Logo.GIF" while the
    // disc holds "images/logo.gif". Walk down segment by segment, taking the exact name
    // where it exists and otherwise the single entry that matches without regard to case.
    // Only entries of folders already reached are taken, so the walk stays inside.
    std::filesystem::path current = detail::FileSystemPath(contentFolder);
    bool changed = false;
    for (const std::string_view segment : splitSegments(name)) {
        if (segment.empty() || segment == ".") {
            continue;
        }
        const std::filesystem::path next = current / detail::FileSystemPath(std::string(segment));
        if (pathExists(next)) {
            current = next;
            continue;
        }
        const std::optional<std::string> match = uniqueCaseMatch(current, segment);
        if (!match) {
            return std::nullopt;
        }
        current /= detail::FileSystemPath(*match);
        changed = true;
    }
    if (changed && isRegularFile(current)) {
        return detail::NameOfPath(current);
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

// The size of an audio file; 0 when it cannot be opened or measured. The open is
// read-only and shared, so it neither waits for nor blocks other readers.
std::int64_t audioSize(const std::optional<std::string>& file) {
    if (!file) {
        return 0;
    }
    try {
        TFileStream probe(*file);
        return probe.Size();
    } catch (const Exception&) {
        return 0;
    }
}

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

void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response) {
    const std::string& documentPath = request.DocumentPath();
    const std::string name = documentPath == "/" ? std::string("index.html") : documentPath;
    // A name that could reach outside the folder is a missing file; nothing is looked up for it.
    const std::optional<std::string> file =
        detail::IsConfinedDocumentName(name) ? detail::ResolveDocumentFile(contentFolder, name) : std::nullopt;

    const std::string extension = detail::DocumentExtension(name);
    std::string contentType = detail::ContentTypeOfExtension(extension);
    if (!contentType.empty()) {
        response.SetContentType(std::move(contentType));
    }
    const bool audio = extension == ".mp3";
    detail::ByteRange range;
    if (audio) {
        const std::int64_t size = audioSize(file);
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

    if (file) {
        auto stream = std::make_unique<TFileStream>(*file);
        if (range.kind == detail::ByteRange::Kind::part) {
            response.SetBodyStream(std::make_unique<StreamSlice>(std::move(stream), range.first, range.last - range.first + 1));
        } else {
            response.SetBodyStream(std::move(stream));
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
