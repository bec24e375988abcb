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

}  // namespace
}  // namespace tarvex
