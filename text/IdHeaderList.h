#pragma once
// The header lines of a message: "name: value" lines, where a line that starts
// with a space or a tab continues the value of the line before it.

#include <span>
#include <string>
#include <string_view>

#include "text/CodePage.h"
#include "text/StringList.h"

namespace tarvex {

// Breaks line into pieces no wider than limit where it can, at the break
// characters, and joins them with breakText; text in double quotes is never
// broken, and an existing breakText stays a break.
[[nodiscard]] std::string WrapAtBreaks(std::string_view line, std::string_view breakText, std::string_view breakChars,
                                       int limit);

class TIdHeaderList : public TStringList {
public:
    static constexpr int kDefaultWrapWidth = 78;

    [[nodiscard]] const std::string& HeaderSeparator() const { return headerSeparator_; }
    void SetHeaderSeparator(std::string value) { headerSeparator_ = std::move(value); }
    [[nodiscard]] bool JoinContinuations() const { return joinContinuations_; }
    void SetJoinContinuations(bool value) { joinContinuations_ = value; }
    [[nodiscard]] bool WrapLongLines() const { return wrapLongLines_; }
    void SetWrapLongLines(bool value) { wrapLongLines_ = value; }
    [[nodiscard]] int WrapWidth() const { return wrapWidth_; }
    void SetWrapWidth(int value) { wrapWidth_ = value; }

    // The text before the first colon; "" for a line without one.
    [[nodiscard]] std::string NameAtLine(int index) const;
    // The value after the colon, continuations joined, trimmed; "" outside the list.
    [[nodiscard]] std::string ValueAtLine(int index) const;
    // First line whose name equals name, ignoring case; -1 when none.
    [[nodiscard]] int IndexOfHeader(std::string_view name) const;
    // IndexOfHeader of each of names into found (as long as names), in one pass over the
    // lines: a record reading a dozen fields walks its lines once, not once a field.
    void IndexOfHeaders(std::span<const std::string_view> names, std::span<int> found) const;
    [[nodiscard]] std::string HeaderValue(std::string_view name) const;
    // Appends the value of every line of that name to destination (none: nothing).
    void HeaderValues(std::string_view name, TStrings* destination) const;
    // Replaces the first line of that name (wrapped when WrapLongLines), adds one
    // at the end, or removes it with its continuations for an empty value.
    void SetHeaderValue(std::string_view name, std::string_view value);
    void RemoveContinuations(int index);
    [[nodiscard]] TStringList WrapHeaderLine(std::string_view text) const;
    void ReplaceWithWrapped(std::string_view text, int index);

private:
    [[nodiscard]] bool isContinuation(int index) const;
    // HeaderSeparator without its trailing blanks: what ends a line's name.
    [[nodiscard]] std::string_view trimmedSeparator() const;
    [[nodiscard]] bool nameIs(int index, std::string_view name, std::string_view separator) const;

    std::string headerSeparator_ = ": ";
    bool joinContinuations_ = true;
    bool wrapLongLines_ = true;
    int wrapWidth_ = kDefaultWrapWidth;
};

namespace detail {

// WrapAtBreaks with the lead bytes of a given code page.
[[nodiscard]] std::string WrapAtBreaks(std::string_view line, std::string_view breakText, std::string_view breakChars,
                                       int limit, const LeadByteTable& leadBytes);

}  // namespace detail

}  // namespace tarvex
