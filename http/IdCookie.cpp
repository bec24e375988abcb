/*
 * Turns cookie text into cookie objects and back, and keeps the collections that own them. Parsing
 * splits the text into attributes, takes the first as the name and value, upper-cases the names of
 * the rest and hands them to the virtual LoadAttributes, where each class picks out what it keeps.
 * Formatting runs the other way, each derived class adding to the text of its base. Expires text
 * and lifetime in seconds describe the same moment, so several methods derive one from the other,
 * and the order of those steps matters.
 */
#include "http/IdCookie.h"

#include <algorithm>
#include <cmath>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// Adds "; name=value" (no "; " at the very start); an empty value adds nothing.
void appendAttribute(std::string& text, std::string_view name, std::string_view value) {
    if (value.empty()) {
        return;
    }
    if (!text.empty()) {
        text += "; ";
    }
    text.append(name);
    text += '=';
    text.append(value);
}

}  // namespace


// --- TIdNetscapeCookie --------------------------------------------------------------

void TIdNetscapeCookie::Assign(TIdCookieRFC2109& source) {
    // SkipExpires is copied last because parsing a text without an expires date can reset it to
    // false.
    ParseCookieText(source.FormatCookie());
    SetSkipExpires(source.SkipExpires());
}

std::string TIdNetscapeCookie::FormatCookie() {
    std::string text;
    appendAttribute(text, pairName_, pairValue_);
    appendAttribute(text, "path", cookiePath_);
    if (!skipExpires_) {
        appendAttribute(text, "expires", expiresText_);
    }
    appendAttribute(text, "domain", cookieDomain_);
    if (isSecure_) {
        if (!text.empty()) {
            text += "; ";
        }
        text += "secure";
    }
    return text;
}

void TIdNetscapeCookie::SetExpiresText(const std::string& text) {
    expiresText_ = text;
}

std::string TIdNetscapeCookie::ServerCookieText() {
    return FormatCookie();
}

std::string TIdNetscapeCookie::ClientCookieText() {
    return pairName_ + "=" + pairValue_;
}

// Expects attribute names already upper-cased, as ParseCookieText leaves them. SetExpiresText is
// virtual, so in a derived class this call also works out a lifetime.
void TIdNetscapeCookie::LoadAttributes(const TStringList& attributes) {
    std::string path = attributes.Values("PATH");
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
    }
    // Tested for empty again: a path of one lone quote is already used up by the step above.
    if (!path.empty() && path.back() == '"') {
        path.pop_back();
    }
    cookiePath_ = std::move(path);
    SetExpiresText(attributes.Values("EXPIRES"));
    cookieDomain_ = attributes.Values("DOMAIN");
    isSecure_ = attributes.IndexOf("SECURE") >= 0;
}

// An IP address must equal the cookie's domain exactly. A host that passes IsHostNameText is
// compared whole if the cookie's domain passes too, otherwise by its DomainPart. Any other host is
// compared by its DomainPart, without regard to case.
bool TIdNetscapeCookie::MatchesHost(std::string_view host) const {
    const std::string hostText(host);
    if (IsValidIPText(hostText)) {
        return cookieDomain_ == hostText;
    }
    if (IsHostNameText(hostText)) {
        if (IsHostNameText(cookieDomain_)) {
            return cookieDomain_ == hostText;
        }
        return cookieDomain_ == DomainPart(hostText);
    }
    return SameText(cookieDomain_, DomainPart(hostText));
}

