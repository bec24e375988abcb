/*
 * Judges single references, names and symbolic links for the book's check and words the reason a
 * reader of the report will see. Most rules return that reason as a string, with an empty one
 * meaning there is nothing to report. The rules for references and names work on text alone, while
 * those for links ask the file system and use error codes instead of exceptions for the lookups.
 * None of them keeps state between calls, so the caller gathers the links and spellings that the
 * lookup and the twin search work on.
 */
#include "check/BookCheckRules.h"

#include <algorithm>
#include <system_error>

#include "book/DocumentNames.h"
#include "search/BookIndexer.h"
#include "text/RunTime.h"
#include "text/SystemFiles.h"

namespace tarvex::detail {

namespace {

constexpr std::size_t kJolietUnits = 64;

// UTF-16 units of a UTF-8 name; a byte that is no UTF-8 counts as one.
std::size_t utf16Units(std::string_view name) {
    // The lead byte gives the sequence's length: 0xC3 starts two bytes and one unit, 0xF0 starts
    // four bytes and two units, a surrogate pair. Continuation bytes are not checked.
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
        units += length == 4 ? 2 : 1;
        // A sequence cut off at the end of the name must not carry the index past it.
        i += std::min(length, name.size() - i);
    }
    return units;
}

}  // namespace

// Why a reference carries content no current browser plays, or "".
std::string UnplayableReason(const PageLink& link, std::string_view url) {
    const std::string type = LowerCase(link.mediaType);
    // The query and fragment go first, so that "intro.SWF?x=1" is judged by ".swf". Without
    // either, find_first_of gives npos and the whole url is taken.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    const std::string extension = LowerCase(detail::DocumentExtension(path));
    if (type.find("shockwave-flash") != std::string::npos || type.find("futuresplash") != std::string::npos ||
        extension == ".swf" || extension == ".spl") {
        return "Flash";
    }
    // A .jar or .class counts only where the page embeds it as a plugin; an ordinary link to one
    // may be a download.
    if (link.element == "applet" || type.find("x-java") != std::string::npos ||
        ((extension == ".class" || extension == ".jar") && link.kind == LinkKind::plugin)) {
        return "a Java applet";
    }
    if (type.find("realaudio") != std::string::npos || type.find("realmedia") != std::string::npos ||
        type.find("x-pn-") != std::string::npos || extension == ".rm" || extension == ".ram" ||
        extension == ".ra" || extension == ".rmvb" || extension == ".rpm" || extension == ".rv") {
        return "RealMedia";
    }
    if (link.kind == LinkKind::plugin && (extension == ".ocx" || extension == ".cab")) {
        return "an ActiveX control";
    }
    return {};
}

// Why Windows or a disc's Joliet names cannot hold the name, or "".
std::string UnfitNameReason(std::string_view segment) {
    // Expects one segment that is not empty, since back() is called on it below. The first rule
    // broken decides the reason.
    for (const char c : segment) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without the cast.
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
    // Exactly 64 units still fit; 65 are reported.
    if (const std::size_t units = utf16Units(segment); units > kJolietUnits) {
        return std::to_string(units) + " characters: a disc's Joliet names hold 64";
    }
    return {};
}


BookLink JudgeBookLink(const std::filesystem::path& link, const std::filesystem::path& bookRoot) {
    std::error_code ec;
    const std::filesystem::path written = std::filesystem::read_symlink(link, ec);
    const std::string target = ec ? std::string("?") : NameOfPath(written);
    // This call sets ec anew, so from here on ec tells of following the link, no longer of reading
    // its text.
    const std::filesystem::path real = std::filesystem::weakly_canonical(link, ec);
    // The comparison is by path parts alone, so bookRoot must already be a real path. A link to
    // /books/other/a.html in the book /books/atlas gives "../other/a.html", which starts with ".."
    // and so lies outside. A failure is given ".." to count as outside too.
    const std::filesystem::path within = ec ? std::filesystem::path("..") : real.lexically_relative(bookRoot);
    BookLink judged;
    judged.leavesBook = within.empty() || *within.begin() == "..";
    if (ec) {
        judged.reason = "a symbolic link to " + target + " that cannot be followed: the server does not serve it";
    } else if (judged.leavesBook) {
        judged.reason = "a symbolic link to " + target + ", outside the book's folder: the server does not serve it";
    } else {
        judged.reason = "a symbolic link to " + target + ": a disc with Joliet names alone drops it";
        if (written.is_absolute()) {
            judged.reason += ", and Rock Ridge keeps the author's own path, which a reader's machine lacks";
        }
    }
    return judged;
}

const std::pair<const std::string, BookLink>* OutermostLink(const std::map<std::string, BookLink>& links,
                                                            std::string_view name) {
    if (links.empty()) {
        return nullptr;
    }
    // Tries ever longer prefixes: for "a/b/c.html" first "a", then "a/b", then the whole name, so
    // the outermost link wins. The pointer returned leads into the map and holds only while that
    // entry does.
    for (std::size_t end = name.find('/'); true; end = name.find('/', end + 1)) {
        const auto link = links.find(std::string(name.substr(0, end)));
        if (link != links.end()) {
            return &*link;
        }
        if (end == std::string_view::npos) {
            return nullptr;
        }
    }
}

bool IsProgramsOwnFile(std::string_view name) {
    // Only names directly in the book's folder qualify; "extra/run.txt" does not.
    return name.find('/') == std::string_view::npos &&
           (SameText(name, "run.txt") || SameText(name, "autorun.inf") || SameText(name, "autorun.exe") ||
            SameText(name, "autorun") || name == kReadyIndexName);
}

std::string LinkLoopReason(const std::filesystem::path& link, const std::filesystem::path& bookFolder) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(link, ec);
    const auto parent = std::filesystem::canonical(link.parent_path(), ec);
    if (ec) {
        return {};
    }
    const std::string targetName = NameOfPath(target), parentName = NameOfPath(parent);
    // The added "/" keeps /book/ab from passing as a folder inside /book/a. A link in /book/a/b
    // that leads to /book/a is a loop, as is one to its own folder, which the equality covers.
    if (parentName != targetName && !parentName.starts_with(targetName + "/")) {
        return {};
    }
    return "a link loop: this folder leads back to " +
           (target == bookFolder.parent_path() ? std::string("the book's own folder") : NameOfPath(target.filename())) +
           ", a folder it lies in; the pages below it were read once";
}

std::vector<std::pair<std::string, std::string>> LetterCaseTwins(const FolderSpellings& folders) {
    std::vector<std::pair<std::string, std::string>> twins;
    for (const auto& [parent, names] : folders) {
        for (const auto& [lowered, spellings] : names) {
            // Starts at the second spelling, as the first is the one kept: "Map.png", "map.png"
            // and "MAP.png" give two entries, both compared with "Map.png".
            for (std::size_t i = 1; i < spellings.size(); ++i) {
                twins.emplace_back(spellings[i], "it differs only in letter case from " + spellings[0] +
                                                     ", which Windows takes as the same name");
            }
        }
    }
    return twins;
}

}  // namespace tarvex::detail
