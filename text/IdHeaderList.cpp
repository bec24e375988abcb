/*
 * Finds, reads and rewrites "name: value" lines held in a string list, and folds long ones.
 * Lookups go through nameIs or a single pass in IndexOfHeaders, both ending a line's name at its
 * first trimmed separator, and the index they give leads ValueAtLine to the text and its
 * continuation lines. Writing goes from SetHeaderValue through WrapHeaderLine and WrapAtBreaks to
 * ReplaceWithWrapped, which swaps one line for its folded pieces. An index stays good only until
 * the list is changed, since deletes and inserts move the lines behind it.
 */
#include "text/IdHeaderList.h"

#include <algorithm>

#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// The blank at the end is what makes a wrapped piece a continuation: after the split at the line
// break it opens the next line, where isContinuation looks for it.
constexpr std::string_view kWrapBreakText = "\r\n ";
// A break falls after one of these, so a comma stays at the end of its line while WrapHeaderLine
// trims a blank or tab there.
constexpr std::string_view kWrapBreakChars = "\t ,";

}  // namespace

namespace detail {

// Walks the line once, remembering the last place it may break, and copies a piece when the column
// passes limit. With limit 5, "aaa bbb ccc" notes the blank at 4, reaches column 6 after the first
// "b", copies "aaa " and goes on from position 5; the pieces are "aaa ", "bbb " and "ccc".
std::string WrapAtBreaks(std::string_view line, std::string_view breakText, std::string_view breakChars, int limit,
                         const LeadByteTable& leadBytes) {
    // 1-based positions, as the rules are stated.
    const auto length = static_cast<int>(line.size());
    const auto at = [&](int position) { return line[static_cast<std::size_t>(position - 1)]; };
    const auto isBreakChar = [&](char c) { return breakChars.find(c) != std::string_view::npos; };
    const auto breakTextLength = static_cast<int>(breakText.size());

    std::string result;
    int column = 1;
    int position = 1;
    int lineStart = 1;
    // The last character that would still belong to the current piece, not the first of the next
    // one.
    int breakPosition = 0;
    bool quoteOpen = false;
    bool existingBreak = false;

    while (position <= length) {
        const char current = at(position);
        // Both bytes of a two-byte character are stepped over together and count as two columns,
        // so a trail byte that looks like a quote or a break character is not taken for one.
        if (leadBytes.IsLeadByte(current)) {
            ++position;  // the trail byte goes with it below
            ++column;
        } else if (!breakText.empty() && current == breakText.front()) {
            // The position is left on the last character of the existing break, so that the shared
            // step below moves just past it and the break is copied with its piece.
            if (!quoteOpen && SameText(line.substr(static_cast<std::size_t>(position - 1), breakText.size()), breakText)) {
                existingBreak = true;
                position += breakTextLength - 1;
                breakPosition = position;
            }
        } else if (isBreakChar(current)) {
            if (!quoteOpen) breakPosition = position;
        } else if (current == '"') {
            quoteOpen = !quoteOpen;
        }
        ++position;
        ++column;
        // No piece ends inside quotes, so the width test waits for the closing quote; after a
        // quote that is never closed, the rest stays in one piece.
        if (quoteOpen) continue;
        if (existingBreak || (column > limit && breakPosition > lineStart)) {
            // Characters already read past the break belong to the next piece. In the example
            // above position is 6 and breakPosition 4, so the new column is 2: one character read,
            // the next one due.
            column = position - breakPosition;
            result.append(line.substr(static_cast<std::size_t>(lineStart - 1),
                                      static_cast<std::size_t>(breakPosition - lineStart + 1)));
            if (current != '"') {
                // The characters skipped here are not lost: the next piece starts at breakPosition
                // + 1 and still copies them. They are only kept from being taken as new break
                // places.
                while (position <= length &&
                       (isBreakChar(at(position)) || at(position) == '\r' || at(position) == '\n')) {
                    ++position;
                }
            }
            // An existing break was copied with its piece, so adding breakText would double it.
            if (!existingBreak && position < length) result.append(breakText);
            lineStart = breakPosition + 1;
            // A new break must lie beyond the first character of the piece, which the test against
            // lineStart above relies on.
            breakPosition = lineStart;
            existingBreak = false;
        }
    }
    if (lineStart <= length) result.append(line.substr(static_cast<std::size_t>(lineStart - 1)));
    return result;
}

}  // namespace detail

