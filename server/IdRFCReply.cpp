/*
 * Keeps a numeric code, a text form of it and text lines together as one protocol reply, and turns
 * that into wire text or back from received lines. FormatReply and ParseReplyLines are the two
 * directions; WriteReply sends only what HasContent accepts. A TIdRFCReplies table supplies
 * default lines by code through FillReplyText, which leaves a reply that already has lines alone.
 */
#include "server/IdRFCReply.h"

#include <string>

#include "connection/IdTCPConnection.h"
#include "text/RunTime.h"

namespace tarvex {

TIdRFCReply::TIdRFCReply(TIdRFCReplies* collection) : collection_(collection) {
    ResetReply();
}

void TIdRFCReply::SetNumericCode(std::int32_t value) {
    numericCode_ = value;
    if (value > 0) {
        textCode_ = std::to_string(value);
    }
}

void TIdRFCReply::SetTextCode(std::string_view value) {
    textCode_ = std::string(value);
    if (!value.empty()) {
        numericCode_ = StrToIntDef(value, 0);
    }
}

void TIdRFCReply::AssignTo(TIdRFCReply& target) const {
    if (&target == this) {
        return;
    }
    target.ResetReply();
    target.numericCode_ = numericCode_;
    target.text_.Assign(text_);
    target.textCode_ = textCode_;
}

void TIdRFCReply::ResetReply() {
    numericCode_ = 0;
    text_.Clear();
    textCode_.clear();
}

bool TIdRFCReply::HasContent() const {
    return numericCode_ > 0 || text_.Count() > 0;
}

// Codes 250 with lines "a" and "b" give "250-a" and "250 b", each ended by CR LF: the hyphen
// announces more lines, the blank marks the last. Without a positive code the lines go out bare.
std::string TIdRFCReply::FormatReply() const {
    std::string wire;
    const int count = text_.Count();
    if (numericCode_ > 0) {
        const std::string code = std::to_string(numericCode_);
        if (count == 0) {
            return code + "\r\n";
        }
        for (int i = 0; i < count; ++i) {
            wire += code;
            wire += (i + 1 < count) ? '-' : ' ';
            wire += text_[i];
            wire += "\r\n";
        }
        return wire;
    }
    for (int i = 0; i < count; ++i) {
        wire += text_[i];
        wire += "\r\n";
    }
    return wire;
}

void TIdRFCReply::SetCodeAndText(std::int32_t code, std::string_view text) {
    numericCode_ = code;
    text_.SetText(text);
}

// The first four characters of the first line hold the code: "250-Hello" yields "250-", which
// loses its hyphen, and "250 OK" is trimmed to "250". Text starts at the fifth character of each
// line, so a line of four characters or fewer becomes an empty one.
void TIdRFCReply::ParseReplyLines(const TStrings& lines) {
    ResetReply();
    if (lines.Count() == 0) {
        return;
    }
    std::string code = Trim(std::string_view(lines[0]).substr(0, 4));
    if (code.size() == 4 && code[3] == '-') {
        code.pop_back();
    }
    SetTextCode(code);
    for (const std::string& line : lines) {
        text_.Add(line.size() > 4 ? line.substr(4) : std::string());
    }
}

TIdRFCReply& TIdRFCReplies::Add() {
    items_.push_back(std::make_unique<TIdRFCReply>(this));
    return *items_.back();
}

TIdRFCReply* TIdRFCReplies::FindByCode(std::int32_t code) {
    for (const auto& item : items_) {
        if (item->NumericCode() == code) {
            return item.get();
        }
    }
    return nullptr;
}

void TIdRFCReplies::FillReplyText(TIdRFCReply& reply) {
    if (reply.Text().Count() > 0) {
        return;
    }
    if (const TIdRFCReply* found = FindByCode(reply.NumericCode())) {
        reply.Text().Assign(found->Text());
    }
}

void WriteReply(TIdTCPConnection& connection, const TIdRFCReply& reply) {
    if (reply.HasContent()) {
        connection.WriteText(reply.FormatReply());
    }
}

}  // namespace tarvex
