/*
 * Tests the book check both by direct call, where the report itself is examined, and as run on the
 * terminal, where the exit status and printed lines count. Each test fills a temporary folder with
 * a small book, and checkOnTerminal then runs the check there and reads back what it printed. A
 * clean book must end with 0, one with faults with 1.
 */
#include "launcher/StartUp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "check/BookCheck.h"
#include "check/tests/FaultyBook.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

constexpr int kPort = 8093;

// The terminal's check of the book beside a program in the book's folder: its exit status
// and lines.
std::pair<int, std::vector<std::string>> checkOnTerminal(const TempFolder& book) {
    book.writeFile("autorun", "the program");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    TerminalOutput output(out, err);
    const int status = RunBookCheckOnTerminal(book.folder() + "autorun", output);
    // The stream has just been written to, so it must go back to its start before reading, or the
    // loop would find no lines.
    std::rewind(out);
    char line[4096] = {};
    std::vector<std::string> lines;
    // fgets keeps the newline, so expected whole lines end in "\n"; a line over 4095 bytes would
    // arrive as several entries.
    while (std::fgets(line, sizeof line, out) != nullptr) {
        lines.emplace_back(line);
    }
    std::fclose(out);
    std::fclose(err);
    return {status, lines};
}

TEST(BookCheck, ACleanBookReportsNothingAndTheTerminalExitsWithZero) {
    TempFolder book;
    // A folder whose name holds "%" (escaped in the base) is decoded once.
    book.writeFile("ecatalog5.html", "<link rel=stylesheet href=s.css><img srcset=\"a.png 1x, b.png 2x\"><a href=p/q.html>q</a>"
                                     "<base href=\"d%2541/\"><img src=x.png>");
    book.writeFile("d%41/x.png", "x");
    book.writeFile("s.css", "@import 't.css';");
    book.writeFile("t.css", "p{background:url(a.png)}");
    book.writeFile("a.png", "a");
    book.writeFile("b.png", "b");
    // The pages link in a circle, which the check must survive, and "?x=1#y" must be dropped to
    // find p/q.html.
    book.writeFile("p/q.html", "<a href=../ecatalog5.html>back</a><a href='/p/q.html?x=1#y'>self</a>");
    const BookCheckReport report = CheckBook(book.folder(), "ecatalog5.html", kPort);
    EXPECT_TRUE(report.findings.empty()) << BookCheckLines(report);
    EXPECT_FALSE(report.HasFaults());

    const auto [status, lines] = checkOnTerminal(book);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 2u);  // the heading and the summary
    // Four matches the two HTML and two CSS files; the images are not counted as pages.
    EXPECT_EQ(lines[1].rfind("OK: 4 pages read", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("0 missing"), std::string::npos) << lines[1];
}

TEST(BookCheck, TheTerminalPrintsEachFindingAndExitsWithOne) {
    TempFolder book;
    writeFaultyBook(book);
    const auto [status, lines] = checkOnTerminal(book);
    EXPECT_EQ(status, 1);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Book check of " + book.folder() + " from index.html, run.txt read as UTF-8\n");
    EXPECT_EQ(lines[1], "missing: missing.html (no such file) in index.html:4:10\n");
    EXPECT_EQ(lines.back().rfind("FAULTS: ", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace tarvex
