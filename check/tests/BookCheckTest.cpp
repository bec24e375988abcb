/*
 * Runs CheckBook on small books written into a temporary folder and compares the findings with
 * tables of expected kind, subject, page and line. A test first writes the pages and files, then
 * checks the folder, then looks findings up through findingOf; most also compare a total or a
 * count per kind, so that an extra finding fails as a lost one does. The same reports are rendered
 * by BookCheckLines and BookCheckPage, whose text is searched for links, counts and shortened
 * lists of places. Each test owns its folder, so no state passes between them.
 */
#include "check/BookCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "book/DocumentNames.h"
#include "check/tests/FaultyBook.h"
#include "test_support/TempFolder.h"
#include "text/SystemFiles.h"

namespace tarvex {
namespace {

constexpr int kPort = 8093;

std::string describe(const BookCheckReport& report) {
    return BookCheckLines(report);
}

// Returns the first match in report order, or nullptr. An empty reason matches every finding,
// since find of an empty text gives 0; pass a reason where one subject has several findings of a
// kind. The pointer leads into the report, which must outlive it.
const Finding* findingOf(const BookCheckReport& report, FindingKind kind, std::string_view subject,
                         std::string_view reason = {}) {
    for (const Finding& finding : report.findings) {
        if (finding.kind == kind && finding.subject == subject && finding.reason.find(reason) != std::string::npos) {
            return &finding;
        }
    }
    return nullptr;
}

// True where the book's folder tells "a" from "A", as Linux does and Windows does not.
bool lettersCaseCounts(const TempFolder& book) {
    book.writeFile("case-probe", "");
    // Only the lower-case file exists, so the upper-case path is missing just where the folder
    // tells the two apart.
    const bool counts = detail::KindOfPath(book.folder() + "CASE-PROBE") == detail::PathKind::missing;
    std::remove((book.folder() + "case-probe").c_str());
    return counts;
}


TEST(BookCheck, EachFaultIsReportedOnceAtItsPage) {
    TempFolder book;
    writeFaultyBook(book);
    const BookCheckReport report = CheckBook(book.folder(), "index.html", kPort);
    // Probed once the check is done: the probe is a file that no page links, as orphan.png is, and
    // must not be in the folder while the book is read.
    const bool caseCounts = lettersCaseCounts(book);
    // An empty page stands for a finding without places, one about the file itself; its line is
    // then not compared.
    struct Row {
        FindingKind kind;
        std::string subject;
        const char* page;
        std::size_t line;
    };
    // Subjects are paths from the book's folder where the reference resolves inside it:
    // ../fonts/gone.woff in css/site.css becomes fonts/gone.woff, and ./lib.js in js/main.js
    // becomes js/lib.js. References that cannot work keep the text the page has.
    std::vector<Row> rows = {
        {FindingKind::missing, "missing.html", "index.html", 4},
        {FindingKind::missing, "fonts/gone.woff", "css/site.css", 3},
        {FindingKind::missing, "js/lib.js", "js/main.js", 2},
        {FindingKind::cannotWork, "file:///C:/Users/me/book/a.html", "index.html", 6},
        {FindingKind::cannotWork, "http://127.0.0.1:8080/pic.png", "chapter.html", 1},
        {FindingKind::cannotWork, "../outside.html", "chapter.html", 2},
        {FindingKind::unplayable, "movie.swf", "index.html", 8},
        {FindingKind::unfitName, kLongName, "", 0},
        {FindingKind::unreferenced, "orphan.png", "", 0},
    };
    // Where case does not count, Images/Logo.PNG opens images/logo.png directly and there is
    // nothing to report.
    if (caseCounts) {
        rows.push_back({FindingKind::foundByFallback, "Images/Logo.PNG", "index.html", 5});
    }
    for (const Row& row : rows) {
        const Finding* finding = findingOf(report, row.kind, row.subject);
        ASSERT_NE(finding, nullptr) << row.subject << "\n" << describe(report);
        if (row.page[0] == '\0') {
            EXPECT_TRUE(finding->places.empty()) << row.subject;
            continue;
        }
        ASSERT_EQ(finding->places.size(), 1u) << row.subject << "\n" << describe(report);
        EXPECT_EQ(finding->places[0].page, row.page) << row.subject;
        EXPECT_EQ(finding->places[0].line, row.line) << row.subject;
    }
    // This total also covers what must stay silent: the mailto, web and #x links, the canonical
    // link to a file: address, the url() inside a CSS comment, and run.txt, which no page links.
    EXPECT_EQ(report.findings.size(), rows.size()) << describe(report);
    if (caseCounts) {
        // The pointer needs no check here: the row added under the same condition was asserted in
        // the loop, and a failed ASSERT leaves the test.
        EXPECT_EQ(findingOf(report, FindingKind::foundByFallback, "Images/Logo.PNG")->found, "images/logo.png");
    }
    EXPECT_TRUE(report.HasFaults());
    EXPECT_EQ(report.pagesRead, 6u);  // index, its style sheet, the chapter, the long page, two modules
    // Grouped by kind, in the order of the kinds.
    for (std::size_t i = 1; i < report.findings.size(); ++i) {
        EXPECT_LE(report.findings[i - 1].kind, report.findings[i].kind);
    }
}

TEST(BookCheck, AMissingStartDocumentIsAFault) {
    TempFolder book;
    book.writeFile("other.html", "x");
    const BookCheckReport report = CheckBook(book.folder(), "ecatalog5.html", kPort);
    const Finding* finding = findingOf(report, FindingKind::missing, "ecatalog5.html");
    ASSERT_NE(finding, nullptr) << describe(report);
    ASSERT_EQ(finding->places.size(), 1u);
    // Unlike a finding about a file itself, this one does have a place, only with an empty page
    // name.
    EXPECT_EQ(finding->places[0].page, "");  // named by run.txt, not by a page
    EXPECT_TRUE(report.HasFaults());
}

TEST(BookCheck, ThePageLinksEveryPageAndFileItNames) {
    TempFolder book;
    writeFaultyBook(book);
    const std::string page = BookCheckPage(CheckBook(book.folder(), "index.html", kPort));
    // The first four are pages that hold a faulty reference; orphan.png is the subject of a
    // finding without places. The links start at the root, so they work from whatever path the
    // page is shown at.
    for (const char* link : {"href=\"/index.html\"", "href=\"/css/site.css\"", "href=\"/chapter.html\"",
                             "href=\"/js/main.js\"", "href=\"/orphan.png\""}) {
        EXPECT_NE(page.find(link), std::string::npos) << link;
    }
    // The three are missing.html, fonts/gone.woff and js/lib.js.
    EXPECT_NE(page.find(">Missing files (3)</h2>"), std::string::npos);
}

TEST(BookCheck, ThePageGivesEachFindingsCountAndFoldsAllButItsFirstPlaces) {
    TempFolder book;
    // One place a page: five pages refer to the one missing picture.
    std::string links;
    for (int i = 1; i <= 5; ++i) {
        links += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        book.writeFile("p" + std::to_string(i) + ".html", "<img src=\"gone.png\">");
    }
    book.writeFile("index.html", links);
    const BookCheckReport report = CheckBook(book.folder(), "index.html", kPort);
    const std::string page = BookCheckPage(report);
    EXPECT_NE(page.find("<table id=\"kinds\">"), std::string::npos) << page;
    EXPECT_NE(page.find("in 5 places: "), std::string::npos) << page;
    // Five places, the first three in the open and two folded. The next two checks look on either
    // side of this position: p5.html must stand after it and not before.
    const std::size_t folded = page.find("<details><summary>and 2 more</summary>");
    ASSERT_NE(folded, std::string::npos) << page;
    EXPECT_NE(page.find(">p5.html</a>", folded), std::string::npos) << page;
    EXPECT_EQ(page.substr(0, folded).find(">p5.html</a>"), std::string::npos) << page;
    // No run.txt named it: the place of a missing start document is the start document.
    EXPECT_NE(BookCheckLines(CheckBook(book.folder(), "ecatalog5.html", kPort)).find("(no such file) in the start document"),
              std::string::npos);
}

// A disc's Joliet names hold 64 UTF-16 units, a folder's as a file's: counted in units, not
// bytes (a Korean syllable is three bytes and one unit), a character beyond the first plane
// as two (a surrogate pair).
TEST(BookCheck, ANameOverSixtyFourUtf16UnitsIsUnfitFoldersToo) {
    // Repeats a whole text, since std::string(count, char) could repeat only a single byte of a
    // syllable or face.
    const auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    const std::string syllable = "\xEA\xB0\x80";  // U+AC00: three bytes, one unit
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: four bytes, two units
    struct Row {
        std::string name;
        bool unfit;
    };
    const Row rows[] = {
        {std::string(59, 'a') + ".html", false},         // 64
        {std::string(60, 'b') + ".html", true},          // 65
        {repeated(syllable, 59) + ".html", false},       // 64 units in 182 bytes
        {repeated(syllable, 60) + ".html", true},        // 65 units
        {repeated(face, 29) + "c.html", false},          // 58 + 6 units
        {repeated(face, 30) + ".html", true},            // 60 + 5 units in 125 bytes
        {std::string(64, 'd'), false},                   // folders
        {std::string(65, 'e'), true},
    };
    TempFolder book;
    book.writeFile("index.html", "<p>index</p>");
    for (const Row& row : rows) {
        // A name without a dot becomes a folder, made by writing a file into it.
        book.writeFile(row.name.find('.') == std::string::npos ? row.name + "/x.html" : row.name, "x");
    }
    const BookCheckReport report = CheckBook(book.folder(), "index.html", kPort);
    for (const Row& row : rows) {
        const Finding* finding = findingOf(report, FindingKind::unfitName, row.name);
        EXPECT_EQ(finding != nullptr, row.unfit) << row.name.size() << " bytes\n" << describe(report);
        if (finding != nullptr) {
            // One exact text serves all the unfit rows because each is just one unit over, such as
            // 30 faces of two units plus the five of .html.
            EXPECT_EQ(finding->reason, "65 characters: a disc's Joliet names hold 64");
        }
    }
    // The four unfit rows and no more: x.html inside the 65-unit folder is not reported for its
    // parent's name.
    EXPECT_EQ(report.Count(FindingKind::unfitName), 4u) << describe(report);
}

// The check's memory is bounded for any book: a long page is parsed in pieces, a page's
// references are followed up to a number, a finding keeps its places up to a number; each
// says so.
TEST(BookCheck, WhatTheCheckCannotReadWholeIsAFindingOfItsOwn) {
    TempFolder book;
    std::string longPage;
    for (std::size_t i = 0; longPage.size() <= (std::size_t{5} << 20); ++i) {
        longPage += "<p>x</p>\n";
    }
    const std::size_t farLine = static_cast<std::size_t>(std::count(longPage.begin(), longPage.end(), '\n')) + 1;
    longPage += "<a href=gone.html>gone</a>";
    std::string crowded = "<img";
    // The 300 attributes a0 to a299 come before src, which makes src the 301st and the one left
    // unread; so x.png, though missing, must not be reported.
    for (int i = 0; i < 300; ++i) {
        crowded += " a" + std::to_string(i);
    }
    book.writeFile("index.html", longPage + "<a href=many.html>m</a><a href=places.html>p</a>" + crowded + " src=x.png>");
    std::string many;
    // The bound is inclusive: 100,001 pictures use up the 100,000 references followed, and the
    // link to unseen.html comes after them.
    for (int i = 0; i <= 100'000; ++i) {
        many += "<img src=a.png>";
    }
    book.writeFile("many.html", many + "<a href=unseen.html>u</a>");
    book.writeFile("a.png", "a");
    std::string places;
    // The query differs each time while the file stays the same, so one page gives the single
    // finding for lost.png 1,200 places.
    for (int i = 0; i < 1'200; ++i) {
        places += "<img src=\"lost.png?" + std::to_string(i) + "\">";
    }
    book.writeFile("places.html", places);
    const BookCheckReport report = CheckBook(book.folder(), "index.html", kPort);

    const Finding* gone = findingOf(report, FindingKind::missing, "gone.html");
    ASSERT_NE(gone, nullptr) << describe(report);
    ASSERT_EQ(gone->places.size(), 1u);
    EXPECT_EQ(gone->places[0].line, farLine);
    // Columns count from 1 and point at the value: in <a href=gone.html> the g is the ninth
    // character.
    EXPECT_EQ(gone->places[0].column, 9u);
    // index.html has two findings of this kind. Without a reason the first is returned, so this
    // relies on the one about pieces coming before the one about attributes.
    const Finding* pieces = findingOf(report, FindingKind::readInPart, "index.html");
    ASSERT_NE(pieces, nullptr) << describe(report);
    EXPECT_NE(pieces->reason.find("parsed in 3 pieces"), std::string::npos) << pieces->reason;
    EXPECT_NE(findingOf(report, FindingKind::readInPart, "index.html", "attributes left out, unread: 1"), nullptr);
    EXPECT_EQ(findingOf(report, FindingKind::missing, "x.png"), nullptr);

    EXPECT_EQ(findingOf(report, FindingKind::missing, "unseen.html"), nullptr);
    const Finding* cut = findingOf(report, FindingKind::readInPart, "many.html");
    ASSERT_NE(cut, nullptr) << describe(report);
    EXPECT_NE(cut->reason.find("only its first 100000 references"), std::string::npos) << cut->reason;

    const Finding* lost = findingOf(report, FindingKind::missing, "lost.png");
    ASSERT_NE(lost, nullptr) << describe(report);
    // Places beyond the limit are dropped but still counted, so the two numbers add up to every
    // reference made.
    EXPECT_EQ(lost->places.size() + lost->placesNotKept, 1'200u);
    EXPECT_LT(lost->places.size(), 1'200u);
    // The text lists five places and counts the rest, 1,200 - 5 = 1,195, including those not kept.
    EXPECT_NE(BookCheckLines(report).find(" and 1195 more"), std::string::npos);
    // Two for index.html, its pieces and its attributes, and one for many.html; the places dropped
    // for lost.png make no finding of this kind.
    EXPECT_EQ(report.Count(FindingKind::readInPart), 3u);
}

}  // namespace
}  // namespace tarvex
