/*
 * Checks how a header list finds, joins, replaces and folds its lines, and where WrapAtBreaks may
 * split a long one. The lists start from raw lines, so a folded header is one line followed by
 * lines that begin with a blank or tab, and lookups read such a group as one value. Writing and
 * reading are tested as a pair: a long value that SetHeaderValue spreads over lines must come back
 * whole from HeaderValue. WrapAtBreaks itself only inserts break texts, while the list's pieces
 * also lose their trailing blanks.
 */
#include "text/IdHeaderList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/RunTime.h"

namespace tarvex {
namespace {

// Add stores each string as a line of its own, so tests can set up continuations, empty lines and
// damaged headers exactly as written.
TIdHeaderList listOf(const std::vector<std::string>& lines) {
    TIdHeaderList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

// The long-value test further down relies on wrapping being on and on the width of 78 without
// setting either.
TEST(HeaderList, DefaultsAsConstructed) {
    const TIdHeaderList list;
    EXPECT_EQ(list.HeaderSeparator(), ": ");
    EXPECT_TRUE(list.JoinContinuations());
    EXPECT_TRUE(list.WrapLongLines());
    EXPECT_EQ(list.WrapWidth(), 78);
}

TEST(HeaderList, ReadingNamesAndValues) {
    const TIdHeaderList list = listOf({
        "Accept: text/html",       // 0
        "  , image/gif",           // 1 continuation
        "Empty:",                  // 2
        "no colon here",           // 3
        "Cookie: a=1",             // 4
        "Cookie: b=2",             // 5
        "\tfolded",                // 6 continuation (tab)
        "Host:x:8093",             // 7
        "",                        // 8
        " after empty line",       // 9
        "Spaced :  v  ",           // 10
    });
    // Names match in any case. The continuation loses its leading blanks and is joined with a
    // single one, which is why a blank stands before the comma.
    EXPECT_EQ(list.HeaderValue("accept"), "text/html , image/gif");
    EXPECT_EQ(list.HeaderValue("Empty"), "");
    EXPECT_EQ(list.NameAtLine(3), "");
    EXPECT_EQ(list.ValueAtLine(3), "o colon here");  // a line without a colon: all after its first character
    EXPECT_EQ(list.HeaderValue("Cookie"), "a=1");
    EXPECT_EQ(list.HeaderValue("Host"), "x:8093");
    EXPECT_EQ(list.IndexOfHeader("cookie"), 4);
    EXPECT_EQ(list.IndexOfHeader("Missing"), -1);
    // A line without a colon has an empty name, so even its full text does not find it.
    EXPECT_EQ(list.IndexOfHeader("no colon here"), -1);
    EXPECT_EQ(list.HeaderValue("Missing"), "");
    EXPECT_EQ(list.ValueAtLine(-1), "");
    EXPECT_EQ(list.ValueAtLine(list.Count()), "");
    EXPECT_EQ(list.ValueAtLine(7), "x:8093");  // an empty line ends the continuations...
    EXPECT_EQ(list.NameAtLine(10), "Spaced ");  // the name is all before the colon
    EXPECT_EQ(list.IndexOfHeader("Spaced"), -1);
    EXPECT_EQ(list.ValueAtLine(10), "v");

    TStringList cookies;
    list.HeaderValues("cookie", &cookies);
    EXPECT_EQ(cookies.Lines(), (std::vector<std::string>{"a=1", "b=2 folded"}));
    list.HeaderValues("cookie", nullptr);  // no destination: nothing happens

    TIdHeaderList raw = listOf({"Accept: text/html", "  , image/gif"});
    raw.SetJoinContinuations(false);
    EXPECT_EQ(raw.HeaderValue("Accept"), "text/html");
}

// A line's name ends at its first separator, whatever the wanted name holds.
TEST(HeaderList, NamesEndAtTheFirstSeparator) {
    // The separator's trailing blank is not needed for a match: with ": " the line "a:b: 1" has
    // the name "a". The separator is compared by case although names are not: with "x " the line
    // "AXbx 1" is cut at the small x, which leaves "AXb".
    const struct {
        const char* separator;
        std::vector<std::string> lines;
        const char* name;
        int index;
    } rows[] = {
        {": ", {"a:b: 1", "A: 2"}, "a:b", -1},
        {": ", {"a:b: 1", "A: 2"}, "a", 0},
        {": ", {"Host: x", "host:y"}, "HOST", 0},
        {": ", {"Hostname: x", "Host: y"}, "host", 1},
        {": ", {"Ho: x"}, "Host", -1},
        {": ", {"x::: 1"}, "x::", -1},
        {":: ", {"x::: 1"}, "x", 0},
        {":: ", {"x::: 1"}, "x:", -1},
        {"x ", {"AXbx 1"}, "axb", 0},
        {"x ", {"AXbx 1"}, "a", -1},
        {"", {"a: 1"}, "", 0},
        {"", {"a: 1"}, "a", -1},
    };
    for (const auto& row : rows) {
        TIdHeaderList list = listOf(row.lines);
        // The separator may change after the lines are in, because names are worked out at lookup
        // and not when a line is added.
        list.SetHeaderSeparator(row.separator);
        EXPECT_EQ(list.IndexOfHeader(row.name), row.index) << row.separator << " " << row.name;
        // The one-pass search of several names finds what the search of each finds.
        const std::string_view names[] = {"missing", row.name, row.name};
        int found[3];
        // The array starts uninitialized, so a slot must be written even for a missing name. A
        // name asked for twice gets its answer in both slots.
        list.IndexOfHeaders(names, found);
        EXPECT_EQ(found[0], -1);
        EXPECT_EQ(found[1], row.index) << row.separator << " " << row.name;
        EXPECT_EQ(found[2], row.index) << row.separator << " " << row.name;
    }
    const TIdHeaderList list = listOf({"Cookie: a", "  folded", "HOST: h", "cookie: b", "Accept: x"});
    const std::string_view names[] = {"Host", "cookie", "Missing", "accept", "Folded"};
    int found[std::size(names)];
    list.IndexOfHeaders(names, found);
    EXPECT_EQ(std::vector<int>(std::begin(found), std::end(found)), (std::vector<int>{2, 0, -1, 4, -1}));
}

TEST(HeaderList, SetAddsReplacesAndRemoves) {
    TIdHeaderList list = listOf({"Server: x"});
    list.SetHeaderValue("Content-Type", "text/html");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Server: x", "Content-Type: text/html"}));

    list = listOf({"content-type: a", " continued", "\tmore", "Other: b"});
    // The old header goes together with both continuations, the new one takes its place ahead of
    // "Other", and the name is written as the caller spells it.
    list.SetHeaderValue("Content-Type", "text/html");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Content-Type: text/html", "Other: b"}));

    list = listOf({"Cookie: a", " cont", "Cookie: b", "Other: c"});
    list.SetHeaderValue("cookie", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Cookie: b", "Other: c"}));  // only the first goes
    // An empty value means removal, so a missing name must not be appended as an empty header.
    list.SetHeaderValue("Missing", "");
    EXPECT_EQ(list.Count(), 2);

    list = listOf({"A: 1", "", " x"});
    list.RemoveContinuations(0);  // an empty line is not a continuation
    EXPECT_EQ(list.Count(), 3);
    // Removal takes the continuations too, but stops at the empty line, so " x" stays.
    list.SetHeaderValue("A", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"", " x"}));

    // Without wrapping the line is replaced alone, continuations stay.
    list = listOf({"A: 1", " cont"});
    list.SetWrapLongLines(false);
    // The value has 100 + 1 + 100 = 201 characters and "A: " adds 3. With wrapping on, the blank
    // in the middle would be a place to break.
    list.SetHeaderValue("A", std::string(100, 'x') + " " + std::string(100, 'y'));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].size(), 3U + 201U);
    EXPECT_EQ(list[1], " cont");
    list.SetHeaderValue("A", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{" cont"}));
}

