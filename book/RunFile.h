#pragma once
// run.txt, the book's own settings beside the program: its two keys, how its lines are
// read and decoded. The program's start-up and the publisher's check read it alike.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

inline constexpr std::string_view kDefaultStartDocument = "ecatalog5.html";
inline constexpr int kDefaultServerPort = 8093;
inline constexpr std::string_view kRunFileName = "run.txt";
// What of run.txt is read: its two settings take a few lines; a longer file is read only this far.
inline constexpr std::size_t kRunFileMostBytes = 64 * 1024;
// A server_port that is an integer but no TCP port.
inline constexpr std::string_view kInvalidPortMessage = "'%s' is not a valid port number";

namespace detail {

// The lines of run.txt without the UTF-8 byte-order mark an editor may put before the first.
[[nodiscard]] std::vector<std::string> RunFileLines(std::vector<std::string> lines);

// The two settings from the run.txt in contentFolder, when there is one, and the
// encoding it was read in (RunFileDecoder; "" without run.txt). Errors of reading it and
// of the port's conversion leave it, a Korean line first (for a value, which line is
// wrong) above the error's own text.
std::string ReadRunFileSettings(const std::string& contentFolder, int& serverPort, std::string& startDocument);

// Applies one run.txt line to the two settings: split at the first ":", keys compared
// exactly, blanks and tabs around the value dropped; other lines are ignored. A server_port value that is not an integer from 1
// to 65535 raises EConvertError.
void ApplyRunFileLine(std::string_view line, int& serverPort, std::string& startDocument);

}  // namespace detail
}  // namespace tarvex
