/*
 * Checks a disc image once for each way a system reads it and merges the results into one report.
 * CheckDiscImage picks the views from the trees the image holds, extracts each view's tree to a
 * temporary folder, reads run.txt there for port and start document, and runs CheckBook on the
 * folder. The Rock Ridge tree, where present, is extracted first and serves as the original
 * against which the other view's names and links are compared. All findings pass through one
 * Findings object, which joins equal ones and remembers which systems gave them. The folders must
 * outlive the steps that test links on disk.
 */
#include "text/SystemFiles.h"
#include "check/ImageCheck.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <system_error>

#include "check/BookCheck.h"
#include "check/DiscImage.h"
#include "book/RunFileDecoder.h"
#include "book/RunFile.h"
#include "text/RunTime.h"
#include "text/UnicodeText.h"

namespace tarvex {

namespace {

// One way of reading the image. The system text does more than name it: readRunFile looks at how
// it starts and CheckDiscImage searches it for "Linux", so the joint view "Windows and Linux"
// passes both tests.
struct View {
    std::string system;  // "Windows", "Linux", or "Windows and Linux"
    NameTree tree = NameTree::plain;
    PlainNameCase plainCase = PlainNameCase::asRecorded;
};

// The words go into notes and findings. With no default case, a compiler can warn when a new tree
// is added without its words.
const char* treeName(NameTree tree) {
    switch (tree) {
    case NameTree::plain: return "ISO 9660 names";
    case NameTree::joliet: return "Joliet names";
    case NameTree::rockRidge: return "Rock Ridge names";
    }
    return "";
}

// A folder of the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const auto base = std::filesystem::temp_directory_path();
        // create_directory answers false when the folder already exists, and the next number is
        // tried; other failures throw, so the loop cannot run forever on a place that cannot be
        // written. The object thus owns a folder that it made itself.
        for (auto tick = std::chrono::steady_clock::now().time_since_epoch().count();; ++tick) {
            path_ = base / ("autorun-image-" + std::to_string(tick));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TemporaryFolder() {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string Folder() const { return detail::NameOfPath(path_) + "/"; }

private:
    std::filesystem::path path_;
};

// The name ISO 9660 level 1 gives a name: capitals, digits and "_", 8 before the dot, 3 after.
std::string levelOneName(std::string_view name) {
    // The last dot splits the name: chapter-one.html gives CHAPTER_.HTM, and README-first, with no
    // dot, gives README_F. A dot in first place does not split, so .htaccess gives _HTACCES.
    const std::size_t dot = name.rfind('.');
    auto part = [](std::string_view text, std::size_t most) {
        std::string out;
        for (const char c : text.substr(0, std::min(text.size(), most))) {
            const auto byte = static_cast<unsigned char>(c);
            // The limit of 0x80 keeps the result free of the locale, in which isalnum may accept
            // higher bytes. Lengths count bytes, so a letter of three UTF-8 bytes becomes three
            // "_".
            out += std::isalnum(byte) && byte < 0x80 ? static_cast<char>(std::toupper(byte)) : '_';
        }
        return out;
    };
    if (dot == std::string_view::npos || dot == 0) {
        return part(name, 8);
    }
    return part(name.substr(0, dot), 8) + "." + part(name.substr(dot + 1), 3);
}

// A name for the report: bytes that are no UTF-8 written as \xNN.
std::string readable(const std::string& name) {
    // One bad byte makes the whole name count as invalid, and then all its bytes from 0x80 up are
    // written out: a lone E9 becomes \xE9, from 0xE9 >> 4 = 14 and 0xE9 & 0x0F = 9.
    if (IsValidUtf8(name)) {
        return name;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole name comes back.
std::string leafOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }
std::string folderOf(const std::string& name) {
    // The closing slash stays, so that folderOf and leafOf put together give the name again; a
    // name at the root has the folder "".
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The name in a tree that a cut made of a missing file's name, or "".
std::string cutNameOf(const std::string& missing, const std::vector<DiscImageEntry>& entries) {
    // The folder has to be the same to the letter, so a cut is found only in the last part of the
    // path. The first entry that fits is taken.
    const std::string folder = folderOf(missing);
    const std::string leaf = leafOf(missing);
    for (const DiscImageEntry& entry : entries) {
        if (folderOf(entry.name) != folder || entry.type != DiscImageEntry::Type::file) {
            continue;
        }
        const std::string other = leafOf(entry.name);
        const std::string stem = other.substr(0, other.rfind('.'));
        // The first test finds the 8.3 form, as CHAPTER_.HTM for chapter-one.html. The second
        // finds a name merely shortened: its stem must be the beginning of the missing one. The
        // least length of 8 keeps a short name such as a.html from passing as a cut of about.html.
        if (SameText(other, levelOneName(leaf)) || (other.size() < leaf.size() && stem.size() >= 8 && leaf.starts_with(stem))) {
            return entry.name;
        }
    }
    return {};
}

Finding imageFinding(FindingKind kind, std::string subject, std::string found, std::string reason) {
    return Finding{kind, std::move(subject), std::move(found), std::move(reason), {}, 0};
}

// How the view's program reads run.txt: the settings, and the words for its encoding.
std::string readRunFile(const View& view, const std::string& folder, const std::vector<DiscImageEntry>& entries,
                        int& port, std::string& start) {
    // The joint view starts with "Windows" too, so it also finds run.txt in any letter case; the
    // Linux view asks for the exact name. Only files at the image's root count, and of several
    // that fit the last one listed is used.
    const bool windows = view.system.starts_with("Windows");
    std::string name;
    for (const DiscImageEntry& entry : entries) {
        if (entry.type == DiscImageEntry::Type::file && entry.name.find('/') == std::string::npos &&
            (windows ? SameText(entry.name, kRunFileName) : entry.name == kRunFileName)) {
            name = entry.name;
        }
    }
    if (name.empty()) {
        // port and start are left as the caller set them, so its defaults stand.
        return "no run.txt";
    }
    // Both programs read run.txt alike (UTF-8, else the Korean ANSI code page), each from
    // the name its tree gives the file.
    RunFileDecoder decoder;
    // One decoder takes the lines in their order, and its encoding is asked for only after the
    // last of them. Settings go straight into the caller's port and start.
    for (const std::string& line : detail::RunFileLines(ReadTextFileLines(folder + name, kRunFileMostBytes))) {
        detail::ApplyRunFileLine(decoder.Text(line), port, start);
    }
    return "run.txt read as " + decoder.EncodingText();
}

// The findings of every view, each once, with the systems that gave it.
class Findings {
public:
    // Two findings are the same when kind, subject, found and reason all agree; any other
    // difference between them is dropped with the second. A reason that names its system therefore
    // stays apart for each view.
    void Add(Finding finding, const std::string& system) {
        // The key copies the texts before the finding is moved into the map. try_emplace leaves
        // the finding alone when the key is already there, and only the system is added.
        auto key = std::make_tuple(static_cast<int>(finding.kind), finding.subject, finding.found, finding.reason);
        auto [slot, added] = byKey_.try_emplace(key, std::move(finding), std::set<std::string>{});
        if (added) {
            order_.push_back(key);
        }
        slot->second.second.insert(system);
    }
    // A finding that not every view gave says on which system it stands.
    void MoveTo(BookCheckReport& report, std::size_t viewCount) {
        // order_ brings the findings out in the order in which they first came, which the sorted
        // map would lose. They are moved out, so this can be done once.
        for (const auto& key : order_) {
            auto& [finding, systems] = byKey_.at(key);
            // With one view nothing is marked, as 1 < 1 is false. With two, a finding of both
            // stands without a system, and one of a single view gets, for example, "on Linux: "
            // before its reason.
            if (systems.size() < viewCount) {
                finding.reason = "on " + *systems.begin() + ": " + finding.reason;
            }
            report.findings.push_back(std::move(finding));
        }
    }

private:
    using Key = std::tuple<int, std::string, std::string, std::string>;  // kind, subject, found, reason
    std::map<Key, std::pair<Finding, std::set<std::string>>> byKey_;
    std::vector<Key> order_;
};

// The same file in two trees starts at the same block: where its names differ, the view's
// tree changed it. The first part of the path that differs is named: a folder's change once.
void addChangedNames(Findings& findings, const View& view, const std::vector<DiscImageEntry>& originals,
                     const std::vector<DiscImageEntry>& entries) {
    // Counts how many original names share a start block. Empty files are left out, as they have
    // no data whose place could identify them.
    std::map<std::uint32_t, int> blockUse;
    for (const DiscImageEntry& entry : originals) {
        if (entry.type == DiscImageEntry::Type::file && entry.size > 0) {
            ++blockUse[entry.block];
        }
    }
    std::map<std::uint32_t, std::string> original;
    for (const DiscImageEntry& entry : originals) {
        // A block with two names, as hard links have, cannot say which name a file of the other
        // tree came from, so only blocks used once are matched.
        if (entry.type == DiscImageEntry::Type::file && entry.size > 0 && blockUse[entry.block] == 1) {
            original[entry.block] = entry.name;
        }
    }
    // The original paths already reported, so that a changed folder is not named again for each
    // file in it.
    std::set<std::string> named;
    for (const DiscImageEntry& entry : entries) {
        const auto it = original.find(entry.block);
        // Windows does not tell letter case apart in a name it reads.
        if (entry.type != DiscImageEntry::Type::file || entry.size == 0 || it == original.end() ||
            SameText(it->second, entry.name)) {
            continue;
        }
        std::size_t from = 0;
        std::string was, is;
        // Compares ever longer beginnings of both paths. For pages/long-chapter/a.html and
        // PAGES/LONG_CHA/A.HTM the first round finds "pages" equal but for case, the second stops
        // at pages/long-chapter against PAGES/LONG_CHA. The change of a.html itself is not
        // reported then.
        for (;;) {
            const std::size_t endWas = it->second.find('/', from), endIs = entry.name.find('/', from);
            was = it->second.substr(0, endWas);
            is = entry.name.substr(0, endIs);
            if (!SameText(was, is) || endWas == std::string::npos || endIs == std::string::npos) {
                break;
            }
            from = endWas + 1;
        }
        if (!named.insert(was).second) {
            continue;
        }
        const std::string why = view.tree == NameTree::plain ? "the ISO 9660 names cut it to 8.3 in capitals"
                                : leafOf(is).size() < leafOf(was).size() ? "Joliet names hold 64 characters"
                                                                         : "Joliet names cannot hold a character of it";
        findings.Add(imageFinding(FindingKind::imageName, was, is, why + "; " + view.system + " reads " + leafOf(is)),
                     view.system);
    }
}

// Links of the Rock Ridge tree that the view's tree does not hold (a link out of the image
// is said once, by linksOut, for every system).
void addDroppedLinks(Findings& findings, const View& view, const std::vector<DiscImageEntry>& originals,
                     const std::string& originalFolder, const std::vector<DiscImageEntry>& entries) {
    // exists follows the link in the extracted Rock Ridge tree, so that folder must still be on
    // disk. Links that lead nowhere or were not written are passed over, since they have no file
    // to lose.
    for (const DiscImageEntry& link : originals) {
        std::error_code ec;
        if (link.type != DiscImageEntry::Type::link ||
            !std::filesystem::exists(detail::FileSystemPath(originalFolder + link.name), ec)) {
            continue;
        }
        // walk leaves the size of a link or folder at 0, so only a file with data under the same
        // name counts as the link kept.
        const bool kept = std::any_of(entries.begin(), entries.end(), [&link](const DiscImageEntry& entry) {
            return SameText(entry.name, link.name) && entry.size > 0;
        });
        if (!kept) {
            findings.Add(imageFinding(FindingKind::link, link.name, link.linkTarget,
                                      std::string("the ") + treeName(view.tree) + " drop this link: " + view.system +
                                          " finds no file there"),
                         view.system);
        }
    }
}

void addLinksOut(Findings& findings, const View& view, const std::string& folder,
                 const std::vector<DiscImageEntry>& entries) {
    for (const DiscImageEntry& link : entries) {
        if (link.type != DiscImageEntry::Type::link) {
            continue;
        }
        // The list and the disk are compared: a link listed but not on disk was refused during
        // extraction, while one that is on disk but fails exists, which follows it, has a target
        // that is not there.
        const std::filesystem::path path = detail::FileSystemPath(folder + link.name);
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec)) {  // not written: it leads out
            findings.Add(imageFinding(FindingKind::link, link.name, link.linkTarget,
                                      "the link leads out of the image: a reader's machine has no such file (and "
                                      "Windows' names drop it)"),
                         view.system);
        } else if (!std::filesystem::exists(path, ec)) {
            findings.Add(imageFinding(FindingKind::link, link.name, link.linkTarget, "the link leads to no file of the image"),
                         view.system);
        }
    }
}

// Whether the Linux program at the image's root can be started from the view's tree.
void addProgramMode(Findings& findings, const View& view, const std::vector<DiscImageEntry>& entries) {
    // The name has to match exactly. A plain tree fits because the Linux view asks for lower case,
    // which turns AUTORUN into autorun. An image without this file gets no finding.
    const auto program = std::find_if(entries.begin(), entries.end(), [](const DiscImageEntry& entry) {
        return entry.name == "autorun" && entry.type == DiscImageEntry::Type::file;
    });
    if (program == entries.end()) {
        return;
    }
    // Only Rock Ridge gives the file mode bits of its own; in the other trees entry.mode holds the
    // library's defaults, which would say nothing about the image.
    if (view.tree != NameTree::rockRidge) {
        findings.Add(imageFinding(FindingKind::notExecutable, "autorun", {},
                                  "the image has no Rock Ridge mode bits: a desktop mounts its files without the "
                                  "execute bit (mode 0400), and the Linux program cannot be started from it"),
                     view.system);
    } else if ((program->mode & 0111U) == 0) {
        // One execute bit for owner, group or others is enough: 0555 & 0111 is 0111 and passes,
        // 0644 & 0111 is 0 and is reported.
        findings.Add(imageFinding(FindingKind::notExecutable, "autorun", {},
                                  "its Rock Ridge mode bits hold no execute bit: the Linux program cannot be started"),
                     view.system);
    }
}

}  // namespace

// An image that cannot be read ends the check with the reader's exception. A run.txt that cannot
// be read becomes a finding instead, and the check goes on.
BookCheckReport CheckDiscImage(const std::string& imagePath) {
    const auto started = std::chrono::steady_clock::now();
    const DiscImageTrees trees = ReadDiscImageTrees(imagePath);
    std::vector<View> views;
    // Each system falls back: Windows from Joliet to the plain names, Linux from Rock Ridge to
    // whatever Windows reads.
    const NameTree windowsTree = trees.joliet ? NameTree::joliet : NameTree::plain;
    const NameTree linuxTree = trees.rockRidge ? NameTree::rockRidge : windowsTree;
    // Joliet without Rock Ridge looks the same to both systems, so one view does for both. Plain
    // names alone still need two, because Windows shows them in capitals and Linux in lower case,
    // which decides whether links to them are found.
    if (windowsTree == linuxTree && windowsTree == NameTree::joliet) {
        views.push_back(View{"Windows and Linux", windowsTree, PlainNameCase::asRecorded});
    } else {
        views.push_back(View{"Windows", windowsTree, PlainNameCase::asRecorded});
        views.push_back(View{"Linux", linuxTree, PlainNameCase::lower});
    }

    BookCheckReport merged;
    // The report names the image, as the folders that are really checked are gone when it is
    // returned.
    merged.contentFolder = imagePath;
    if (!trees.volume.empty()) {
        merged.notes.push_back("Volume " + trees.volume);
    }
    // The Rock Ridge tree, where there is one, holds the author's own names and links.
    const TemporaryFolder originalFolder;
    // Stays empty without Rock Ridge; the comparisons below are then left out.
    const std::vector<DiscImageEntry> originals =
        trees.rockRidge ? ExtractDiscImageTree(imagePath, NameTree::rockRidge, PlainNameCase::asRecorded, originalFolder.Folder())
                        : std::vector<DiscImageEntry>{};
    Findings findings;
    for (const View& view : views) {
        // Made anew for each view and removed at the end of its round, so what is needed from the
        // folder must be in the report by then.
        const TemporaryFolder temporary;
        const bool original = view.tree == NameTree::rockRidge;
        // The Rock Ridge view uses the tree already extracted instead of writing it a second time.
        const std::string folder = original ? originalFolder.Folder() : temporary.Folder();
        const std::vector<DiscImageEntry> entries =
            original ? originals : ExtractDiscImageTree(imagePath, view.tree, view.plainCase, folder);
        // Set afresh in each round, so that one view's run.txt does not reach into the next.
        int port = kDefaultServerPort;
        std::string start(kDefaultStartDocument);
        std::string reading;
        try {
            reading = readRunFile(view, folder, entries, port, start);
        } catch (const std::exception& e) {
            reading = "run.txt cannot be read";
            findings.Add(imageFinding(FindingKind::cannotWork, std::string(kRunFileName), {}, e.what()), view.system);
        }
        merged.notes.push_back(view.system + (views.size() == 1 ? " read the " : " reads the ") + treeName(view.tree) +
                               "; " + reading + ": port " + std::to_string(port) + ", start document " + readable(start));
        // Comes after run.txt has been read, because start and port are what that reading gave or
        // the defaults it left.
        BookCheckReport report = CheckBook(folder, start, port);
        // The report has room for one set of totals. The first view fills it and the Linux view,
        // which comes last where there are two, writes over it.
        if (view.system.find("Linux") != std::string::npos || merged.startDocument.empty()) {
            merged.startDocument = start;
            merged.startDocumentFromRunFile = report.startDocumentFromRunFile;
            merged.pagesRead = report.pagesRead;
            merged.referencesRead = report.referencesRead;
            merged.filesInBook = report.filesInBook;
            merged.bookBytes = report.bookBytes;
        }
        // Both views give this in the same words, so Findings joins them into one without a
        // system.
        if (view.tree == NameTree::plain && !trees.rockRidge) {
            findings.Add(imageFinding(FindingKind::imageName, "/", {},
                                      "the image holds only ISO 9660 names: every name is cut to 8.3 in capitals"),
                         view.system);
        }
        for (Finding& finding : report.findings) {
            // Names Windows cannot hold are the Windows view's to find, in the names it reads.
            if (finding.kind == FindingKind::unfitName && views.size() > 1 && view.system == "Linux") {
                continue;
            }
            // A missing file may be there under a cut name. The text is changed before Add,
            // because found and reason are part of the key by which findings are joined.
            if (finding.kind == FindingKind::missing) {
                if (std::string cut = cutNameOf(finding.subject, entries); !cut.empty()) {
                    finding.found = cut;
                    finding.reason = std::string("the image's ") + treeName(view.tree) + " cut it to " + leafOf(cut);
                }
            }
            findings.Add(std::move(finding), view.system);
        }
        // Links that lead out are looked for only in the Rock Ridge tree; the other view is
        // compared with that tree. Without Rock Ridge there is no original, and neither step runs.
        if (original) {
            addLinksOut(findings, view, folder, entries);
        } else if (trees.rockRidge) {
            addChangedNames(findings, view, originals, entries);
            addDroppedLinks(findings, view, originals, originalFolder.Folder(), entries);
        }
        if (view.system.find("Linux") != std::string::npos) {
            addProgramMode(findings, view, entries);
        }
    }
    findings.MoveTo(merged, views.size());
    // Groups the findings by kind; the stable sort keeps those of one kind in the order in which
    // they were found.
    std::stable_sort(merged.findings.begin(), merged.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.kind < b.kind; });
    merged.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return merged;
}

}  // namespace tarvex
