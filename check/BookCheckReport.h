#pragma once
// What the publisher's check found, and the two ways it is shown: lines for a terminal and
// the page the program serves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The report page's path: it holds a ":", which no book file on Windows can, and the
// report is answered before any book file is looked for.
inline constexpr std::string_view kBookCheckPath = "/:check";

enum class FindingKind {
    missing,          // a reference to a file the book lacks
    leavesBook,       // a symbolic link whose real path lies outside the book's folder, and references through it
    foundByFallback,  // found only where letter case or the Unicode form is forgiven
    cannotWork,       // cannot work from a disc: absolute file paths, loopback URLs, ".." out of the book
    unplayable,       // content no current browser plays: Flash, Java applets, ActiveX, RealMedia
    unfitName,        // a name a disc or Windows cannot hold
    droppedByDisc,    // a symbolic link inside the book, which a disc with Joliet names alone drops
    imageName,        // a name a disc image's tree cuts or changes
    link,             // a symbolic link that loops, that a tree drops or that leads out of the image
    notExecutable,    // the Linux program, as an image's Linux reader sees it
    oversized,        // a file of 4 GiB or more
    unreferenced,     // a file nothing references
    readInPart,       // a page the check could not read whole: read in pieces, or its references cut short
};

// Where a reference stands: the page's name in the book (no leading "/"), its line and
// column, and the reference as it is written there.
struct FindingPlace {
    std::string page;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string written;
};

struct Finding {
    FindingKind kind = FindingKind::missing;
    // The book's name the finding is about (no leading "/"): the file a reference names,
    // or the file or folder itself; for a reference that leads out of the book, the
    // reference as written.
    std::string subject;
    // For a file found by a fallback, the name of the file it found.
    std::string found;
    std::string reason;
    std::vector<FindingPlace> places;  // empty for findings about the files themselves
    std::size_t placesNotKept = 0;     // places past the most a finding keeps
};

struct BookCheckReport {
    std::string contentFolder;
    std::string startDocument;
    std::string runFileEncoding;    // what run.txt was read as; "" without one
    bool startDocumentFromRunFile = false;  // named by run.txt, not the program's default
    // What the check of an image says of each system: which names it reads, how it reads
    // run.txt (its encoding, port and start document).
    std::vector<std::string> notes;
    std::vector<Finding> findings;  // grouped by kind, in FindingKind's order
    std::size_t pagesRead = 0;      // pages, style sheets and module scripts read
    std::size_t referencesRead = 0;
    std::size_t filesInBook = 0;
    std::int64_t bookBytes = 0;
    double seconds = 0;

    // True when something is missing or cannot work (a file found by a fallback, one
    // nothing references and a page read in part are not faults): the exit status is then 1.
    [[nodiscard]] bool HasFaults() const;
    [[nodiscard]] std::size_t Count(FindingKind kind) const;
};

// The report as lines for a terminal, the summary last.
[[nodiscard]] std::string BookCheckLines(const BookCheckReport& report);
// The one-line summary: counts of each kind, the size against a CD and a DVD.
[[nodiscard]] std::string BookCheckSummary(const BookCheckReport& report);
// The report as the page the program serves at kBookCheckPath (UTF-8), with a link to
// every page and file it names.
[[nodiscard]] std::string BookCheckPage(const BookCheckReport& report);

}  // namespace tarvex
