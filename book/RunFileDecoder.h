#pragma once
// The texts of run.txt as the program keeps names, and the encoding they were read in,
// which the book check reports.

#include <string>
#include <string_view>

namespace tarvex {

// Decodes the lines of one run.txt. A line that is valid UTF-8 stays as it is; anything
// else is read in the ANSI code page (Notepad's default; CP949 where the system has none,
// detail::Utf8FromAnsiCodePage) and kept as UTF-8, so one disc's run.txt names the same
// start document on every system. Bytes that are no text of that code page either stay
// as they are, as the file system takes them.
class RunFileDecoder {
public:
    [[nodiscard]] std::string Text(std::string_view line);
    // What the lines were read as: "UTF-8", the code page's name ("CP949") once a line
    // needed it, or a note that some line is text of neither.
    [[nodiscard]] std::string EncodingText() const;

private:
    enum class Read { utf8, codePage, bytes };
    Read read_ = Read::utf8;
};

}  // namespace tarvex
