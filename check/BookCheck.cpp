/*
 * Checks a book's content folder against the links of its own pages and gathers the findings in a
 * report. CheckBook runs three steps on one BookChecker: ListFiles walks the folder and records
 * files and symbolic links, Follow reads pages breadth first from the start document, and
 * ListUnreferenced names the files that were not reached. The order matters, because Follow needs
 * the recorded links and the last step compares the recorded files with what Follow reached.
 * References are resolved with DocumentFiles, so a finding reflects how the server looks names up.
 */
#include "check/BookCheck.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "book/DocumentFiles.h"
#include "book/DocumentNames.h"
#include "book/RunFile.h"
#include "check/BookCheckRules.h"
#include "links/HtmlPieces.h"
#include "links/LinkTargets.h"
#include "links/PageLinks.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// The shift is done in 64 bits because 1 << 32 does not fit a 32-bit int. The result is
// 4294967295, so a file of exactly 4 GiB is already too large.
constexpr std::int64_t kLargestDiscFile = (std::int64_t{1} << 32) - 1;  // ISO 9660 and FAT32 hold no larger file
// The check's memory stays bounded for any book: a page's references past the first
// kReferencesPerPage are not followed, and a finding keeps kPlacesPerFinding places (the
// rest are counted).
constexpr std::size_t kReferencesPerPage = 100'000;
constexpr std::size_t kPlacesPerFinding = 1'000;

struct BookFile {
    std::string name;  // below the content folder, "/" between folders, no leading "/"
    // Also 0 when the size could not be read.
    std::int64_t size = 0;
};

// Holds the state of one check. The public methods are to be called once each, in the order they
// stand here, with the same report, because findingIndex_ keeps positions in its findings.
class BookChecker {
public:
    // contentFolder must end in a separator: names are appended to it directly, and its length is
    // used to cut them out of found paths again.
    BookChecker(const std::string& contentFolder, int serverPort) : folder_(contentFolder), port_(serverPort) {}

    void ListFiles(BookCheckReport& report) {
        std::error_code ec;
        const std::filesystem::path root = detail::FileSystemPath(folder_);
        // Link targets are judged against the folder's real path, since the folder may itself be
        // reached through a link. If it cannot be resolved, the path as given is used.
        std::filesystem::path realRoot = std::filesystem::weakly_canonical(root, ec);
        if (ec) {
            realRoot = root;
            ec.clear();
        }
        // The walk does not enter folders that are symbolic links, as the option for that is not
        // set. Such a link is listed as one entry, and a link back to a parent cannot make the
        // walk endless.
        std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                         ec);
        detail::FolderSpellings folders;
        // An error while opening or advancing ends the walk, and what was listed up to then is
        // kept.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // The relative name is worked out from the text of the paths alone, so a link keeps
            // its own name instead of its target's.
            std::string generic = detail::NameOfPath(it->path().lexically_relative(root));
            // Where "\" separates folders; elsewhere it is a character of the name (which
            // Windows cannot hold).
            if (std::filesystem::path::preferred_separator == '\\') {
                std::replace(generic.begin(), generic.end(), '\\', '/');
            }
            const std::size_t slash = generic.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : generic.substr(0, slash);
            const std::string leaf = slash == std::string::npos ? generic : generic.substr(slash + 1);
            // Names that differ only in letter case share a slot: "pics/A.jpg" and "pics/a.jpg"
            // both go under "pics", then "a.jpg".
            folders[parent][LowerCase(leaf)].push_back(generic);
            if (std::string reason = detail::UnfitNameReason(leaf); !reason.empty()) {
                addFileFinding(report, FindingKind::unfitName, generic, std::move(reason));
            }
            std::error_code sizeError;
            // Tested before the file type, because is_regular_file follows links and would not
            // tell a link from the file it leads to.
            if (it->is_symlink(sizeError)) {
                detail::BookLink link = detail::JudgeBookLink(it->path(), realRoot);
                findingFor(report, link.leavesBook ? FindingKind::leavesBook : FindingKind::droppedByDisc, generic, {},
                           link.reason);
                links_.emplace(generic, std::move(link));
                // Read back from the map, as link has been moved from.
                if (links_.at(generic).leavesBook) {
                    continue;  // not part of the book: the server does not serve it
                }
            }
            // A link that stays in the book gets here too and, if it leads to a file, is counted
            // with the size of that file.
            if (it->is_regular_file(sizeError)) {
                const auto size = static_cast<std::int64_t>(it->file_size(sizeError));
                // file_size returns the largest unsigned value on failure, which would become -1
                // here and lower the sum below, so 0 is stored instead.
                bookFiles_.push_back(BookFile{generic, sizeError ? 0 : size});
                report.bookBytes += bookFiles_.back().size;
                if (bookFiles_.back().size > kLargestDiscFile) {
                    addFileFinding(report, FindingKind::oversized, generic,
                                   std::to_string(bookFiles_.back().size) + " bytes: a disc's file holds less than 4 GiB");
                }
            }
        }
        report.filesInBook = bookFiles_.size();
        // Done after the walk, when the names of each folder are complete.
        for (auto& [name, reason] : detail::LetterCaseTwins(folders)) {
            addFileFinding(report, FindingKind::unfitName, std::move(name), std::move(reason));
        }
    }

    void Follow(BookCheckReport& report, const std::string& startDocument) {
        // The start document as the browser is sent to it: a path below "/".
        std::string start = startDocument;
        std::replace(start.begin(), start.end(), '\\', '/');
        // The start document comes from no page, so its place has an empty page name and position
        // 0, 0.
        queue(report, "/" + start, LinkKind::navigation, FindingPlace{"", 0, 0, startDocument});
        while (!pending_.empty()) {
            // The entry is taken out before the page is read, because reading adds further pages
            // to the same queue.
            const Pending page = std::move(pending_.front());
            pending_.pop_front();
            readPage(report, page);
        }
    }

    void ListUnreferenced(BookCheckReport& report) {
        for (const BookFile& file : bookFiles_) {
            // First compares by name, which needs no disk access; only files that fail this are
            // resolved to their real path below.
            if (reached_.count(detail::FileKeyOfPath(folder_ + file.name)) != 0) {
                continue;
            }
            // Reached through a folder link under another name.
            std::error_code ec;
            const auto real = std::filesystem::canonical(detail::FileSystemPath(folder_ + file.name), ec);
            if (!ec && reachedFiles_.count(detail::NameOfPath(real)) != 0) {
                continue;
            }
            if (detail::IsProgramsOwnFile(file.name)) {
                continue;
            }
            addFileFinding(report, FindingKind::unreferenced, file.name, "nothing the check reached refers to it");
        }
    }

