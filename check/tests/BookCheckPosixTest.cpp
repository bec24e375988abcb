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
    // Beside the loop, the link is one a disc of Joliet names alone drops.
    ASSERT_EQ(report.findings.size(), 2u) << BookCheckLines(report);
    EXPECT_EQ(report.Count(FindingKind::droppedByDisc), 1u) << BookCheckLines(report);
    const Finding& loop = report.findings[report.findings[0].kind == FindingKind::link ? 0 : 1];
    EXPECT_EQ(loop.kind, FindingKind::link);
    EXPECT_EQ(loop.subject, "a/a");
    EXPECT_NE(loop.reason.find("link loop"), std::string::npos) << loop.reason;
    EXPECT_EQ(report.pagesRead, 2u);
}

// A symbolic link whose real path lies outside the book's folder is not served (and the
// references through it are reported with it); one inside the book is, but a disc with
// Joliet names alone drops it, and Rock Ridge keeps an absolute one as the author wrote it.
TEST(BookCheckPosix, SymbolicLinksThatLeaveTheBookOrThatADiscDrops) {
    TempFolder outside;
    outside.writeFile("secret.txt", "s");
    outside.writeFile("pages/away.html", "a");
    TempFolder book;
    book.writeFile("index.html",
                   "<a href=secret.txt>s</a>\n<a href=elsewhere/away.html>a</a>\n<a href=alias.html>l</a>\n"
                   "<a href=absolute.html>b</a>");
    book.writeFile("chapter.html", "<p>c</p>");
    std::filesystem::create_symlink(outside.path() / "secret.txt", book.path() / "secret.txt");
    std::filesystem::create_symlink(outside.path() / "pages", book.path() / "elsewhere");
    std::filesystem::create_symlink("chapter.html", book.path() / "alias.html");
    std::filesystem::create_symlink(book.path() / "chapter.html", book.path() / "absolute.html");
    const BookCheckReport report = CheckBook(book.folder(), "index.html", 8093);
    struct Row {
        FindingKind kind;
        const char* subject;
        const char* reason;
        std::size_t line;
    } rows[] = {
        {FindingKind::leavesBook, "secret.txt", "outside the book's folder", 1},
        {FindingKind::leavesBook, "elsewhere", "outside the book's folder", 2},
        {FindingKind::droppedByDisc, "alias.html", "to chapter.html: a disc with Joliet names alone drops it", 3},
        {FindingKind::droppedByDisc, "absolute.html", "Rock Ridge keeps the author's own path", 4},
    };
    for (const Row& row : rows) {
        const Finding* found = nullptr;
        for (const Finding& finding : report.findings) {
            found = finding.kind == row.kind && finding.subject == row.subject ? &finding : found;
        }
        ASSERT_NE(found, nullptr) << row.subject << "\n" << BookCheckLines(report);
        EXPECT_NE(found->reason.find(row.reason), std::string::npos) << found->reason;
        ASSERT_EQ(found->places.size(), 1u) << row.subject;
        EXPECT_EQ(found->places[0].line, row.line) << row.subject;
    }
    EXPECT_EQ(report.findings.size(), std::size(rows)) << BookCheckLines(report);  // nothing missing, all reached
    EXPECT_TRUE(report.HasFaults());
}

}  // namespace
}  // namespace tarvex
