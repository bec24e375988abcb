/*
 * Keeps text lines in a vector and reads them either as plain lines or as name and value pairs.
 * Calls that take an index pass it through checkIndex before the vector is touched. Searches by
 * line and by name both compare through equalText, so one case setting governs them. Values and
 * SetValues rest on IndexOfName, which finds the first match in list order.
 */
#include "text/StringList.h"

#include <iterator>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/RunTime.h"

namespace tarvex {

const std::string& TStrings::operator[](int index) const {
    checkIndex(index, Count() - 1);
    return lines_[static_cast<std::size_t>(index)];
}

std::string& TStrings::operator[](int index) {
    checkIndex(index, Count() - 1);
    return lines_[static_cast<std::size_t>(index)];
}

void TStrings::Put(int index, std::string line) {
    (*this)[index] = std::move(line);
}

int TStrings::Add(std::string line) {
    lines_.push_back(std::move(line));
    return Count() - 1;
}

void TStrings::AddStrings(const TStrings& other) {
    // Inserting a vector's own range into itself is undefined, since growth may move the elements,
    // so appending a list to itself works from a copy.
    if (&other == this) {
        const std::vector<std::string> copy = lines_;
        lines_.insert(lines_.end(), copy.begin(), copy.end());
        return;
    }
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
}

void TStrings::Insert(int index, std::string line) {
    // The limit is Count() here, not Count() - 1: with 3 lines, index 3 appends and index 4
    // raises.
    checkIndex(index, Count());
    lines_.insert(std::next(lines_.begin(), index), std::move(line));
}

void TStrings::Delete(int index) {
    checkIndex(index, Count() - 1);
    lines_.erase(std::next(lines_.begin(), index));
}

int TStrings::IndexOf(std::string_view line) const {
    for (int i = 0; i < Count(); ++i) {
        if (equalText(lines_[static_cast<std::size_t>(i)], line)) return i;
    }
    return -1;
}

std::string TStrings::Text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void TStrings::SetText(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines_.emplace_back(text.substr(start, end - start));
        // CR and then LF are skipped as one break, so "a\r\n\r\nb" gives "a", "" and "b", while LF
        // followed by CR counts as two breaks.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
}

std::string TStrings::Names(int index) const {
    const std::string& line = (*this)[index];
    const auto at = line.find(nameValueSeparator_);
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TStrings::ValueFromIndex(int index) const {
    const std::string& line = (*this)[index];
    const auto at = line.find(nameValueSeparator_);
    // Only the first separator splits the line: "a=b=c" has the name "a" and the value "b=c".
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

std::string TStrings::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::SetValues(std::string_view name, std::string_view value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
        // Deletes just the first match; a later line of the same name is then the one Values
        // finds.
        if (index >= 0) Delete(index);
        return;
    }
    std::string line(name);
    line += nameValueSeparator_;
    line += value;
    if (index < 0) {
        Add(std::move(line));
    } else {
        Put(index, std::move(line));
    }
}

int TStrings::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        const auto at = line.find(nameValueSeparator_);
        // A line without separator has no name and is passed over, even when its whole text equals
        // the name sought.
        if (at != std::string::npos && equalText(std::string_view(line).substr(0, at), name)) return i;
    }
    return -1;
}

bool TStrings::equalText(std::string_view a, std::string_view b) const {
    return caseSensitive_ ? a == b : SameText(a, b);
}

// limit is the last index allowed. For an empty list Count() - 1 is -1, so even index 0 raises.
void TStrings::checkIndex(int index, int limit) const {
    if (index < 0 || index > limit) throw EStringListError(Format(kListIndexError, index));
}

}  // namespace tarvex
