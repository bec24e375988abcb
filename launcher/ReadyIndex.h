#pragma once
// The publisher's check can write the book's search index into the book, so that the
// program uses it at once instead of building its own (while the pages it was built from
// are unchanged).

#include <string>
#include <string_view>

namespace tarvex {

// The option of --check that writes the index.
inline constexpr std::string_view kWriteIndexArgument = "--write-index";

// Builds the index of every page below contentFolder (ending with its separator) and
// writes it there under kReadyIndexName. Returns the line that says so; raises
// EWriteError when the file cannot be written.
std::string WriteReadyIndex(const std::string& contentFolder);

// What the check says of the ready index the book holds: in use (it matches the pages),
// or passed over (another file, or built from other pages); "" when there is none.
std::string ReadyIndexLine(const std::string& contentFolder);

}  // namespace tarvex