private:
    // A page waiting to be read. Both paths are kept because they can differ: references are
    // resolved against the one asked for, while the file is opened by the one found.
    struct Pending {
        std::string urlPath;  // as the browser asks for it: "/dir/page.html"
        std::string path;     // the file found for it
        PageType type;
    };
    struct Resolved {
        // Empty when no file was found, and also when the name was refused before any search.
        std::optional<DocumentFiles::Found> found;
        bool confined = true;
        std::string identity;  // the file itself, whatever folder links led to it
    };

    void addFileFinding(BookCheckReport& report, FindingKind kind, std::string subject, std::string reason) {
        report.findings.push_back(Finding{kind, std::move(subject), {}, std::move(reason), {}, 0});
    }

    // One finding for each kind, subject and reason.
    Finding& findingFor(BookCheckReport& report, FindingKind kind, const std::string& subject, const std::string& found,
                        const std::string& reason) {
        // The found text is not part of the key, so a finding keeps the one it was first given.
        const std::string key = std::to_string(static_cast<int>(kind)) + '\n' + subject + '\n' + reason;
        // The size before the push is the index the new finding will have. Indexes stay right
        // while the vector grows, where pointers would not; the reference returned below lasts
        // only until the next finding is added.
        auto [slot, added] = findingIndex_.try_emplace(key, report.findings.size());
        if (added) {
            report.findings.push_back(Finding{kind, subject, found, reason, {}, 0});
        }
        return report.findings[slot->second];
    }

    // A later page adds its place to the finding.
    void addPlace(BookCheckReport& report, FindingKind kind, const std::string& subject, const std::string& found,
                  const std::string& reason, FindingPlace place) {
        Finding& finding = findingFor(report, kind, subject, found, reason);
        std::vector<FindingPlace>& places = finding.places;
        // Compares with the last place only: a page that writes the same missing name twice in a
        // row is listed once, at its first position.
        if (places.empty() || places.back().page != place.page || places.back().written != place.written) {
            if (places.size() < kPlacesPerFinding) {
                places.push_back(std::move(place));
            } else {
                ++finding.placesNotKept;
            }
        }
    }

    // The symbolic link of the book that name lies in or is, the outermost first.
    const std::pair<const std::string, detail::BookLink>* linkOf(std::string_view name) const {
        return detail::OutermostLink(links_, name);
    }

    // Looks each name up once and keeps the answer, also when nothing was found. The returned
    // reference stays valid while more names are added, because unordered_map does not move its
    // elements.
    const Resolved& resolve(const std::string& name) {
        auto [slot, added] = resolved_.try_emplace(name);
        if (added) {
            // What the document handler does with the same document path.
            const std::string document = name == "/" ? std::string("index.html") : name;
            slot->second.confined = detail::IsConfinedDocumentName(document);
            if (slot->second.confined) {
                if (const auto found = documents_.Resolve(folder_, document)) slot->second.found = *found;
            }
            if (slot->second.found) {
                std::error_code ec;
                const auto real = std::filesystem::canonical(detail::FileSystemPath(slot->second.found->path), ec);
                // Two names that lead to one file through links get the same identity, which lets
                // queue recognise a page it has already read. If the real path cannot be had, the
                // key of the found path stands in.
                slot->second.identity = ec ? detail::FileKeyOfPath(slot->second.found->path) : detail::NameOfPath(real);
            }
        }
        return slot->second;
    }

    // Judges one reference and records what is wrong with it, then marks its file as reached and,
    // if it is a page not yet read, adds it to pending_. Refused and missing names and links out
    // of the book end early, while a name found by fallback is reported and still followed.
    void queue(BookCheckReport& report, const std::string& name, LinkKind kind, FindingPlace place) {
        const Resolved& resolved = resolve(name);
        // Drops the leading slash: "/dir/a.html" becomes "dir/a.html". A name of slashes alone
        // becomes empty.
        const std::string subject = name.substr(name.find_first_not_of('/') == std::string::npos ? name.size() : 1);
        if (!resolved.confined) {
            // Referenced all the same: the file is not one that nothing names.
            reached_.insert(detail::FileKeyOfPath(folder_ + subject));
            // Copied first, because addPlace takes the subject by reference while place is moved
            // in the same call.
            const std::string written = place.written;
            addPlace(report, FindingKind::cannotWork, written, {},
                     "a name the server never serves (a device name or a \":\")", std::move(place));
            return;
        }
        if (!resolved.found) {
            // The server finds no file through a link that leaves the book: the place is
            // the link's, not a missing file's.
            if (const auto* link = linkOf(subject); link != nullptr && link->second.leavesBook) {
                addPlace(report, FindingKind::leavesBook, link->first, {}, link->second.reason, std::move(place));
                return;
            }
            addPlace(report, FindingKind::missing, subject, {}, "no such file", std::move(place));
            return;
        }
        if (resolved.found->rule != DocumentFiles::NameRule::exact) {
            // substr throws when the start lies past the end, so the cut is limited to the length
            // of the path.
            std::string found = resolved.found->path.substr(std::min(folder_.size(), resolved.found->path.size()));
            addPlace(report, FindingKind::foundByFallback, subject, found,
                     resolved.found->rule == DocumentFiles::NameRule::letterCase
                         ? "found only because letter case is forgiven; a web server that tells case apart answers 404"
                         : "found only in the other Unicode form (NFC or NFD); a web server answers 404",
                     place);
        }
        // Uses the path found rather than the name asked for, since the fallback rules may have
        // led to another spelling and links_ is keyed by the names on disk.
        if (const auto* link = linkOf(resolved.found->path.substr(std::min(folder_.size(), resolved.found->path.size())))) {
            addPlace(report, link->second.leavesBook ? FindingKind::leavesBook : FindingKind::droppedByDisc, link->first,
                     {}, link->second.reason, place);
            if (link->second.leavesBook) {
                return;
            }
            // The file the link leads to is referenced through it.
            std::error_code ec;
            const std::filesystem::path real =
                std::filesystem::weakly_canonical(detail::FileSystemPath(resolved.found->path), ec);
            if (!ec) {
                reached_.insert(detail::FileKeyOfPath(detail::NameOfPath(real)));
            }
        }
        // Recorded both by name and by real file; ListUnreferenced asks for them in that order.
        reached_.insert(detail::FileKeyOfPath(resolved.found->path));
        reachedFiles_.insert(resolved.identity);
        // A file without a page type, such as one that holds no links to read, counts as reached
        // but is not queued.
        const std::optional<PageType> type = PageTypeOfName(resolved.found->path, kind);
        if (!type) {
            return;
        }
        // The type is part of the key, so a file used in two roles is read once for each. As files
        // and types are limited in number, the queue runs empty even when pages link in circles.
        const std::string key = resolved.identity + '\n' + std::to_string(static_cast<int>(*type));
        if (read_.insert(key).second) {
            pending_.push_back(Pending{name, resolved.found->path, *type});
        } else {
            // Most repeats are plain links back to a known page; reportLoop finds out whether a
            // folder link is behind this one.
            reportLoop(report, subject);
        }
    }

    // A page reached again under a longer name: where a folder of that name is a link back to
    // a folder it lies in, pages below it repeat one level deeper without end. Said once.
    void reportLoop(BookCheckReport& report, const std::string& subject) {
        // Tests each folder on the way, the outermost first: for "a/b/c.html" these are "a" and
        // "a/b", not the file itself.
        for (std::size_t slash = subject.find('/'); slash != std::string::npos; slash = subject.find('/', slash + 1)) {
            const std::string folder = subject.substr(0, slash);
            const std::filesystem::path path = detail::FileSystemPath(folder_ + folder);
            std::error_code ec;
            // The insert runs only for links, so plain folders are not stored and each link is
            // judged once.
            if (!std::filesystem::is_symlink(path, ec) || !loops_.insert(folder).second) {
                continue;
            }
            if (std::string reason = detail::LinkLoopReason(path, detail::FileSystemPath(folder_)); !reason.empty()) {
                addFileFinding(report, FindingKind::link, folder, std::move(reason));
                return;
            }
        }
    }

    // What the references of one page carry from one to the next.
    struct PageReading {
        std::string pageName;
        // Starts as the folder of the page's URL and changes when a base element names another
        // folder of the book.
        std::string baseFolder;
        // While set, relative references point outside the book and are passed over.
        bool externalBase = false;
        std::size_t references = 0;
        bool cut = false;  // references past kReferencesPerPage were left
    };

    // Opens the page and hands its links to followLinks piece by piece, then notes whatever was
    // left unread. A failure midway keeps the findings made so far.
    void readPage(BookCheckReport& report, const Pending& page) {
        std::unique_ptr<TStream> stream;
        try {
            stream = std::make_unique<TFileStream>(page.path);
        } catch (const std::exception&) {
            return;  // a file that cannot be read is answered 500 by the server as well
        }
        ++report.pagesRead;
        PageReading reading{page.urlPath.substr(1), FolderOfUrlPath(page.urlPath)};
        PageReadCounts counts;
        try {
            // The same reading goes to each piece, so a base element or the reference count from
            // one piece still holds in the next. Returning false after a cut tells the reader that
            // no more pieces are wanted.
            counts = ReadPagePieces(*stream, page.type, [&](std::vector<PageLink> links) {
                followLinks(report, page, std::move(links), reading);
                return !reading.cut;
            });
        } catch (const std::exception&) {
            // what was read before the file failed is checked
        }
        if (counts.pieces > 1) {
            findingFor(report, FindingKind::readInPart, reading.pageName, {},
                       "parsed in " + std::to_string(counts.pieces) + " pieces of at most " +
                           std::to_string(kHtmlPieceBytes >> 20) + " MiB and " + std::to_string(kHtmlPieceDepth) +
                           " levels of nesting each: a reference near a piece's edge may be misread");
        }
        if (counts.tagsLeftOut > 0) {
            findingFor(report, FindingKind::readInPart, reading.pageName, {},
                       "tags of over " + std::to_string(kHtmlTagAttributes) +
                           " attributes left out, unread: " + std::to_string(counts.tagsLeftOut));
        }
        if (reading.cut) {
            findingFor(report, FindingKind::readInPart, reading.pageName, {},
                       "only its first " + std::to_string(kReferencesPerPage) + " references were followed");
        }
    }

    void followLinks(BookCheckReport& report, const Pending& page, std::vector<PageLink> links, PageReading& reading) {
        const std::string& pageName = reading.pageName;
        std::string& baseFolder = reading.baseFolder;
        bool& externalBase = reading.externalBase;
        for (PageLink& link : links) {
            // Tested before counting, so a page with exactly 100000 references is not reported as
            // cut; the one after that sets the flag.
            if (reading.references == kReferencesPerPage) {
                reading.cut = true;
                return;
            }
            ++reading.references;
            ++report.referencesRead;
            FindingPlace place{pageName, link.position.line, link.position.column, link.url};
            // In a module script "./x.js" or "/x.js" names a file and goes on, while a plain "x"
            // is skipped.
            if (page.type == PageType::moduleScript && !(link.url.starts_with("./") || link.url.starts_with("../") ||
                                                         link.url.starts_with("/") || link.url.find(':') != std::string::npos)) {
                continue;  // a bare name: an import map's to resolve, not a file's
            }
            // The reference is still followed after this finding, so its file does not show up as
            // unreferenced. That is why place is copied here and not moved.
            if (std::string reason = detail::UnplayableReason(link, link.url); !reason.empty()) {
                addPlace(report, FindingKind::unplayable, link.url, {}, reason + ": no current browser plays it", place);
            }
            if (link.kind == LinkKind::base) {
                // Affects only the links that come after it, so links must arrive in page order. A
                // base outside the book leaves baseFolder as it was.
                const LinkTarget base = ResolveLinkTarget(link.url, baseFolder, port_);
                externalBase = base.kind != LinkTarget::Kind::book;
                if (base.kind == LinkTarget::Kind::book) {
                    baseFolder = FolderOfDocumentName(base.name);
                }
                continue;
            }
            // A link element's other relations (canonical, alternate, next) are notes about
            // the page that no reader follows: only a missing file of the book counts there.
            const bool metadata = link.element == "link" && link.kind == LinkKind::navigation;
            // "/a.jpg" counts as relative too, since it takes its host from the base;
            // "//host/a.jpg" and anything with a colon do not.
            const bool relative = link.url.find(':') == std::string::npos && !link.url.starts_with("//");
            if (externalBase && relative) {
                continue;
            }
            const LinkTarget target = ResolveLinkTarget(link.url, baseFolder, port_);
            switch (target.kind) {
            case LinkTarget::Kind::ignored: break;
            case LinkTarget::Kind::cannotWork:
                if (metadata) {
                    break;
                }
                addPlace(report, FindingKind::cannotWork, link.url, {}, target.reason, std::move(place));
                break;
            case LinkTarget::Kind::pluginScheme:
                addPlace(report, FindingKind::unplayable, link.url, {}, target.reason + ": no current browser plays it",
                         std::move(place));
                break;
            case LinkTarget::Kind::book: queue(report, target.name, link.kind, std::move(place)); break;
            }
        }
    }

    const std::string folder_;
    const int port_;
    DocumentFiles documents_;
    std::vector<BookFile> bookFiles_;
    // Keyed by the name asked for, so two spellings of one file have an entry each.
    std::unordered_map<std::string, Resolved> resolved_;
    std::unordered_map<std::string, std::size_t> findingIndex_;
    // Keys of names that were referenced, including names the server refuses.
    std::unordered_set<std::string> reached_;
    std::unordered_set<std::string> read_;
    std::map<std::string, detail::BookLink> links_;  // the book's symbolic links, by name
    std::unordered_set<std::string> reachedFiles_;  // the files themselves (Resolved::identity)
    // Folder links already judged by reportLoop, whether or not they turned out to be loops.
    std::set<std::string> loops_;
    std::deque<Pending> pending_;
};

}  // namespace

BookCheckReport CheckBook(const std::string& contentFolder, const std::string& startDocument, int serverPort) {
    // A steady clock, so that setting the system time during a check cannot distort the duration.
    const auto started = std::chrono::steady_clock::now();
    BookCheckReport report;
    report.contentFolder = contentFolder;
    report.startDocument = startDocument;
    report.startDocumentFromRunFile = startDocument != kDefaultStartDocument;
    BookChecker checker(contentFolder, serverPort);
    checker.ListFiles(report);
    checker.Follow(report, startDocument);
    checker.ListUnreferenced(report);
    // Groups findings in the order of the FindingKind values and keeps the order of discovery
    // within a kind. It must follow the last step of the checker, as it changes the positions that
    // findingIndex_ holds.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.kind < b.kind; });
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace tarvex
