#pragma once
// The rules the publisher's check judges a single reference or name by: content no
// browser plays, names a disc or Windows cannot hold, symbolic links a disc or the
// server treat otherwise than the author's machine.

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace tarvex::detail
