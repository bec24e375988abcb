/*
 * Walks a content folder and the pages that can be reached from a start document, and reports what
 * would fail on a disc, on Windows or in a browser. CheckBook creates one BookChecker and calls
 * ListFiles, Follow and ListUnreferenced in that order: the last compares the files listed by the
 * first with the ones the second reached. Following is a breadth-first walk: queue resolves a
 * name, records any problem and lines up pages not yet read, and readPage feeds the links of each
 * page back into queue. The findings gather in one report and are sorted by kind only at the end.
 */
#include "launcher/BookCheck.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "launcher/DocumentFiles.h"
#include "launcher/DocumentNames.h"
#include "launcher/LinkTargets.h"
#include "launcher/PageLinks.h"
#include "search/BookIndexer.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

constexpr std::int64_t kLargestDiscFile = (std::int64_t{1} << 32) - 1;  // ISO 9660 and FAT32 hold no larger file
constexpr std::size_t kJolietUnits = 64;

// Why a reference carries content no current browser plays, or "".
std::string unplayableReason(const PageLink& link, std::string_view url) {
    const std::string type = LowerCase(link.mediaType);
    // The query and fragment are cut off first, so "intro.swf?x=1" still shows the extension
    // ".swf".
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    const std::string extension = LowerCase(detail::DocumentExtension(path));
    if (type.find("shockwave-flash") != std::string::npos || type.find("futuresplash") != std::string::npos ||
        extension == ".swf" || extension == ".spl") {
        return "Flash";
    }
    // The two extensions count only where the page embeds the file: an ordinary link to a ".jar"
    // is a download and stays unreported.
    if (link.element == "applet" || type.find("x-java") != std::string::npos ||
        ((extension == ".class" || extension == ".jar") && link.kind == LinkKind::plugin)) {
        return "a Java applet";
    }
    if (type.find("realaudio") != std::string::npos || type.find("realmedia") != std::string::npos ||
        type.find("x-pn-") != std::string::npos || extension == ".rm" || extension == ".ram" ||
        extension == ".ra" || extension == ".rmvb" || extension == ".rpm" || extension == ".rv") {
        return "RealMedia";
    }
    // As with the applets, a plain link to a ".cab" is not taken for a control.
    if (link.kind == LinkKind::plugin && (extension == ".ocx" || extension == ".cab")) {
        return "an ActiveX control";
    }
    return {};
}

// UTF-16 units of a UTF-8 name; a byte that is no UTF-8 counts as one.
std::size_t utf16Units(std::string_view name) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The lead byte gives the length of the sequence. Only four-byte characters lie beyond
        // U+FFFF and need a surrogate pair, so a name of one-, three- and four-byte characters (8
        // bytes) counts 1 + 1 + 2 = 4 units.
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
        units += length == 4 ? 2 : 1;
        // The step is cut to what is left, so a sequence broken off at the end of the name stops
        // the loop exactly at its end.
        i += std::min(length, name.size() - i);
    }
    return units;
}

// Why Windows or a disc's Joliet names cannot hold the name, or "".
std::string unfitNameReason(std::string_view segment) {
    // The first reason found is the one returned, so a name with several troubles gets one finding
    // from here. The name must not be empty, since back() is used below.
    for (const char c : segment) {
        // Without the cast, bytes of UTF-8 from 0x80 up would be negative where char is signed,
        // and would pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return "it holds a control character";
        }
        if (std::string_view("<>:\"|?*\\").find(c) != std::string_view::npos) {
            return std::string("it holds the character ") + c + " that Windows refuses";
        }
    }
    if (segment.back() == '.' || segment.back() == ' ') {
        return segment.back() == '.' ? "it ends with a dot, which Windows drops" : "it ends with a blank, which Windows drops";
    }
    if (detail::IsDeviceName(segment)) {
        return "Windows takes it as a device";
    }
    // Units are counted, not bytes: 64 Hangul syllables take 192 bytes in UTF-8 but fit, while a
    // 65th unit is too many.
    if (const std::size_t units = utf16Units(segment); units > kJolietUnits) {
        return std::to_string(units) + " characters: a disc's Joliet names hold 64";
    }
    return {};
}

struct BookFile {
    std::string name;  // below the content folder, "/" between folders, no leading "/"
    std::int64_t size = 0;
};