TEST(HeaderList, LongValueWrapsAtTheLastBreakAndReadsBack) {
    std::string value;
    std::vector<std::string> words;
    // Every fifth word ends in a comma, so the value offers both commas and blanks as places to
    // break.
    for (int i = 0; value.size() < 200; ++i) {
        const std::string word = "word" + std::to_string(i) + (i % 5 == 4 ? "," : "");
        if (!value.empty()) value += ' ';
        value += word;
    }
    ASSERT_GE(value.size(), 200U);
    TIdHeaderList list = listOf({"First: 1", "Last: 2"});
    list.SetHeaderValue("First", value);
    // "First: " and at least 200 characters make 207 or more, and two lines of 78 hold 156, so a
    // third piece is certain.
    ASSERT_GE(list.Count(), 4);  // First, at least two more pieces, Last
    EXPECT_EQ(list[0].rfind("First: ", 0), 0U);
    EXPECT_EQ(list[list.Count() - 1], "Last: 2");
    std::string joined;
    for (int i = 0; i < list.Count() - 1; ++i) {
        const std::string& line = list[i];
        EXPECT_LE(line.size(), 78U) << line;
        EXPECT_EQ(line, TrimRight(line)) << "no piece ends in blanks";
        if (i > 0) {
            EXPECT_EQ(line[0], ' ');
            EXPECT_NE(line[1], ' ');
        }
        // The next word would not have fitted: the break came at the last chance.
        if (i + 1 < list.Count() - 1) {
            const std::string next = TrimLeft(list[i + 1]);
            const std::string nextWord = next.substr(0, next.find(' '));
            // The bound is one below the width, so a word that would have filled the line to
            // exactly 78 may also move down.
            EXPECT_GT(line.size() + 1 + nextWord.size(), 77U) << line;
        }
    }
    // The blank trimmed at each break is put back by the single blank used for joining, so the
    // value returns unchanged.
    EXPECT_EQ(list.HeaderValue("first"), value);
}

