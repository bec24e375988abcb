#include "launcher/DocumentHandler.h"

#include "http/IdHTTPHeaderInfo.h"
#include "errors/IdException.h"
#include "text/Streams.h"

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
        const std::string entry = it->path().filename().string();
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
    std::filesystem::path current = contentFolder;
    bool changed = false;
    for (const std::string_view segment : splitSegments(name)) {
        if (segment.empty() || segment == ".") {
            continue;
        }
        const std::filesystem::path next = current / std::string(segment);
        if (pathExists(next)) {
            current = next;
            continue;
        }
        const std::optional<std::string> match = uniqueCaseMatch(current, segment);
        if (!match) {
            return std::nullopt;
        }
        current /= *match;
        changed = true;
    }
    if (changed && isRegularFile(current)) {
        return current.string();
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

}  // namespace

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
    if (audio) {
        // The whole file is always sent, whatever range was asked for.
        const std::int64_t size = audioSize(file);
        response.SetStatusCode(206);
        response.SetContentType("audio/mpeg");
        response.CustomHeaders().Add("Accept-Ranges: bytes");
        response.CustomHeaders().Add("Content-Range: bytes 0-" + std::to_string(size - 1) + "/" +
                                     std::to_string(size));
        response.SetContentLength(size);
    }

    if (file) {
        response.SetBodyStream(std::make_unique<TFileStream>(*file));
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