// Holds the state of one check and is used for one report. findingIndex_ stores positions in that
// report's findings, so until the last method is done findings may only be appended, never removed
// or reordered. The folder is joined to names by plain concatenation and must therefore end in a
// separator.
class BookChecker {
public:
    BookChecker(const std::string& contentFolder, int serverPort) : folder_(contentFolder), port_(serverPort) {}

    void ListFiles(BookCheckReport& report) {
        std::error_code ec;
        const std::filesystem::path root = detail::FileSystemPath(folder_);
        std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                         ec);
        // name of a folder -> its entries' lowered names and how they are written
        std::map<std::string, std::map<std::string, std::vector<std::string>>> folders;
        // The error_code forms put a failure in ec instead of throwing; the loop ends on one and
        // keeps what was listed up to then.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string generic = detail::NameOfPath(it->path().lexically_relative(root));
            // Where "\" separates folders; elsewhere it is a character of the name (which
            // Windows cannot hold).
            if (std::filesystem::path::preferred_separator == '\\') {
                std::replace(generic.begin(), generic.end(), '\\', '/');
            }
            const std::size_t slash = generic.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : generic.substr(0, slash);
            const std::string leaf = slash == std::string::npos ? generic : generic.substr(slash + 1);
            // Folders are entered as well as files, under the folder that holds them: "img/A.gif"
            // goes to parent "img", key "a.gif". A key with two spellings is then a clash on
            // Windows.
            folders[parent][LowerCase(leaf)].push_back(generic);
            if (std::string reason = unfitNameReason(leaf); !reason.empty()) {
                addFileFinding(report, FindingKind::unfitName, generic, std::move(reason));
            }
            std::error_code sizeError;
            if (it->is_regular_file(sizeError)) {
                const auto size = static_cast<std::int64_t>(it->file_size(sizeError));
                // A file whose size cannot be read is still listed, with size 0, so that it takes
                // part in the search for unreferenced files.
                bookFiles_.push_back(BookFile{generic, sizeError ? 0 : size});
                report.bookBytes += bookFiles_.back().size;
                // A size of 4294967295 bytes still passes; one byte more is reported.
                if (bookFiles_.back().size > kLargestDiscFile) {
                    addFileFinding(report, FindingKind::oversized, generic,
                                   std::to_string(bookFiles_.back().size) + " bytes: a disc's file holds less than 4 GiB");
                }
            }
        }
        report.filesInBook = bookFiles_.size();
        // This has to wait for the end of the walk, when all spellings of a name are known. The
        // spelling met first is the reference and each further one gets a finding: three spellings
        // give two findings.
        for (const auto& [parent, names] : folders) {
            for (const auto& [lowered, spellings] : names) {
                if (spellings.size() < 2) {
                    continue;
                }
                for (std::size_t i = 1; i < spellings.size(); ++i) {
                    addFileFinding(report, FindingKind::unfitName, spellings[i],
                                   "it differs only in letter case from " + spellings[0] + ", which Windows takes as the same name");
                }
            }
        }
    }

    void Follow(BookCheckReport& report, const std::string& startDocument) {
        // The start document as the browser is sent to it: a path below "/".
        std::string start = startDocument;
        // A start document given as "text\a.html" is asked for as "/text/a.html", while its place
        // keeps the text as it was given.
        std::replace(start.begin(), start.end(), '\\', '/');
        queue(report, "/" + start, LinkKind::navigation, FindingPlace{"", 0, 0, startDocument});
        // The loop ends even when pages link in a circle, because queue admits a file only once
        // for each page type.
        while (!pending_.empty()) {
            // The page is moved out before pop_front destroys its slot; readPage adds new pages to
            // the same deque.
            const Pending page = std::move(pending_.front());
            pending_.pop_front();
            readPage(report, page);
        }
    }

    // Needs both ListFiles and Follow to have run. The names excused below count only at the top
    // of the folder: a "sub/run.txt" that nothing refers to is still reported.
    void ListUnreferenced(BookCheckReport& report) {
        for (const BookFile& file : bookFiles_) {
            // Both sides of the comparison are made by FileKeyOfPath; a key built in another way
            // would make referenced files look unused.
            if (reached_.count(detail::FileKeyOfPath(folder_ + file.name)) != 0) {
                continue;
            }
            // The program and its own files lie beside the book without being part of it.
            if (file.name.find('/') == std::string::npos &&
                (SameText(file.name, "run.txt") ||
                 SameText(file.name, "autorun.inf") ||
                 SameText(file.name, "autorun.exe") || file.name == "autorun" || file.name == kReadyIndexName)) {
                continue;
            }
            addFileFinding(report, FindingKind::unreferenced, file.name, "nothing the check reached refers to it");
        }
    }

