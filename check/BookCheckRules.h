#pragma once
// The rules the publisher's check judges a single reference or name by: content no
// browser plays, names a disc or Windows cannot hold, symbolic links a disc or the
// server treat otherwise than the author's machine.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "links/PageLinks.h"

namespace tarvex::detail {

// Why a reference (url as written in link) carries content no current browser plays, or "".
[[nodiscard]] std::string UnplayableReason(const PageLink& link, std::string_view url);

// Why Windows or a disc's Joliet names cannot hold the name of one file or folder, or "".
[[nodiscard]] std::string UnfitNameReason(std::string_view segment);

// A symbolic link of the book, as the check reports it.
struct BookLink {
    bool leavesBook = false;  // its real path lies outside the book's folder, or it cannot be followed
    std::string reason;
};

// What the symbolic link at link, in the book whose folder's real path is bookRoot, does.
[[nodiscard]] BookLink JudgeBookLink(const std::filesystem::path& link, const std::filesystem::path& bookRoot);

// The link of links (by name below the book's folder) that name lies in or is, the
// outermost first; none when it lies in none.
[[nodiscard]] const std::pair<const std::string, BookLink>* OutermostLink(const std::map<std::string, BookLink>& links,
                                                                          std::string_view name);

// The program and its own files, which lie beside the book without being part of it
// (name: below the book's folder).
[[nodiscard]] bool IsProgramsOwnFile(std::string_view name);

// Where the folder link at link leads back to a folder it lies in (a loop: the pages below
// it repeat one level deeper without end), why; else "". bookFolder: the book's own folder.
[[nodiscard]] std::string LinkLoopReason(const std::filesystem::path& link, const std::filesystem::path& bookFolder);

// Each folder of the book (by its name) with its entries' names in lower case and how each
// is written.
using FolderSpellings = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The names that differ only in letter case from another in their folder, each with why
// Windows cannot hold it; the first spelling of each is kept.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> LetterCaseTwins(const FolderSpellings& folders);

}  // namespace tarvex::detail
