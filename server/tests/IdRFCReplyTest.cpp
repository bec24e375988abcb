/*
 * Checks how a reply becomes wire text and is parsed back, how its number and text code influence
 * each other, and how default texts fill in missing ones. Most cases work on plain reply objects;
 * the last one sends replies through a connection whose scripted handler keeps what was sent.
 */
#include "server/IdRFCReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/IdTCPConnection.h"
#include "test_support/ScriptedIOHandler.h"

namespace tarvex {
namespace {

// Replaces the lines and leaves both codes alone, so a test can set the code before or after.
void setLines(TIdRFCReply& reply, const std::vector<std::string>& lines) {
    reply.Text().Clear();
    for (const std::string& line : lines) {
        reply.Text().Add(line);
    }
}

TEST(IdRFCReplyTest, FormatReplyGivesTheWireText) {
    struct Row {
        std::int32_t code;
        std::vector<std::string> lines;
        std::string wire;
        bool hasContent;
    };
    // A code above 0 stands before each line, followed by a dash while more lines come and by a
    // space on the last one, so an empty middle line becomes "250-". With 0 or below the lines go
    // out bare. Content means a positive code or at least one line.
    const Row rows[] = {
        {220, {"Ready"}, "220 Ready\r\n", true},
        {250, {"one", "two"}, "250-one\r\n250 two\r\n", true},
        {250, {"a", "", "c"}, "250-a\r\n250-\r\n250 c\r\n", true},
        {421, {}, "421\r\n", true},
        {0, {"plain", "lines"}, "plain\r\nlines\r\n", true},
        {-5, {"x"}, "x\r\n", true},
        {0, {}, "", false},
        {-1, {}, "", false},
    };
    for (const Row& row : rows) {
        TIdRFCReply reply;
        reply.SetNumericCode(row.code);
        setLines(reply, row.lines);
        EXPECT_EQ(reply.FormatReply(), row.wire) << "code " << row.code;
        EXPECT_EQ(reply.HasContent(), row.hasContent) << "code " << row.code;
    }
}

// Each setter updates the other value with an exception: a number of 0 or below does not touch the
// text, and an empty text does not touch the number. Text that is no number sets the number to 0.
TEST(IdRFCReplyTest, CodeAndTextCodeFollowEachOther) {
    TIdRFCReply reply;
    reply.SetNumericCode(250);
    EXPECT_EQ(reply.TextCode(), "250");
    reply.SetNumericCode(0);  // 0 or below leaves TextCode as it was
    EXPECT_EQ(reply.TextCode(), "250");
    EXPECT_EQ(reply.NumericCode(), 0);

    reply.SetTextCode("331");
    EXPECT_EQ(reply.NumericCode(), 331);
    reply.SetTextCode("abc");  // not a number
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "abc");
    reply.SetNumericCode(7);
    reply.SetTextCode("");  // empty text leaves the code
    EXPECT_EQ(reply.NumericCode(), 7);
    EXPECT_EQ(reply.TextCode(), "");
}

TEST(IdRFCReplyTest, SetCodeAndTextSplitsLinesAndKeepsTextCode) {
    TIdRFCReply reply;
    reply.SetTextCode("100");
    reply.SetCodeAndText(550, "first\r\nsecond");
    EXPECT_EQ(reply.NumericCode(), 550);
    // Unlike SetNumericCode, SetCodeAndText does not carry the number over to TextCode. The wire
    // text follows the number, 550, not the 100 still held as text.
    EXPECT_EQ(reply.TextCode(), "100");
    EXPECT_EQ(reply.FormatReply(), "550-first\r\n550 second\r\n");

    reply.ResetReply();
    EXPECT_FALSE(reply.HasContent());
    EXPECT_EQ(reply.TextCode(), "");
}

TEST(IdRFCReplyTest, AssignCopiesCodeLinesAndTextCode) {
    TIdRFCReply source;
    // The order matters: SetTextCode also sets the number to 221, and the next call changes only
    // the number to 220. Swapped, both would end up as 221.
    source.SetTextCode("221");
    source.SetCodeAndText(220, "hello");  // the code apart from TextCode: both copied as they are

    TIdRFCReply target;
    // Filled beforehand, so lines that were appended to instead of replaced would show up in the
    // wire text.
    setLines(target, {"old", "lines"});
    source.AssignTo(target);
    EXPECT_EQ(target.NumericCode(), 220);
    EXPECT_EQ(target.TextCode(), "221");
    EXPECT_EQ(target.FormatReply(), "220 hello\r\n");
}

TEST(IdRFCReplyTest, FillReplyTextTakesTheDefaultTextOfTheCode) {
    TIdRFCReplies texts;
    TIdRFCReply& first = texts.Add();
    first.SetNumericCode(220);
    setLines(first, {"Service ready"});
    TIdRFCReply& second = texts.Add();
    second.SetNumericCode(220);
    setLines(second, {"never used"});
    // With two entries for one code the first added wins; a code without an entry gives null.
    EXPECT_EQ(texts.FindByCode(220), &first);
    EXPECT_EQ(texts.FindByCode(500), nullptr);

    TIdRFCReply greeting;
    greeting.SetNumericCode(220);
    texts.FillReplyText(greeting);
    EXPECT_EQ(greeting.FormatReply(), "220 Service ready\r\n");

    TIdRFCReply ownText;
    ownText.SetNumericCode(220);
    setLines(ownText, {"Mine"});
    // A reply with lines of its own keeps them; the default text fills in only where there are
    // none.
    texts.FillReplyText(ownText);
    EXPECT_EQ(ownText.FormatReply(), "220 Mine\r\n");

    TIdRFCReply unknown;
    unknown.SetNumericCode(599);
    // Without an entry for the code the reply stays as it is, and the bare code is still a valid
    // line.
    texts.FillReplyText(unknown);
    EXPECT_EQ(unknown.FormatReply(), "599\r\n");
}

TEST(IdRFCReplyTest, ParseReplyLinesReadsCodeAndText) {
    TStringList lines;
    lines.Add("250-first line");
    lines.Add("250 last");
    TIdRFCReply reply;
    // Old lines have to go when parsing, or the count below would be 3.
    setLines(reply, {"stale"});
    reply.ParseReplyLines(lines);
    EXPECT_EQ(reply.TextCode(), "250");
    EXPECT_EQ(reply.NumericCode(), 250);
    ASSERT_EQ(reply.Text().Count(), 2);
    // The code and the separator after it, dash or space, are both cut from the text.
    EXPECT_EQ(reply.Text()[0], "first line");
    EXPECT_EQ(reply.Text()[1], "last");
}

TEST(IdRFCReplyTest, WriteReplySendsTheWireTextOrNothing) {
    ScriptedIOHandler handler;
    TIdTCPConnection connection;
    connection.SetIOHandler(&handler);

    TIdRFCReply empty;
    // Nothing is written for a reply without content, not even a line end that the peer would read
    // as an empty reply.
    WriteReply(connection, empty);
    EXPECT_EQ(handler.sent(), "");

    TIdRFCReply reply;
    reply.SetCodeAndText(421, "Too many connections");
    WriteReply(connection, reply);
    EXPECT_EQ(handler.sent(), "421 Too many connections\r\n");
    connection.SetIOHandler(static_cast<TIdIOHandler*>(nullptr));
}

}  // namespace
}  // namespace tarvex
