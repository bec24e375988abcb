#pragma once
// The publisher's check of a book: from the start document it follows every reference
// of every page, style sheet and module script it reaches, finds each file as the
// document handler would (the same DocumentFiles), and reports what a reader would miss,
// what a disc or Windows cannot hold, and what nothing references.

#include <string>
#include <string_view>

#include "check/BookCheckReport.h"

namespace tarvex {

// The argument that runs the check.
inline constexpr std::string_view kBookCheckArgument = "--check";
inline constexpr std::string_view kUnknownArgumentMessage =
    "Unknown argument '%s'. The program takes none, --check to check the book beside it (with --write-index to "
    "write its search index into it), or --check IMAGE.iso to check a disc image.";

// Checks the book in contentFolder (ending with its separator) from startDocument, as
// served on serverPort (a link to that port on 127.0.0.1 is a link into the book).
[[nodiscard]] BookCheckReport CheckBook(const std::string& contentFolder, const std::string& startDocument,
                                        int serverPort);

}  // namespace tarvex
