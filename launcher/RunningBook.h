#pragma once
// Whether this very book is already being served on a port of this computer: a second
// start (the reader double-clicked the disc again) then hands the browser the running
// book instead of failing on the port.

#include <string>
#include <string_view>

#include "text/IdHeaderList.h"

namespace tarvex {

// The longest the question may take in all, connecting included; several questions may
// be asked at once, from different threads.
inline constexpr int kRunningBookWaitMs = 1000;

// Asks 127.0.0.1:port once, with one HEAD request for target (a path with its escapes),
// and true when the answer carries exactly entityTag. The tag names the file by its size,
// time to the nanosecond and identity, so only a program serving this same file answers
// it: another book, another copy of this one or any other server does not.
[[nodiscard]] bool ServesThisBook(int port, const std::string& target, const std::string& entityTag,
                                  int waitMs = kRunningBookWaitMs);

// True when the two paths name one and the same file, however each is spelt (another
// case, a drive letter of another mapping, a link): the system's identity of the file
// (device and inode; on Windows volume serial number and file index), not its name.
[[nodiscard]] bool IsSameFile(const std::string& one, const std::string& other);

namespace detail {

// The ETag of an answer, by its status line and header lines, when its status is 200 or
// 206 (the file sent, whole or in part); otherwise, and when there is none, "".
[[nodiscard]] std::string EntityTagOfAnswer(std::string_view statusLine, const TIdHeaderList& headers);

}  // namespace detail
}  // namespace tarvex