void TIdNetscapeCookie::ParseCookieText(const std::string& text) {
    // Compares with the last parsed text, not with the current fields: values changed by setters
    // since then are not restored by parsing the same text again.
    if (text == sourceText_) {
        return;
    }
    sourceText_ = text;

    TStringList attributes;
    if (text.find(';') == std::string::npos) {
        attributes.SetText(text);
    } else {
        std::string rest = text;
        // CutToken takes each piece off the front of rest, so the loop ends when no ";" is left.
        // "a=1; path=/; secure" gives "a=1" and "path=/" here, and "secure" as the last piece
        // below.
        while (rest.find(';') != std::string::npos) {
            attributes.Add(Trim(CutToken(rest, ";")));
        }
        std::string last = Trim(rest);
        if (!last.empty()) {
            attributes.Add(std::move(last));
        }
    }

    pairName_.clear();
    pairValue_.clear();
    if (attributes.Count() > 0) {
        const std::string first = attributes[0];
        const std::size_t eq = first.find('=');
        // A first piece without "=" leaves the name empty.
        pairName_ = eq == std::string::npos ? std::string() : first.substr(0, eq);
        pairValue_ = attributes.Values(pairName_);
        // The pair is removed so that a cookie which happens to be called "path" or "domain" is
        // not read as an attribute.
        attributes.Delete(0);
    }
    // Only names and bare words change case: "path=/Docs" becomes "PATH=/Docs" and "secure"
    // becomes "SECURE", the forms LoadAttributes looks up.
    for (int i = 0; i < attributes.Count(); ++i) {
        const std::string entry = attributes[i];
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            attributes.Put(i, UpperCase(entry));
        } else {
            const std::string name = entry.substr(0, eq);
            attributes.Put(i, UpperCase(name) + "=" + attributes.Values(name));
        }
    }
    LoadAttributes(attributes);
}

// --- TIdCookieRFC2109 -----------------------------------------------------------------

std::string TIdCookieRFC2109::FormatCookie() {
    std::string text = TIdNetscapeCookie::FormatCookie();
    // Max-age is written only when there is no expires text, even if SkipExpires kept that text
    // out of the result.
    if (lifetimeSeconds_ >= 0 && ExpiresText().empty()) {
        appendAttribute(text, "max-age", std::to_string(lifetimeSeconds_));
    }
    appendAttribute(text, "comment", cookieComment_);
    appendAttribute(text, "version", cookieVersion_);
    return text;
}

void TIdCookieRFC2109::SetExpiresText(const std::string& text) {
    if (!text.empty()) {
        // An unreadable date reads as day 0; the lifetime then stays as it was.
        const TDateTime expires = ParseHttpDate(text);
        if (expires != 0) {
            // Dates count in days, so one half a day ahead gives 43200 seconds. A past date gives
            // a negative lifetime, which the formatting code treats as none.
            lifetimeSeconds_ = static_cast<std::int64_t>(std::trunc((expires - Now()) * kSecondsPerDay));
        }
    }
    StoreExpiresText(text);
}

std::string TIdCookieRFC2109::ClientCookieText() {
    return TIdNetscapeCookie::ClientCookieText();
}

void TIdCookieRFC2109::LoadAttributes(const TStringList& attributes) {
    TIdNetscapeCookie::LoadAttributes(attributes);
    // Replaces any lifetime the base call has just derived from an expires date. A missing or
    // unreadable max-age becomes -1, meaning none.
    lifetimeSeconds_ = TryStrToInt64(attributes.Values("MAX-AGE")).value_or(-1);
    cookieVersion_ = attributes.Values("VERSION");
    cookieComment_ = attributes.Values("COMMENT");
    if (ExpiresText().empty()) {
        SetSkipExpires(false);
        if (lifetimeSeconds_ >= 0) {
            // Gives a cookie with only a max-age a matching date. SetExpiresText then recomputes
            // the lifetime from that date, so it can end up slightly below the max-age received.
            SetExpiresText(FormatHttpDate(Now() + static_cast<double>(lifetimeSeconds_) / kSecondsPerDay, false));
        }
    }
}

// --- TIdServerCookie --------------------------------------------------------------------

