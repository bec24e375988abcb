#pragma once
// Numbered protocol replies: a code and text lines with their wire form, and a
// table of default texts by code.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/StringList.h"

namespace tarvex {

class TIdTCPConnection;
class TIdRFCReplies;

class TIdRFCReply {
public:
    // Stands alone, or is an item of the collection that creates it.
    explicit TIdRFCReply(TIdRFCReplies* collection = nullptr);
    virtual ~TIdRFCReply() = default;
    TIdRFCReply(const TIdRFCReply&) = delete;
    TIdRFCReply& operator=(const TIdRFCReply&) = delete;

    [[nodiscard]] std::int32_t NumericCode() const { return numericCode_; }
    // A code above 0 also becomes TextCode; 0 or below leaves TextCode alone.
    void SetNumericCode(std::int32_t value);
    [[nodiscard]] const TStringList& Text() const { return text_; }
    [[nodiscard]] TStringList& Text() { return text_; }
    void SetText(const TStrings& lines) { text_.Assign(lines); }
    [[nodiscard]] const std::string& TextCode() const { return textCode_; }
    // A text that is not empty also becomes NumericCode (0 when not a number).
    void SetTextCode(std::string_view value);

    [[nodiscard]] TIdRFCReplies* Collection() const { return collection_; }

    // Copies code, lines and TextCode into target (after resetting it).
    void AssignTo(TIdRFCReply& target) const;
    void Assign(const TIdRFCReply& source) { source.AssignTo(*this); }

    void ResetReply();
    [[nodiscard]] bool HasContent() const;
    [[nodiscard]] std::string FormatReply() const;
    // The code (TextCode unchanged) and the text split at its line breaks.
    void SetCodeAndText(std::int32_t code, std::string_view text);
    // Client side: a reply from its received lines.
    void ParseReplyLines(const TStrings& lines);

private:
    TIdRFCReplies* collection_;
    std::int32_t numericCode_ = 0;
    TStringList text_;
    std::string textCode_;
};

// Default reply texts by code; owns its items.
class TIdRFCReplies {
public:
    TIdRFCReplies() = default;
    virtual ~TIdRFCReplies() = default;
    TIdRFCReplies(const TIdRFCReplies&) = delete;
    TIdRFCReplies& operator=(const TIdRFCReplies&) = delete;

    TIdRFCReply& Add();
    [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
    [[nodiscard]] TIdRFCReply& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }

    // The first item with that code, or nullptr.
    [[nodiscard]] virtual TIdRFCReply* FindByCode(std::int32_t code);
    // Gives a reply without text lines the lines of the item with its code.
    void FillReplyText(TIdRFCReply& reply);

private:
    std::vector<std::unique_ptr<TIdRFCReply>> items_;
};

// Sends the reply's wire text when it has content; otherwise sends nothing.
void WriteReply(TIdTCPConnection& connection, const TIdRFCReply& reply);

}  // namespace tarvex