TEST(WrapAtBreaks, Table) {
    struct Row {
        std::string line;
        int limit;
        std::string wrapped;
    };
    // 83 characters with one blank inside the quotes, far over the limit of 10 used below, so a
    // break there would show at once.
    const std::string quoted = "\"" + std::string(40, 'q') + " " + std::string(40, 'q') + "\"";
    const Row rows[] = {
        {"aaa bbb ccc", 5, "aaa \r\n bbb \r\n ccc"},
        {"aaa bbb", 78, "aaa bbb"},
        {"", 5, ""},
        {"aaaaaaaaaa", 5, "aaaaaaaaaa"},                      // nowhere to break
        {"aa,bb,cc", 3, "aa,\r\n bb,\r\n cc"},
        {"aaa   bbb", 4, "aaa \r\n   bbb"},                    // skipped blanks start the next piece
        {"x " + quoted + " yy", 10, "x \r\n " + quoted + " \r\n yy"},  // never inside quotes
        {"x " + quoted + " y", 10, "x \r\n " + quoted + " y"},
        {"X: a\r\n b", 78, "X: a\r\n b"},                     // an existing break stays, nothing added
        {"X: a\r\n b c d e f", 6, "X: a\r\n b c d \r\n e f"},  // the column starts again after a break
        {"aaa bbb c", 5, "aaa \r\n bbb c"},                    // one character left: no break there
    };
    for (const Row& row : rows) {
        // The arguments are the line, the text to insert, the characters after which a break may
        // come, and the limit. The break character stays on the earlier piece. In "aaa   bbb" with
        // limit 4 the first blank stays before the break, and the other two follow the blank that
        // belongs to the break text.
        EXPECT_EQ(WrapAtBreaks(row.line, "\r\n ", "\t ,", row.limit), row.wrapped) << "line: " << row.line;
    }
}

TEST(WrapAtBreaks, OnlyAddsBreakTexts) {
    // Whatever the width, taking the added break texts out gives the line back.
    const std::string lines[] = {"Content-Type: text/html; charset=euc-kr",
                                 "Set-Cookie: a=1, b=2,c=3;\tpath=/; \"quoted, text with blanks\" end",
                                 ",,,   ,,, \t\t  x", "\"unclosed quote and more words after it"};
    for (const std::string& line : lines) {
        for (int limit = 0; limit <= 40; ++limit) {
            std::string wrapped = WrapAtBreaks(line, "\r\n ", "\t ,", limit);
            // None of the sample lines holds a break text, so each one found was added. After an
            // erase the search goes on from the same place, where another may now begin.
            for (auto at = wrapped.find("\r\n "); at != std::string::npos; at = wrapped.find("\r\n ", at)) {
                wrapped.erase(at, 3);
            }
            EXPECT_EQ(wrapped, line) << "limit " << limit;
        }
    }
}

TEST(WrapAtBreaks, TrailByteIsNeverABreak) {
    LeadByteTable table;
    table.SetRange(0x81, 0xFE);
    // 0x81 0x2C would read as a lead byte and a comma byte-wise; the pair is one character.
    const std::string line = "aa\x81,bb cc";
    // With the pair read as one character, the first place to break is the blank, so the first
    // piece runs past the limit of 4. With the empty table below, the comma counts and the break
    // comes there.
    EXPECT_EQ(detail::WrapAtBreaks(line, "\r\n ", "\t ,", 4, table), "aa\x81,bb \r\n cc");
    EXPECT_EQ(detail::WrapAtBreaks(line, "\r\n ", "\t ,", 4, LeadByteTable()), "aa\x81,\r\n bb cc");
}

TEST(HeaderList, WrapHeaderLinePieces) {
    TIdHeaderList list;
    list.SetWrapWidth(10);
    // "Name: one" has 9 characters and " two" would make 13. The second piece fills the width of
    // 10 exactly, its leading blank included.
    const TStringList lines = list.WrapHeaderLine("Name: one two three");
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"Name: one", " two three"}));
    EXPECT_EQ(list.WrapHeaderLine("Name: one two three four").Lines(),
              (std::vector<std::string>{"Name: one", " two three", " four"}));
    EXPECT_EQ(list.WrapHeaderLine("Short: x").Count(), 1);

    TIdHeaderList replaced = listOf({"A: 1", "B: 2", "C: 3"});
    replaced.SetWrapWidth(10);
    replaced.ReplaceWithWrapped("Name: one two three", 1);
    EXPECT_EQ(replaced.Lines(), (std::vector<std::string>{"A: 1", "Name: one", " two three", "C: 3"}));
}

TEST(HeaderList, ValueWithCrLfSpaceBreaksThereOnly) {
    TIdHeaderList list;
    // The line is far below the width of 78, so the split comes from the break already in the
    // value.
    list.SetHeaderValue("X-Note", "first\r\n second");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"X-Note: first", " second"}));
    EXPECT_EQ(list.HeaderValue("x-note"), "first second");
}

}  // namespace
}  // namespace tarvex
