/*
 * Covers a list of text lines that can be edited by index, converted to and from one text, and
 * read as name and value pairs. Names and searches ignore case until told otherwise. An index
 * outside the list raises, whereas a failed search gives -1 or an empty value.
 */
#include "text/StringList.h"

#include <gtest/gtest.h>

#include "errors/IdException.h"

namespace tarvex {
namespace {

TEST(StringList, EditingByIndex) {
    TStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("d"), 1);
    list.Insert(0, "a");
    list.Insert(2, "c");
    // Inserting at Count() is allowed and appends; one further raises.
    list.Insert(list.Count(), "e");
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\ne\r\n");
    // Deleting index 4 first matters, since removing index 0 moves the later lines down by one.
    list.Delete(4);
    list.Delete(0);
    list.Put(0, "B");
    list[1] += "!";
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"B", "c!", "d"}));
    EXPECT_EQ(list.Add("d"), 3);  // repeats are kept
    // The list is now B, c!, d, d, and the first match is returned.
    EXPECT_EQ(list.IndexOf("D"), 2);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("D"), -1);
    EXPECT_EQ(list.IndexOf("d"), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexOutsideTheListRaises) {
    TStringList list;
    list.Add("x");
    EXPECT_THROW((void)list[1], EStringListError);
    EXPECT_THROW((void)list[-1], EStringListError);
    EXPECT_THROW(list.Delete(1), EStringListError);
    EXPECT_THROW(list.Insert(2, "y"), EStringListError);
    EXPECT_THROW(list.Put(-1, "y"), EStringListError);
    EXPECT_EQ(list.Count(), 1);
}

TEST(StringList, TextSplitsAtEveryLineBreak) {
    struct Row {
        const char* text;
        std::vector<std::string> lines;
    };
    // CR LF is one break, but LF CR is two and leaves an empty line between. A final break ends
    // the last line without starting another.
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const Row& row : rows) {
        TStringList list;
        list.SetText(row.text);
        EXPECT_EQ(list.Lines(), row.lines) << "text: " << row.text;
    }
}

TEST(StringList, NameValueLines) {
    TStringList list;
    list.Add("a=1");
    list.Add("noseparator");
    list.Add("B=x=y");
    list.Add("a=2");
    EXPECT_EQ(list.Names(0), "a");
    EXPECT_EQ(list.Names(1), "");
    // Only the first separator splits the line, so later ones stay in the value.
    EXPECT_EQ(list.ValueFromIndex(2), "x=y");
    EXPECT_EQ(list.Values("b"), "x=y");
    EXPECT_EQ(list.Values("A"), "1");  // the first one
    EXPECT_EQ(list.Values("noseparator"), "");
    EXPECT_EQ(list.IndexOfName("missing"), -1);
    // Setting a value changes the first line of that name, appends a line when there is none, and
    // removes the line when the value is empty. The second "a" therefore stays as it was.
    list.SetValues("a", "3");
    list.SetValues("c", "4");
    list.SetValues("B", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a=3", "noseparator", "a=2", "c=4"}));
    list.SetNameValueSeparator(':');
    list.Add("k:v");
    EXPECT_EQ(list.Values("K"), "v");
}

TEST(StringList, AddStringsAndAssign) {
    TStringList first;
    first.Add("1");
    TStringList second;
    second.Add("2");
    first.AddStrings(second);
    // Adding a list to itself must stop at the two lines it had at the start; following the
    // growing count would never end.
    first.AddStrings(first);
    EXPECT_EQ(first.Lines(), (std::vector<std::string>{"1", "2", "1", "2"}));
    second.Assign(first);
    // Assign replaces the old content: 4 lines, not 1 + 4.
    EXPECT_EQ(second.Count(), 4);
}

}  // namespace
}  // namespace tarvex
