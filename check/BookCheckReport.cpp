/*
 * Turns a finished check's report into text in three forms: a one-line summary, lines for a
 * terminal and an HTML page. The lines and the page both embed the summary and both take their
 * verdict from HasFaults, so they agree on whether the book passes. One table of kinds sets the
 * order of the summary's counts and of the page's table and lists, while the terminal lines keep
 * the order of the findings themselves. Nothing here changes the report, so the functions can be
 * called in any order once it is filled.
 */
#include "check/BookCheckReport.h"

#include <algorithm>

#include "book/DocumentNames.h"
#include "text/IdURI.h"

namespace tarvex {

namespace {

constexpr std::int64_t kCdBytes = 737'280'000;       // 80 minutes: 360,000 sectors of 2,048 bytes
constexpr std::int64_t kDvdBytes = 4'700'372'992;    // single layer: 2,295,104 sectors of 2,048 bytes
// The most places a terminal line names for one finding; those beyond are given as a number.
constexpr std::size_t kPlacesInLines = 5;

// This switch and the one in kindLabel cover each enumerator and have no default, so a compiler
// that warns about unhandled enumerators can point at a newly added kind. The empty string is left
// for a value outside the enumeration.
const char* kindHeading(FindingKind kind) {
    switch (kind) {
    case FindingKind::missing: return "Missing files";
    case FindingKind::leavesBook: return "Links that leave the book";
    case FindingKind::foundByFallback: return "Found only by letter case or Unicode normalization";
    case FindingKind::cannotWork: return "References that cannot work from a disc";
    case FindingKind::unplayable: return "Content no current browser plays";
    case FindingKind::unfitName: return "Names a disc or Windows cannot hold";
    case FindingKind::droppedByDisc: return "Links a disc's Joliet names drop";
    case FindingKind::imageName: return "Names the image cuts or changes";
    case FindingKind::link: return "Symbolic links that loop, are dropped or lead out";
    case FindingKind::notExecutable: return "The Linux program cannot be started";
    case FindingKind::oversized: return "Files of 4 GiB or more";
    case FindingKind::unreferenced: return "Files nothing references";
    case FindingKind::readInPart: return "Pages not read whole";
    }
    return "";
}

// The short form stands after a count in the summary and before the subject in a terminal line, so
// it has to read well in both: "2 missing" and "missing: img/a.png".
const char* kindLabel(FindingKind kind) {
    switch (kind) {
    case FindingKind::missing: return "missing";
    case FindingKind::leavesBook: return "leaves the book";
    case FindingKind::foundByFallback: return "found by a fallback";
    case FindingKind::cannotWork: return "cannot work from a disc";
    case FindingKind::unplayable: return "no browser plays";
    case FindingKind::unfitName: return "unfit name";
    case FindingKind::droppedByDisc: return "dropped by a disc";
    case FindingKind::imageName: return "name changed";
    case FindingKind::link: return "link";
    case FindingKind::notExecutable: return "not executable";
    case FindingKind::oversized: return "over 4 GiB";
    case FindingKind::unreferenced: return "unreferenced";
    case FindingKind::readInPart: return "read in part";
    }
    return "";
}

// The summary and the page walk this table, not the enumeration: a kind left out here would still
// appear in the terminal lines and count in HasFaults, but not show on the page or among the
// summary's counts.
constexpr FindingKind kKinds[] = {FindingKind::missing,       FindingKind::leavesBook,    FindingKind::foundByFallback,
                                  FindingKind::cannotWork,    FindingKind::unplayable,    FindingKind::unfitName,
                                  FindingKind::droppedByDisc, FindingKind::imageName,     FindingKind::link,
                                  FindingKind::notExecutable, FindingKind::oversized,     FindingKind::unreferenced,
                                  FindingKind::readInPart};
// Kinds only an image's check can find: named in the summary only when found.
bool imageOnly(FindingKind kind) {
    return kind == FindingKind::imageName || kind == FindingKind::link || kind == FindingKind::notExecutable;
}
// Places shown before the rest are folded on the page.
constexpr std::size_t kPlacesOnPage = 3;

// Decimal megabytes with one digit, rounded half up in integers: 737,280,000 bytes times 10 plus
// 500,000, divided by 1,000,000, gives 7,373 tenths, shown as "737.3 MB". The size must not be
// negative, as the remainder would then bring a minus sign of its own.
std::string megabytes(std::int64_t bytes) {
    const std::int64_t tenths = (bytes * 10 + 500'000) / 1'000'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// An empty page name means the reference stands in no page but is the choice of start document
// itself. Any other place reads like "maps/a.html:12:5", page, line and column.
std::string placeText(const BookCheckReport& report, const FindingPlace& place) {
    if (place.page.empty()) {
        return report.startDocumentFromRunFile ? "run.txt's start document" : "the start document";
    }
    return place.page + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
}

// A book name as a link's path: each byte outside the unreserved characters and "/"
// percent-encoded.
std::string linkPath(std::string_view name) { return "/" + detail::PercentEncode(name, "/!$&'()*+,;=@"); }

// The name is percent-encoded first and escaped for HTML second, because linkPath asks for "&" and
// the single quote to be kept as they are. The visible text is the plain name, escaped only.
std::string fileLink(std::string_view name) {
    return "<a href=\"" + detail::EscapeHtmlText(linkPath(name)) + "\">" + detail::EscapeHtmlText(name) + "</a>";
}

}  // namespace

std::string BookCheckSummary(const BookCheckReport& report) {
    std::string text = std::to_string(report.pagesRead) + " pages read, " + std::to_string(report.referencesRead) +
                       " references, " + std::to_string(report.filesInBook) + " files, " + megabytes(report.bookBytes);
    // Both limits are inclusive, so a book of exactly kCdBytes still fits a CD. The smaller disc
    // has to be tested first, or a small book would be reported as needing a DVD.
    text += report.bookBytes <= kCdBytes    ? " (fits a CD)"
            : report.bookBytes <= kDvdBytes ? " (more than a CD of 700 MB holds; fits a DVD)"
                                            : " (more than a DVD of 4.7 GB holds)";
    text += "; ";
    bool first = true;
    for (const FindingKind kind : kKinds) {
        // The other kinds are named even with a count of 0, so the summary also shows what was
        // looked for and not found.
        if (imageOnly(kind) && report.Count(kind) == 0) {
            continue;
        }
        if (!first) {
            text += ", ";
        }
        first = false;
        text += std::to_string(report.Count(kind)) + " " + kindLabel(kind);
    }
    return text;
}

// One line for the heading, one for each note and finding, and the summary last behind its
// verdict. A finding reads like "missing: img/a.png (reason) in index.html:3:7".
std::string BookCheckLines(const BookCheckReport& report) {
    std::string out = "Book check of " + report.contentFolder + " from " + report.startDocument;
    if (!report.runFileEncoding.empty()) {
        out += ", run.txt read as " + report.runFileEncoding;
    }
    out += "\n";
    for (const std::string& note : report.notes) {
        out += "note: " + note + "\n";
    }
    for (const Finding& finding : report.findings) {
        out += kindLabel(finding.kind);
        out += ": " + finding.subject;
        if (!finding.found.empty()) {
            out += " -> " + finding.found;
        }
        out += " (" + finding.reason + ")";
        for (std::size_t i = 0; i < finding.places.size() && i < kPlacesInLines; ++i) {
            out += i == 0 ? " in " : ", ";
            out += placeText(report, finding.places[i]);
        }
        // The total takes in the places the finding did not keep: 7 kept and 3 not kept are 10, so
        // 5 are named and the line ends with "and 5 more". The test also keeps the unsigned
        // subtraction from wrapping.
        if (finding.places.size() + finding.placesNotKept > kPlacesInLines) {
            out += " and " + std::to_string(finding.places.size() + finding.placesNotKept - kPlacesInLines) + " more";
        }
        out += "\n";
    }
    out += (report.HasFaults() ? "FAULTS: " : "OK: ") + BookCheckSummary(report) + "\n";
    return out;
}

// One place of a finding on the page: its page and line, and the reference as written
// there where it differs from the finding's subject.
std::string placeHtml(const BookCheckReport& report, const Finding& finding, const FindingPlace& place) {
    using detail::EscapeHtmlText;
    // The link leads to the page as a whole; the line number is only text beside it.
    std::string out;
    if (place.page.empty()) {
        out += report.startDocumentFromRunFile ? "run.txt" : "the start document";
    } else {
        out += "<a class=\"page\" href=\"" + EscapeHtmlText(linkPath(place.page)) + "\">" + EscapeHtmlText(place.page) +
               "</a> line " + std::to_string(place.line);
    }
    // Spelling out the reference helps where it was relative or encoded: a subject "img/a b.png"
    // may be written "../img/a%20b.png". The start document's own place has no page to quote from,
    // so it is left out.
    if (place.written != finding.subject && !place.page.empty()) {
        out += " (<code>" + EscapeHtmlText(place.written) + "</code>)";
    }
    return out;
}

// Builds the whole page as one string: verdict and summary, notes, a table of counts, then a
// section for each kind. Text taken from the report passes through EscapeHtmlText, directly or in
// fileLink and placeHtml, since names and references may hold markup characters; text added here
// needs the same.
std::string BookCheckPage(const BookCheckReport& report) {
    using detail::EscapeHtmlText;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Book check</title>\n"
        "<style>body{font:15px/1.45 sans-serif;margin:2em;max-width:70em}h2{font-size:1.1em;margin-top:1.6em}"
        "li{margin:.3em 0}.why{color:#555}.fault{color:#a00}.ok{color:#060}code{background:#f3f3f3}"
        "table{border-collapse:collapse}td,th{padding:.15em .8em;text-align:left;border-bottom:1px solid #ddd}"
        "td.count{text-align:right}.places{color:#333}details{display:inline}summary{cursor:pointer;color:#06c}"
        "</style></head><body>\n<h1>Book check</h1>\n";
    page += "<p id=\"summary\" class=\"" + std::string(report.HasFaults() ? "fault" : "ok") + "\">" +
            (report.HasFaults() ? "Something is missing or cannot work. " : "Nothing is missing. ") +
            EscapeHtmlText(BookCheckSummary(report)) + "</p>\n";
    page += "<p>Start document: " + fileLink(report.startDocument) + "</p>\n";
    if (!report.runFileEncoding.empty()) {
        page += "<p id=\"run-file\">run.txt read as " + EscapeHtmlText(report.runFileEncoding) + "</p>\n";
    }
    for (const std::string& note : report.notes) {
        page += "<p class=\"note\">" + EscapeHtmlText(note) + "</p>\n";
    }
    // The kinds at a glance, each with its count, linked to its list.
    page += "<table id=\"kinds\"><tr><th>Finding</th><th>Count</th></tr>\n";
    for (const FindingKind kind : kKinds) {
        const std::size_t count = report.Count(kind);
        // This test must match the one in the section loop below, or a table row would link to a
        // heading that is not there.
        if (imageOnly(kind) && count == 0) {
            continue;
        }
        // The anchor is the enumerator's number, "kind-0" for missing, and the heading's id is
        // formed the same way; the two have to change together.
        page += "<tr><td><a href=\"#kind-" + std::to_string(static_cast<int>(kind)) + "\">" + kindHeading(kind) +
                "</a></td><td class=\"count\">" + std::to_string(count) + "</td></tr>\n";
    }
    page += "</table>\n";
    for (const FindingKind kind : kKinds) {
        const std::size_t count = report.Count(kind);
        if (imageOnly(kind) && count == 0) {
            continue;
        }
        page += "<h2 id=\"kind-" + std::to_string(static_cast<int>(kind)) + "\">" + kindHeading(kind) + " (" + std::to_string(count) +
                ")</h2>\n";
        // A kind without findings keeps its heading with "(0)", so its link in the table still has
        // a target, but gets no empty list.
        if (count == 0) {
            continue;
        }
        page += "<ul class=\"" + std::string(kindLabel(kind)) + "\">\n";
        for (const Finding& finding : report.findings) {
            if (finding.kind != kind) {
                continue;
            }
            // The subject becomes a link only for kinds that are about a file or folder of the
            // book. For the kinds excluded here it may name something absent, outside the book or
            // spelled differently, so it stays plain text. A new kind gets a link unless it is
            // added here.
            const bool fileExists = kind != FindingKind::missing && kind != FindingKind::cannotWork &&
                                    kind != FindingKind::unplayable && kind != FindingKind::foundByFallback &&
                                    kind != FindingKind::link && kind != FindingKind::leavesBook;
            page += "<li><code>" + (fileExists ? fileLink(finding.subject) : EscapeHtmlText(finding.subject)) + "</code>";
            if (!finding.found.empty()) {
                // What was found is linked, as with the real file behind a fallback, except for a
                // symbolic link's finding, where it is shown as text.
                page += " &rarr; <code>" + (kind == FindingKind::link ? EscapeHtmlText(finding.found) : fileLink(finding.found)) +
                        "</code>";
            }
            page += " <span class=\"why\">" + EscapeHtmlText(finding.reason) + "</span>";
            const std::size_t places = finding.places.size();
            if (places > 0) {
                page += " <span class=\"places\">" +
                        (places == 1 ? std::string("in ") : "in " + std::to_string(places) + " places: ");
                for (std::size_t i = 0; i < places && i < kPlacesOnPage; ++i) {
                    page += (i == 0 ? "" : ", ") + placeHtml(report, finding, finding.places[i]);
                }
                // The remaining places go into a fold the reader can open: with 5 places, three
                // are shown and the summary says "and 2 more".
                if (places > kPlacesOnPage) {
                    page += " <details><summary>and " + std::to_string(places - kPlacesOnPage) + " more</summary>";
                    for (std::size_t i = kPlacesOnPage; i < places; ++i) {
                        page += (i == kPlacesOnPage ? "" : ", ") + placeHtml(report, finding, finding.places[i]);
                    }
                    page += "</details>";
                }
                page += "</span>";
            }
            // These places were counted but not kept, so they can be given only as a number,
            // outside the fold.
            if (finding.placesNotKept > 0) {
                page += " and " + std::to_string(finding.placesNotKept) + " more";
            }
            page += "</li>\n";
        }
        page += "</ul>\n";
    }
    // The cast cuts off fractions: 0.0129 seconds are shown as 12 ms.
    page += "<p class=\"why\">Read in " + std::to_string(static_cast<int>(report.seconds * 1000)) + " ms.</p>\n</body></html>\n";
    return page;
}

// The kinds that are no faults are listed, so a new kind counts as a fault until it is added here.
// A report without findings has none.
bool BookCheckReport::HasFaults() const {
    return std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.kind != FindingKind::foundByFallback && finding.kind != FindingKind::unreferenced &&
               finding.kind != FindingKind::readInPart;
    });
}

// Counts findings, not places: one missing file referenced from ten pages counts once if it is
// held as one finding. Each call walks the whole list.
std::size_t BookCheckReport::Count(FindingKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [kind](const Finding& finding) { return finding.kind == kind; }));
}

}  // namespace tarvex
