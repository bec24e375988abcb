/*
 * Checks how document names are split into extensions, confined to the content folder and escaped
 * for HTML. Each test walks a table of literal names and prints the name with a failure, so one
 * bad row does not hide the rest. The colon cases stand apart because their expected answer
 * depends on the platform, which NamesMayHoldColon reports at run time.
 */
#include "book/DocumentNames.h"
#include "text/SystemFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex::detail {
namespace {

TEST(DocumentNames, ExtensionIsFromTheLastDot) {
    struct Row {
        const char* name;
        const char* extension;
    };
    // A slash after the last dot does not end the extension, so "/a.b/c" gives ".b/c", while a
    // backslash or a colon there leaves it empty.
    const Row rows[] = {
        {"/a.jpg", ".jpg"},   {"/a.JPG", ".JPG"},     {"/a.html", ".html"},  {"/noext", ""},
        {"/a.b/c", ".b/c"},   {"/a.b\\c", ""},        {"/x.tar.gz", ".gz"},  {"/C++.html", ".html"},
        {"/a.b:c", ""},       {"/trailing.", "."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DocumentExtension(row.name), row.extension) << row.name;
    }
}

TEST(DocumentNames, ConfinedNamesStayInsideTheFolder) {
    // Near misses of the refused forms: "/..a" is no parent step, and "/COM0" and "/CONX" are no
    // device names.
    const char* inside[] = {"/index.html", "/a..b.html", "/pics/a.jpg", "\\pics\\a.jpg", "/C++.html",
                            "/a+b.html",   "/.hidden",   "/CONSOLE.html", "/COM0", "/..a", "/CONX", "/COMA", "/clock.html"};
    for (const char* name : inside) {
        EXPECT_TRUE(IsConfinedDocumentName(name)) << name;
    }
    const char* outside[] = {"/../x",   "..",         "/pics/..",  "\\..\\x", "/.. /x",  "/.../x",
                             "//server/share", "\\\\server\\share",
                             "/CON",    "/con.html",  "/pics/nul", "/COM1",   "/lpt9.txt", "/CONOUT$", "/NUL .txt",
                             "/aux",    "/Prn.x",     "/conin$",   "/Clock$.txt"};
    for (const char* name : outside) {
        EXPECT_FALSE(IsConfinedDocumentName(name)) << name;
    }
    // The length 4 keeps the NUL in the string; without it the name would end at "/a".
    EXPECT_FALSE(IsConfinedDocumentName(std::string("/a\0b", 4)));
}

// ":" names a drive or a stream on Windows only; elsewhere it is a character of names.
TEST(DocumentNames, AColonIsRefusedExactlyWhereItNamesADriveOrAStream) {
    for (const char* name : {"/C:/x", "C:x", "/a:b.html", "/chapter:1.html", "/File:Map.png", "/a.txt:stream"}) {
        EXPECT_EQ(IsConfinedDocumentName(name), NamesMayHoldColon()) << name;
    }
    EXPECT_FALSE(IsConfinedDocumentName("/pics/../../a:b")) << "a colon does not make a name confined";
}

TEST(DocumentNames, EscapesMarkupOnly) {
    EXPECT_EQ(EscapeHtmlText("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
}

}  // namespace
}  // namespace tarvex::detail