private:
    struct Pending {
        std::string urlPath;  // as the browser asks for it: "/dir/page.html"
        std::string path;     // the file found for it
        PageType type;
    };
    // A name that is not confined is never looked up, so found is empty then; confined has to be
    // tested first to tell this from a missing file.
    struct Resolved {
        std::optional<DocumentFiles::Found> found;
        bool confined = true;
    };

    // For findings about a file itself, which have no place in a page. They bypass findingIndex_,
    // so each call adds a new finding.
    void addFileFinding(BookCheckReport& report, FindingKind kind, std::string subject, std::string reason) {
        Finding finding;
        finding.kind = kind;
        finding.subject = std::move(subject);
        finding.reason = std::move(reason);
        report.findings.push_back(std::move(finding));
    }

    // One finding for each kind and subject; a later page adds its place.
    void addPlace(BookCheckReport& report, FindingKind kind, const std::string& subject, const std::string& found,
                  const std::string& reason, FindingPlace place) {
        // The reason is part of the key, so one subject with two different troubles of the same
        // kind keeps two findings.
        const std::string key = std::to_string(static_cast<int>(kind)) + '\n' + subject + '\n' + reason;
        // The size before the push is the position the new finding will get. A position is stored
        // rather than a pointer because the vector may move its elements as it grows.
        auto [slot, added] = findingIndex_.try_emplace(key, report.findings.size());
        if (added) {
            Finding finding;
            finding.kind = kind;
            finding.subject = subject;
            finding.found = found;
            finding.reason = reason;
            report.findings.push_back(std::move(finding));
        }
        std::vector<FindingPlace>& places = report.findings[slot->second].places;
        // Only the last place is compared, which is enough to fold repeats that follow one
        // another: a page linking to the same missing image ten times with the same text gives one
        // place, that of the first link.
        if (places.empty() || places.back().page != place.page || places.back().written != place.written) {
            places.push_back(std::move(place));
        }
    }

    const Resolved& resolve(const std::string& name) {
        // Failed lookups are remembered too, so a missing file named by many pages is searched for
        // once. References to elements of an unordered_map survive later insertions, which makes
        // it sound to return one.
        auto [slot, added] = resolved_.try_emplace(name);
        if (added) {
            // What the document handler does with the same document path.
            const std::string document = name == "/" ? std::string("index.html") : name;
            slot->second.confined = detail::IsConfinedDocumentName(document);
            if (slot->second.confined) {
                slot->second.found = documents_.Resolve(folder_, document);
            }
        }
        return slot->second;
    }

    // Judges one reference to a file of the book. A name found by a fallback is reported and still
    // followed, so the pages behind it are checked as well.
    void queue(BookCheckReport& report, const std::string& name, LinkKind kind, FindingPlace place) {
        const Resolved& resolved = resolve(name);
        // Drops the leading slash: "/a/b.html" becomes "a/b.html", and a name of slashes alone
        // becomes empty.
        const std::string subject = name.substr(name.find_first_not_of('/') == std::string::npos ? name.size() : 1);
        if (!resolved.confined) {
            // Referenced all the same: the file is not one that nothing names.
            reached_.insert(detail::FileKeyOfPath(folder_ + subject));
            // Copied first, because moving place into the call would empty the string that the
            // subject refers to.
            const std::string written = place.written;
            addPlace(report, FindingKind::cannotWork, written, {},
                     "a name the server never serves (a device name or a \":\")", std::move(place));
            return;
        }
        if (!resolved.found) {
            addPlace(report, FindingKind::missing, subject, {}, "no such file", std::move(place));
            return;
        }
        if (resolved.found->rule != DocumentFiles::NameRule::exact) {
            // The min keeps substr from throwing should the path be shorter than the folder.
            std::string found = resolved.found->path.substr(std::min(folder_.size(), resolved.found->path.size()));
            addPlace(report, FindingKind::foundByFallback, subject, found,
                     resolved.found->rule == DocumentFiles::NameRule::letterCase
                         ? "found only because letter case is forgiven; a web server that tells case apart answers 404"
                         : "found only in the other Unicode form (NFC or NFD); a web server answers 404",
                     place);
        }
        // Marks the file really found, not the name asked for: a link to "A.HTML" answered by
        // "a.html" counts for "a.html".
        reached_.insert(detail::FileKeyOfPath(resolved.found->path));
        const std::optional<PageType> type = PageTypeOfName(resolved.found->path, kind);
        // A file without a page type, having no links to read, counts as reached and goes no
        // further.
        if (!type) {
            return;
        }
        // The type belongs to the key because the links are read according to it: a file used as
        // two types is read once as each.
        const std::string key = detail::FileKeyOfPath(resolved.found->path) + '\n' + std::to_string(static_cast<int>(*type));
        if (read_.insert(key).second) {
            pending_.push_back(Pending{name, resolved.found->path, *type});
        }
    }

    void readPage(BookCheckReport& report, const Pending& page) {
        std::string bytes;
        try {
            std::unique_ptr<TStream> stream = std::make_unique<TFileStream>(page.path);
            bytes.resize(static_cast<std::size_t>(stream->Size()));
            // The second resize cuts the buffer to the bytes really read, should the read return
            // fewer than the size promised.
            bytes.resize(stream->Read(bytes.data(), bytes.size()));
        } catch (const std::exception&) {
            return;  // a file that cannot be read is answered 500 by the server as well
        }
        ++report.pagesRead;
        const std::string pageName = page.urlPath.substr(1);
        // Taken from the path the browser asked for, not from the file found, since a browser
        // resolves relative links against its own address.
        std::string baseFolder = FolderOfUrlPath(page.urlPath);
        bool externalBase = false;
        for (const PageLink& link : ReadPageLinks(bytes, page.type)) {
            ++report.referencesRead;
            FindingPlace place{pageName, link.position.line, link.position.column, link.url};
            if (page.type == PageType::moduleScript && !(link.url.starts_with("./") || link.url.starts_with("../") ||
                                                         link.url.starts_with("/") || link.url.find(':') != std::string::npos)) {
                continue;  // a bare name: an import map's to resolve, not a file's
            }
            // The link is not finished here: an embedded "a.swf" that is also missing gets this
            // finding and a second one from queue. That is why place is copied and not moved.
            if (std::string reason = unplayableReason(link, link.url); !reason.empty()) {
                addPlace(report, FindingKind::unplayable, link.url, {}, reason + ": no current browser plays it", place);
            }
            if (link.kind == LinkKind::base) {
                // A base is itself resolved against the folder in force so far, and changes only
                // the links that come after it in the list.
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
            // A path such as "/img/a.png" counts as relative too: it names no host, so under an
            // external base it leads to the other site and is no file of the book.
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
    // Answers of resolve, by the name as asked for.
    std::unordered_map<std::string, Resolved> resolved_;
    // From the key made in addPlace to the position in the report's findings.
    std::unordered_map<std::string, std::size_t> findingIndex_;
    // File keys that some reference led to, including names the server refuses.
    std::unordered_set<std::string> reached_;
    // File key and page type of the pages queued so far; an entry is never taken out, even after
    // the page is read.
    std::unordered_set<std::string> read_;
    std::deque<Pending> pending_;
};

}  // namespace

BookCheckReport CheckBook(const std::string& contentFolder, const std::string& startDocument, int serverPort) {
    const auto started = std::chrono::steady_clock::now();
    BookCheckReport report;
    report.contentFolder = contentFolder;
    report.startDocument = startDocument;
    BookChecker checker(contentFolder, serverPort);
    checker.ListFiles(report);
    checker.Follow(report, startDocument);
    checker.ListUnreferenced(report);
    // Sorting comes last because it invalidates the positions in findingIndex_. Being stable, it
    // leaves findings of one kind in the order they were found.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.kind < b.kind; });
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace tarvex