std::string TIdServerCookie::FormatCookie() {
    // The date is worked out anew at each call, so the lifetime counts from when the cookie is
    // formatted. Without a lifetime, the expires text stays as it was set.
    if (LifetimeSeconds() >= 0) {
        const TDateTime expiry =
            Now() + LocalTimeZoneBias() + static_cast<double>(LifetimeSeconds()) / kSecondsPerDay;
        const DateParts parts = DecodeDateTime(expiry);
        // A lifetime past the year 9999 has no day or month name to index.
        if (parts.year == 0) {
            throw EConvertError(kInvalidDate);
        }
        // StoreExpiresText leaves the lifetime alone, where SetExpiresText would recompute it. The
        // stored text also keeps the base class from adding max-age. Day and month numbers start
        // at 1, the name tables at 0.
        StoreExpiresText(Format("%s, %d-%s-%d %.2d:%.2d:%.2d GMT", DayNames[static_cast<std::size_t>(parts.dayOfWeek - 1)],
                                parts.day, MonthNames[static_cast<std::size_t>(parts.month - 1)], parts.year,
                                parts.hour, parts.minute, parts.second));
    }
    return TIdCookieRFC2109::FormatCookie();
}

// --- Collections ----------------------------------------------------------------------------

void TIdCookieList::Remove(const TIdCookieRFC2109* cookie) {
    // Compares addresses only and never reads through the pointer.
    std::erase_if(entries_, [cookie](const Entry& entry) { return entry.cookie == cookie; });
}

// Each cookie has its own allocation, so the returned reference survives later additions and ends
// only when the cookie is deleted or cleared.
TIdCookieRFC2109& TIdCookies::NewCookie() {
    items_.push_back(std::make_unique<TIdCookieRFC2109>());
    return *items_.back();
}

TIdCookieRFC2109& TIdCookies::AddCookie(const std::string& text) {
    TIdCookieRFC2109& cookie = NewCookie();
    cookie.ParseCookieText(text);
    return cookie;
}

TIdServerCookie& TIdCookies::AddServerCookie() {
    auto cookie = std::make_unique<TIdServerCookie>();
    TIdServerCookie& result = *cookie;
    items_.push_back(std::move(cookie));
    return result;
}

// A negative start counts as 0. Passing the last result plus one finds the next cookie of the same
// name.
int TIdCookies::IndexOfCookie(int start, std::string_view name) const {
    for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < items_.size(); ++i) {
        if (SameText(items_[i]->PairName(), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The index entry goes before the cookie is destroyed, so the index is not left with a dangling
// pointer. The lock is not recursive: a caller must not already hold it. An index out of range
// raises before anything is changed.
void TIdCookies::Delete(std::size_t index) {
    {
        const auto lock = LockCookieListForWriting();
        domainIndex_.Remove(items_.at(index).get());
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TIdCookies::Clear() {
    {
        const auto lock = LockCookieListForWriting();
        domainIndex_.Clear();
    }
    items_.clear();
}

void ParseRequestCookies(const TStrings& cookieValues, TIdCookies& cookies, std::size_t maxCount) {
    // One walk over each value, never copying what is left of it: a line of many
    // pieces costs its length. Empty pieces make no cookie; past maxCount the rest
    // is dropped.
    for (const std::string& value : cookieValues) {
        std::string_view rest = value;
        for (;;) {
            // Counts the cookies already in the collection too, so the limit covers all values
            // together.
            if (cookies.Count() >= maxCount) {
                return;
            }
            const std::size_t semicolon = rest.find(';');
            std::string_view piece = rest.substr(0, semicolon);
            // Only the last piece loses its trailing blanks: "a=1 ; b=2 " gives "a=1 " and "b=2".
            if (semicolon == std::string_view::npos) {
                piece = TrimView(piece);
            }
            if (!piece.empty()) {
                cookies.AddCookie(std::string(piece));
            }
            if (semicolon == std::string_view::npos) {
                break;
            }
            rest = TrimLeftView(rest.substr(semicolon + 1));
        }
    }
}

}  // namespace tarvex
