// Names and sizes a POSIX file system holds and Windows does not: the book check reports them.
#include "check/BookCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

TEST(BookCheckPosix, NamesWindowsCannotHoldAndFilesOver4GiB) {
    TempFolder book;
    book.writeFile("index.html",
                   "<a href=\"a%3Fb.html\">q</a><a href=\"dot.\">d</a><a href=\"aux.html\">x</a>"
                   "<a href=\"Twin.html\">t</a><a href=\"twin.html\">t</a><a href=\"big.iso\">big</a>");
    book.writeFile("a?b.html", "q");
    book.writeFile("dot.", "d");
    book.writeFile("aux.html", "x");
    book.writeFile("Twin.html", "T");
    book.writeFile("twin.html", "t");
    const std::filesystem::path big = book.writeFile("big.iso", "");
    std::filesystem::resize_file(big, (std::uintmax_t{1} << 32) + 1);  // sparse: nothing is written
    const BookCheckReport report = CheckBook(book.folder(), "index.html", 8093);
    struct Row {
        FindingKind kind;
        const char* subject;
        const char* reason;
    } rows[] = {
        {FindingKind::unfitName, "a?b.html", "the character ?"},
        {FindingKind::unfitName, "dot.", "ends with a dot"},
        {FindingKind::unfitName, "aux.html", "device"},
        {FindingKind::unfitName, "twin.html", "differs only in letter case from Twin.html"},
        {FindingKind::oversized, "big.iso", "4294967297 bytes"},
        // The server never serves a name Windows takes as a device, wherever it runs.
        {FindingKind::cannotWork, "aux.html", "never serves"},
    };
    for (const Row& row : rows) {
        bool seen = false;
        for (const Finding& finding : report.findings) {
            seen = seen || (finding.kind == row.kind && finding.subject == row.subject &&
                            finding.reason.find(row.reason) != std::string::npos);
        }
        EXPECT_TRUE(seen) << row.subject << "\n" << BookCheckLines(report);
    }
    EXPECT_EQ(report.findings.size(), std::size(rows)) << BookCheckLines(report);
}

TEST(BookCheckPosix, AFolderLinkBackToItsOwnFolderIsOneLinkLoop) {
    // Each page links one level deeper; a/a is a/ itself, so every name below it is a page read already.
    TempFolder book;
    book.writeFile("index.html", "<a href=\"a/page.html\">a</a>");
    book.writeFile("a/page.html", "<a href=\"a/page.html\">deeper</a><img src=\"a/p.png\">");
    book.writeFile("a/p.png", "png");
    std::filesystem::create_directory_symlink(".", book.folder() + "a/a");
    const BookCheckReport report = CheckBook(book.folder(), "index.html", 8093);
    ASSERT_EQ(report.findings.size(), 1u) << BookCheckLines(report);
    EXPECT_EQ(report.findings[0].kind, FindingKind::link);
    EXPECT_EQ(report.findings[0].subject, "a/a");
    EXPECT_NE(report.findings[0].reason.find("link loop"), std::string::npos) << report.findings[0].reason;
    EXPECT_EQ(report.pagesRead, 2u);
}

}  // namespace
}  // namespace tarvex