std::string WrapAtBreaks(std::string_view line, std::string_view breakText, std::string_view breakChars, int limit) {
    return detail::WrapAtBreaks(line, breakText, breakChars, limit, ActiveLeadBytes());
}

// An index outside the list counts as no continuation, which is what ends the loops that ask for
// the next line until the answer is false.
bool TIdHeaderList::isContinuation(int index) const {
    if (index < 0 || index >= Count()) return false;
    const std::string& line = (*this)[index];
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Makes no range check of its own, unlike ValueAtLine, so the caller keeps index inside the list.
std::string TIdHeaderList::NameAtLine(int index) const {
    const std::string separator = TrimRight(headerSeparator_);
    const std::string& line = (*this)[index];
    const auto at = separator.empty() ? std::string::npos : line.find(separator);
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TIdHeaderList::ValueAtLine(int index) const {
    if (index < 0 || index >= Count()) return {};
    const std::string_view line = (*this)[index];
    const std::string_view separator = trimmedSeparator();
    // After the name and the colon; a line without one has the empty name.
    const std::size_t at = separator.empty() ? std::string_view::npos : line.find(separator);
    // For "Subject: Hi" the separator is at 7 and the value starts at 8; trimming then takes the
    // blank away.
    const std::size_t valueStart = (at == std::string_view::npos ? 0 : at) + separator.size();
    std::string value(TrimView(valueStart < line.size() ? line.substr(valueStart) : std::string_view()));
    if (joinContinuations_) {
        // Each trimmed piece is appended once (a single blank between non-empty pieces),
        // so a value folded over many lines costs its length, not its length per line.
        for (int next = index + 1; isContinuation(next); ++next) {
            const std::string_view piece = TrimView((*this)[next]);
            // A continuation of blanks alone adds nothing, not even the joining blank, but the
            // loop goes on to the lines after it.
            if (piece.empty()) continue;
            if (!value.empty()) value += ' ';
            value.append(piece);
        }
    }
    return value;
}

// Returns a view into headerSeparator_, so it must not be kept across SetHeaderSeparator. Trimming
// lets "Name:value" match as well as "Name: value".
std::string_view TIdHeaderList::trimmedSeparator() const {
    std::string_view separator = headerSeparator_;
    while (!separator.empty() && static_cast<unsigned char>(separator.back()) <= 32) separator.remove_suffix(1);
    return separator;
}

bool TIdHeaderList::nameIs(int index, std::string_view name, std::string_view separator) const {
    // Compared in place: every field read walks every line. The line matches when its
    // first separator stands right after the name's length and the text before it
    // equals the name; only that much of the line is searched.
    const std::string_view line = (*this)[index];
    // Without a separator every line has the empty name, so only an empty name can match.
    if (separator.empty()) return name.empty();
    // The length test comes first because compare throws when its start lies beyond the end of the
    // line.
    if (line.size() < name.size() + separator.size() || line.compare(name.size(), separator.size(), separator) != 0) {
        return false;
    }
    // An earlier separator would end the line's name before: only possible where the
    // name holds the separator's first character (or a letter, which case may change).
    const char first = separator.front();
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    // With ":" as separator, the name "a:b" does not match the line "a:b: x": its first separator
    // is at 1, not 3, so that line's name is "a".
    if ((letter || name.find(first) != std::string_view::npos) &&
        line.substr(0, name.size() + separator.size()).find(separator) != name.size()) {
        return false;
    }
    return SameText(line.substr(0, name.size()), name);
}

int TIdHeaderList::IndexOfHeader(std::string_view name) const {
    const std::string_view separator = trimmedSeparator();
    for (int i = 0; i < Count(); ++i) {
        if (nameIs(i, name, separator)) return i;
    }
    return -1;
}

void TIdHeaderList::IndexOfHeaders(std::span<const std::string_view> names, std::span<int> found) const {
    // Only the shorter of the two lengths is served; entries of found beyond it are left as they
    // were.
    const std::size_t count = std::min(names.size(), found.size());
    std::fill_n(found.begin(), count, -1);
    const std::string_view separator = trimmedSeparator();
    if (separator.empty()) {
        for (std::size_t k = 0; k < count; ++k) found[k] = IndexOfHeader(names[k]);
        return;
    }
    // Counts the names still without a line, so the walk can stop before the end of the list.
    std::size_t missing = count;
    for (int i = 0; i < Count() && missing > 0; ++i) {
        // A line's name is what its first separator ends, as nameIs reads it.
        const std::string_view line = (*this)[i];
        const std::size_t end = line.find(separator);
        if (end == std::string_view::npos) continue;
        const std::string_view lineName = line.substr(0, end);
        for (std::size_t k = 0; k < count; ++k) {
            // The test for -1 keeps the first matching line when a header is repeated. The loop
            // does not stop at a match, so a name asked for twice gets its index in both places.
            // Comparing sizes first spares most text comparisons.
            if (found[k] == -1 && names[k].size() == end && SameText(lineName, names[k])) {
                found[k] = i;
                --missing;
            }
        }
    }
}

// A missing header gives index -1, which ValueAtLine answers with an empty string, so absent and
// empty headers look the same here.
std::string TIdHeaderList::HeaderValue(std::string_view name) const {
    return ValueAtLine(IndexOfHeader(name));
}

void TIdHeaderList::HeaderValues(std::string_view name, TStrings* destination) const {
    if (destination == nullptr) return;
    const std::string_view separator = trimmedSeparator();
    for (int i = 0; i < Count(); ++i) {
        if (nameIs(i, name, separator)) destination->Add(ValueAtLine(i));
    }
}

void TIdHeaderList::SetHeaderValue(std::string_view name, std::string_view value) {
    int index = IndexOfHeader(name);
    if (!value.empty()) {
        if (index == -1) index = Add("");
        if (wrapLongLines_) {
            // The old continuations go before the new text is put in; left behind, they would be
            // read as part of the new value.
            RemoveContinuations(index);
            std::string line;
            line.reserve(name.size() + headerSeparator_.size() + value.size());
            line.append(name).append(headerSeparator_).append(value);
            ReplaceWithWrapped(line, index);
        } else {
            // Rewritten in place: the line keeps its memory.
            std::string& line = (*this)[index];
            line.assign(name).append(headerSeparator_).append(value);
        }
    } else if (index != -1) {
        // Done while index still points at the header; once that line is gone, its continuations
        // would follow the line before and join that value.
        if (wrapLongLines_) RemoveContinuations(index);
        Delete(index);
    }
}

// Each delete moves the following lines up, so the same position is tested again until it holds no
// continuation.
void TIdHeaderList::RemoveContinuations(int index) {
    while (isContinuation(index + 1)) Delete(index + 1);
}

// Wraps into one text first and then cuts it at the line breaks, so each break made by wrapping
// leaves its blank at the front of the next line.
TStringList TIdHeaderList::WrapHeaderLine(std::string_view text) const {
    std::string wrapped = WrapAtBreaks(text, kWrapBreakText, kWrapBreakChars, wrapWidth_);
    TStringList lines;
    while (!wrapped.empty()) lines.Add(TrimRight(CutToken(wrapped, "\r\n")));
    return lines;
}

void TIdHeaderList::ReplaceWithWrapped(std::string_view text, int index) {
    const TStringList lines = WrapHeaderLine(text);
    // Text that yields no lines removes the line instead of leaving an empty one.
    if (lines.Count() == 0) {
        Delete(index);
        return;
    }
    // The last piece takes the existing slot and the others are inserted ahead of it in order.
    // Three pieces at index 4: the third is put at 4, the first inserted at 4 and the second at 5,
    // which leaves them at 4, 5 and 6.
    Put(index, lines[lines.Count() - 1]);
    for (int i = 0; i < lines.Count() - 1; ++i) Insert(index + i, lines[i]);
}

}  // namespace tarvex
