#include "launcher/ContentTypes.h"

#include <array>

#include "launcher/DocumentNames.h"

namespace tarvex::detail {

namespace {

struct ContentTypeEntry {
    std::string_view extension;
    std::string_view contentType;
};

// The program's first formats, then those books use today. Browsers refuse module
// scripts, WebAssembly, style sheets and subtitles of any other type, read XML only when
// it is typed so, and seek in media by the type and ranges they are given. A format is one line.
constexpr std::array kContentTypes = std::to_array<ContentTypeEntry>({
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

    {".mjs", "text/javascript"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".xml", "application/xml"},
    {".xhtml", "application/xhtml+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/vnd.microsoft.icon"},
    {".bmp", "image/bmp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".wav", "audio/wav"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".vtt", "text/vtt"},
    {".epub", "application/epub+zip"},
    {".csv", "text/csv"},
    {".hwp", "application/x-hwp"},
    {".hwpx", "application/x-hwpx"},
});

}  // namespace

std::string ContentTypeOfExtension(std::string_view extension) {
    // Books made on Windows name their files in any case: STYLE.CSS is a style sheet.
    for (const ContentTypeEntry& entry : kContentTypes) {
        if (EqualsIgnoringAsciiCase(entry.extension, extension)) {
            return std::string(entry.contentType);
        }
    }
    return {};
}

}  // namespace tarvex::detail
