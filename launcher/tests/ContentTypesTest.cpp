/*
 * Looks up a table of file extensions with ContentTypeOfExtension and compares each answer with
 * the media type expected for it. The rows start with known extensions in lower case, go on to
 * some in upper or mixed case, and end with strings that must give an empty answer. One loop runs
 * them all, and a wrong row does not stop the rows after it.
 */
#include "launcher/ContentTypes.h"

#include <gtest/gtest.h>

namespace tarvex::detail {
namespace {

TEST(ContentTypes, EveryExtensionInAnyLetterCase) {
    struct Row {
        const char* extension;
        const char* contentType;
    };
    // The last rows are near misses, which hold the lookup to the whole extension: "jpg" lacks the
    // dot, ".jpg " has a blank at the end, ".mp" is only the start of ".mp3", and ".woff22" runs
    // one character past ".woff2".
    const Row rows[] = {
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
        // Books made on Windows
        {".JPG", "image/jpeg"},
        {".Css", "text/css"},
        {".MJS", "text/javascript"},
        {".WOFF2", "font/woff2"},
        {".MP3", "audio/mpeg"},
        {".HWP", "application/x-hwp"},
        // no entry: the answer stays "text/html", with no charset added
        {".html", ""},
        {".HTM", ""},
        {".txt", ""},
        {"", ""},
        {".", ""},
        {"jpg", ""},
        {".jpg ", ""},
        {".b/c", ""},
        {".mp", ""},
        {".woff22", ""},
    };
    for (const Row& row : rows) {
        // The quotes in the message make the empty string and a trailing blank visible when a row
        // fails.
        EXPECT_EQ(ContentTypeOfExtension(row.extension), row.contentType) << "extension: '" << row.extension << "'";
    }
}

}  // namespace
}  // namespace tarvex::detail
