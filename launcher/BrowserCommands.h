#pragma once
// The BROWSER variable as desktops write it: a list of commands, each tried in turn.

#include <string>
#include <string_view>
#include <vector>

namespace tarvex::detail {

// The commands of a BROWSER value, in the order they are tried, each as its program and
// arguments with the URL in place. Commands are separated by ":" (one inside quotes or
// after "\" belongs to the command); each is split into words as a shell splits them
// (blanks between words; '...' literal; "..." where "\" escapes only $ ` " \; "\" before
// any other character outside quotes), but no shell runs and nothing is expanded. In each
// word "%s" becomes the URL and "%%" a "%"; a command without "%s" gets the URL as its last
// argument. The URL is put in after the splitting, so none of its characters is taken for
// a blank, a quote or a separator. Empty commands and ones with an open quote are left out.
[[nodiscard]] std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, std::string_view url);

}  // namespace tarvex::detail
