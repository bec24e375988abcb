#include "launcher/BrowserCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::detail {
namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(BrowserCommandsTest, EachFormDesktopsWrite) {
    const std::string url = "http://127.0.0.1:8093/a b'\"$(x)%s.html";
    struct Row {
        const char* browser;
        Commands commands;
    };
    const Row rows[] = {
        {"firefox", {{"firefox", url}}},
        {"firefox --new-window", {{"firefox", "--new-window", url}}},
        {"  firefox\t--new-window  ", {{"firefox", "--new-window", url}}},
        // A list, tried in order; empty entries are none.
        {"xdg-open:firefox:/usr/bin/chromium", {{"xdg-open", url}, {"firefox", url}, {"/usr/bin/chromium", url}}},
        {":firefox::", {{"firefox", url}}},
        // "%s" where the URL goes (also inside a word and quoted), "%%" a "%".
        {"chromium --app=%s --x", {{"chromium", "--app=" + url, "--x"}}},
        {"firefox '%s'", {{"firefox", url}}},
        {"open %s %s", {{"open", url, url}}},
        {"show 100%% %s", {{"show", "100%", url}}},
        {"show 100%", {{"show", "100%", url}}},
        // Split as a shell splits: quotes, backslashes; nothing expanded.
        {"'/opt/my browser/run' \"--profile=a b\" x\\ y", {{"/opt/my browser/run", "--profile=a b", "x y", url}}},
        {"b \"\\$HOME \\\" \\n\" '\\n' \\'", {{"b", "$HOME \" \\n", "\\n", "'", url}}},
        {"b '' \"\"", {{"b", "", "", url}}},
        {"b $HOME ~ *", {{"b", "$HOME", "~", "*", url}}},
        // A ":" quoted or escaped belongs to its command.
        {"\"/opt/a:b/run\" x\\:y:firefox", {{"/opt/a:b/run", "x:y", url}, {"firefox", url}}},
        // An open quote spoils its command only.
        {"firefox:chromium 'oops", {{"firefox", url}}},
        {"", {}},
        {" : ", {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BrowserCommands(row.browser, url), row.commands) << row.browser;
    }
}

}  // namespace
}  // namespace tarvex::detail
