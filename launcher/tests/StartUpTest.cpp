/*
 * Checks how the program's arguments become one run and how that run becomes the exit status.
 * ReadStartUpArguments is tested alone with a table of command lines; RunStartUp is then driven
 * through a recording shell that stands in for the system and keeps what was written and whether
 * the book was run. Together the tests fix the statuses: 2 for refused arguments, 1 for an image
 * that cannot be read or an exception out of the book's run, and otherwise the number that run
 * returns.
 */
#include "launcher/StartUp.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/BookCheck.h"
#include "errors/IdResourceStrings.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

using Kind = StartUpRequest::Kind;

// Both systems' command lines are read by these rules alone.
TEST(StartUpArguments, EachCommandLineAsksForOneRunAndAnythingElseIsRefused) {
    struct Row {
        std::vector<std::string> arguments;
        Kind kind;
        bool writeIndex;
        std::string image;
        std::string refused;  // the argument the message names
    };
    // Order matters: --write-index counts only directly after --check, and once an image is named
    // nothing may follow. The message names the first argument that does not fit, so {"--check",
    // "book.iso", "other.iso"} is refused for other.iso. An empty argument is refused too, not
    // taken for an image without a name.
    const Row rows[] = {
        {{}, Kind::book, false, "", ""},
        {{"--check"}, Kind::bookCheck, false, "", ""},
        {{"--check", "--write-index"}, Kind::bookCheck, true, "", ""},
        {{"--check", "book.iso"}, Kind::imageCheck, false, "book.iso", ""},
        {{"--check", "--check"}, Kind::imageCheck, false, "--check", ""},  // an image of that name
        {{"--write-index"}, Kind::refused, false, "", "--write-index"},
        {{"--write-index", "--check"}, Kind::refused, false, "", "--write-index"},
        {{"--check", "--write-index", "--write-index"}, Kind::refused, false, "", "--write-index"},
        {{"--check", "--write-index", "book.iso"}, Kind::refused, false, "", "book.iso"},
        {{"--check", "book.iso", "--write-index"}, Kind::refused, false, "", "--write-index"},
        {{"--check", "book.iso", "other.iso"}, Kind::refused, false, "", "other.iso"},
        {{"--check", ""}, Kind::refused, false, "", ""},
        {{"book.iso"}, Kind::refused, false, "", "book.iso"},
        {{"--chek"}, Kind::refused, false, "", "--chek"},
        {{"--CHECK"}, Kind::refused, false, "", "--CHECK"},
    };
    for (const Row& row : rows) {
        // Brackets keep an empty argument visible in a failure: {"--check", ""} prints as
        // [--check][].
        std::string line;
        for (const std::string& argument : row.arguments) line += "[" + argument + "]";
        const StartUpRequest request = ReadStartUpArguments(row.arguments);
        EXPECT_EQ(request.kind, row.kind) << line;
        EXPECT_EQ(request.writeIndex, row.writeIndex) << line;
        EXPECT_EQ(request.image, row.image) << line;
        // Compared for accepted rows as well, where the refusal must be empty.
        EXPECT_EQ(request.refusal,
                  row.kind == Kind::refused ? Format(kUnknownArgumentMessage, row.refused) : std::string())
            << line;
    }
}

// A system's side as the tests see it: what was said, and whether the book's run came.
class RecordingShell final : public StartUpShell {
public:
    void WriteOut(std::string_view text) override { out += text; }
    void WriteError(std::string_view line) override { errors.emplace_back(line); }
    // The call is counted and WritesIndex noted before runBook is called, so both are recorded
    // even when runBook throws.
    int RunBook(BookRun& run) override {
        ++bookRuns;
        writesIndex = run.WritesIndex();
        return runBook ? runBook() : 0;
    }

    std::string out;
    std::vector<std::string> errors;
    int bookRuns = 0;
    bool writesIndex = false;
    // While unset, the book's run ends with 0.
    std::function<int()> runBook;
};

TEST(StartUpStatus, ARefusalEndsWithTwoBeforeAnythingRuns) {
    RecordingShell shell;
    EXPECT_EQ(RunStartUp({"--check", "book.iso", "--check"}, shell), 2);
    EXPECT_EQ(shell.errors, std::vector<std::string>{Format(kUnknownArgumentMessage, "--check")});
    EXPECT_EQ(shell.bookRuns, 0);
    EXPECT_EQ(shell.out, "");
}

TEST(StartUpStatus, AnImageThatCannotBeReadEndsWithOneAndNoBookRuns) {
    TempFolder folder;
    RecordingShell shell;
    EXPECT_EQ(RunStartUp({"--check", folder.folder() + "missing.iso"}, shell), 1);
    // Only the number of messages is checked, not their wording.
    EXPECT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.bookRuns, 0);
}

// The book's run is the system's; its status is the program's, and what leaves it is
// said and ends the program with 1.
TEST(StartUpStatus, TheBooksRunGivesTheStatusAndWhatLeavesItIsSaid) {
    RecordingShell shell;
    shell.runBook = [] { return 1; };
    EXPECT_EQ(RunStartUp({"--check", "--write-index"}, shell), 1);
    EXPECT_EQ(shell.bookRuns, 1);
    EXPECT_TRUE(shell.writesIndex);
    EXPECT_TRUE(shell.errors.empty());

    // The return type is spelt out because a lambda that only throws would return void, which
    // std::function<int()> does not accept.
    shell.runBook = []() -> int { throw std::runtime_error("no window today"); };
    EXPECT_EQ(RunStartUp({}, shell), 1);
    // The first run left this true, so false shows that the run without arguments reached the
    // shell before it threw.
    EXPECT_FALSE(shell.writesIndex);
    EXPECT_EQ(shell.errors, std::vector<std::string>{"no window today"});

    // An int is no std::exception and carries no text, so a fixed message takes its place.
    shell.runBook = []() -> int { throw 7; };
    shell.errors.clear();
    EXPECT_EQ(RunStartUp({}, shell), 1);
    EXPECT_EQ(shell.errors, std::vector<std::string>{"Unknown error"});
}

}  // namespace
}  // namespace tarvex
