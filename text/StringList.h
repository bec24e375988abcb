#pragma once
// An ordered list of text lines (repeats allowed) with name=value access, the
// base of the header list and of the parameter and cookie lists.

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class TStrings {
public:
    TStrings() = default;
    TStrings(const TStrings&) = default;
    TStrings& operator=(const TStrings&) = default;
    TStrings(TStrings&&) noexcept = default;
    TStrings& operator=(TStrings&&) noexcept = default;
    virtual ~TStrings() = default;

    [[nodiscard]] int Count() const { return static_cast<int>(lines_.size()); }
    // Indexes outside 0 .. Count()-1 raise EStringListError.
    [[nodiscard]] const std::string& operator[](int index) const;
    [[nodiscard]] std::string& operator[](int index);
    [[nodiscard]] const std::string& Strings(int index) const { return (*this)[index]; }
    void Put(int index, std::string line);

    int Add(std::string line);  // returns the new line's index
    void AddStrings(const TStrings& other);
    void Insert(int index, std::string line);  // index may equal Count()
    void Delete(int index);
    void Clear() { lines_.clear(); }
    void Assign(const TStrings& other) { lines_ = other.lines_; }

    // First line equal to the text (see CaseSensitive), or -1.
    [[nodiscard]] int IndexOf(std::string_view line) const;

    // Every line followed by CR LF.
    [[nodiscard]] std::string Text() const;
    // Replaces the lines by those of the text; CR LF, LF or CR ends a line, and a
    // break at the very end adds no empty line.
    void SetText(std::string_view text);

    // name=value lines (NameValueSeparator, "=" by default).
    [[nodiscard]] std::string Names(int index) const;           // "" for a line without separator
    [[nodiscard]] std::string ValueFromIndex(int index) const;  // "" for a line without separator
    [[nodiscard]] std::string Values(std::string_view name) const;
    // Sets the first line of that name, adds one, or deletes it for an empty value.
    void SetValues(std::string_view name, std::string_view value);
    [[nodiscard]] int IndexOfName(std::string_view name) const;
    [[nodiscard]] char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char separator) { nameValueSeparator_ = separator; }

    // Names and IndexOf compare without regard to ASCII case unless set.
    [[nodiscard]] bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value) { caseSensitive_ = value; }

    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }
    [[nodiscard]] auto begin() const { return lines_.begin(); }
    [[nodiscard]] auto end() const { return lines_.end(); }

private:
    [[nodiscard]] bool equalText(std::string_view a, std::string_view b) const;
    void checkIndex(int index, int limit) const;

    std::vector<std::string> lines_;
    char nameValueSeparator_ = '=';
    bool caseSensitive_ = false;
};

class TStringList : public TStrings {
public:
    using TStrings::TStrings;
};

}  // namespace tarvex
