/*
 * Checks the extension lookup from two sides. The first test walks the generated table itself,
 * proving the order and spelling its rows must have and then sending each one back through the
 * lookup. The second holds fixed pairs of extension and type, so a regenerated table that is well
 * formed but answers differently still fails. An empty type stands for no match throughout.
 */
#include "book/ContentTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "book/ContentTypeTable.h"
#include "text/RunTime.h"

namespace tarvex::detail {
namespace {

// The table as generated: sorted for the search, each extension once and in lower case,
// and every row found by its extension in any letter case.
TEST(ContentTypes, TheTableIsSortedUniqueAndEveryRowIsFoundInAnyCase) {
    const std::span<const ContentTypeRow> rows = ContentTypeRows();
    // Stops the test at once, since the loop below would pass without checking anything on an
    // empty table.
    ASSERT_GT(rows.size(), 1000u) << "the table is made from the whole list";
    // Only these 12 characters are compared, so the rest of the source text may change when the
    // table is regenerated.
    EXPECT_EQ(kContentTypeSource.substr(0, 12), "media-types ");
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ContentTypeRow& row = rows[i];
        // insert reports false for an extension already seen, which also catches repeats that are
        // not neighbours.
        EXPECT_TRUE(seen.insert(row.extension).second) << "twice: " << row.extension;
        if (i > 0) {
            EXPECT_LT(rows[i - 1].extension, row.extension) << "out of order: " << row.extension;
        }
        EXPECT_FALSE(row.extension.empty());
        // Rows are stored without the dot, which is added below for the lookup; a capital letter
        // here would break the rule that the table is lower case.
        EXPECT_EQ(row.extension.find_first_of("./ ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos)
            << row.extension;
        // The constant must be at least the length of the longest row, so a longer extension in a
        // new table means a larger constant.
        EXPECT_LE(row.extension.size(), kLongestContentTypeExtension) << row.extension;
        EXPECT_FALSE(row.contentType.empty()) << row.extension;
        const std::string dotted = "." + std::string(row.extension);
        EXPECT_EQ(ContentTypeOfExtension(dotted), row.contentType) << dotted;
        EXPECT_EQ(ContentTypeOfExtension(UpperCase(dotted)), row.contentType) << UpperCase(dotted);
        // For jpg this asks for ".jpgx.jpg", which begins and ends with a known extension, so a
        // lookup that matched only a prefix or only a suffix would be caught.
        EXPECT_EQ(ContentTypeOfExtension(dotted + "x" + dotted), "") << "only the exact extension matches: " << dotted;
    }
}

TEST(ContentTypes, RowsOfEachKind) {
    struct Row {
        const char* extension;
        const char* contentType;
    };
    // The last rows sit close to real ones: ".mp" is cut short from ".mp3", ".woff22" is one
    // character longer than ".woff2", and "jpg" lacks its dot.
    const Row rows[] = {
        // the program's first rows, every one kept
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
        // today's formats, where the list says otherwise or nothing
        {".wav", "audio/wav"},
        {".map", "application/json"},
        {".hwpx", "application/x-hwpx"},
        {".svgz", "image/svg+xml"},
        {".WOFF2", "font/woff2"},
        // from the list: texts, downloads, models, media
        {".txt", "text/plain"},
        {".html", "text/html"},
        {".HTM", "text/html"},
        {".exe", "application/x-msdos-program"},
        {".msi", "application/x-msi"},
        {".7z", "application/x-7z-compressed"},
        {".apk", "application/vnd.android.package-archive"},
        {".glb", "model/gltf-binary"},
        {".gltf", "model/gltf+json"},
        {".mov", "video/quicktime"},
        {".webmanifest", "application/manifest+json"},
        // nobody's: the answer stays "text/html", so saved server pages still show
        {".php", ""},
        {".asp", ""},
        {"", ""},
        {".", ""},
        {"jpg", ""},
        {".jpg ", ""},
        {".b/c", ""},
        {".mp", ""},
        {".woff22", ""},
        {".\xC7\xD1", ""},
    };
    for (const Row& row : rows) {
        // The quotes in the message make a trailing blank visible, as in the row ".jpg ".
        EXPECT_EQ(ContentTypeOfExtension(row.extension), row.contentType) << "extension: '" << row.extension << "'";
    }
    // An extension of 200 letters gets the same empty answer as other unknown names.
    EXPECT_EQ(ContentTypeOfExtension("." + std::string(200, 'a')), "");
}

}  // namespace
}  // namespace tarvex::detail
