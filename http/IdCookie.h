#pragma once
// Cookies in both directions: request Cookie values parsed into cookie objects, and
// the Set-Cookie text each response cookie produces.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/StringList.h"

namespace tarvex {

class TIdCookieRFC2109;


class TIdNetscapeCookie {
public:
    TIdNetscapeCookie() = default;
    TIdNetscapeCookie(const TIdNetscapeCookie&) = delete;
    TIdNetscapeCookie& operator=(const TIdNetscapeCookie&) = delete;
    virtual ~TIdNetscapeCookie() = default;

    // Copies a cookie by parsing the text it formats to, then its SkipExpires.
    virtual void Assign(TIdCookieRFC2109& source);
    [[nodiscard]] virtual std::string FormatCookie();
    virtual void SetExpiresText(const std::string& text);
    // The text after "Set-Cookie: ".
    [[nodiscard]] virtual std::string ServerCookieText();
    // Name "=" value, as a client sends it back.
    [[nodiscard]] virtual std::string ClientCookieText();
    virtual void LoadAttributes(const TStringList& attributes);
    // Whether the cookie belongs to a host (client side).
    [[nodiscard]] virtual bool MatchesHost(std::string_view host) const;

    // Sets name, value and attributes from a cookie text; the same text twice does nothing.
    void ParseCookieText(const std::string& text);

    [[nodiscard]] const std::string& SourceText() const { return sourceText_; }
    [[nodiscard]] const std::string& CookieDomain() const { return cookieDomain_; }
    void SetCookieDomain(std::string value) { cookieDomain_ = std::move(value); }
    [[nodiscard]] const std::string& ExpiresText() const { return expiresText_; }
    [[nodiscard]] const std::string& PairName() const { return pairName_; }
    void SetPairName(std::string value) { pairName_ = std::move(value); }
    [[nodiscard]] const std::string& CookiePath() const { return cookiePath_; }
    void SetCookiePath(std::string value) { cookiePath_ = std::move(value); }
    [[nodiscard]] bool IsSecure() const { return isSecure_; }
    void SetIsSecure(bool value) { isSecure_ = value; }
    [[nodiscard]] const std::string& PairValue() const { return pairValue_; }
    void SetPairValue(std::string value) { pairValue_ = std::move(value); }
    [[nodiscard]] bool SkipExpires() const { return skipExpires_; }
    void SetSkipExpires(bool value) { skipExpires_ = value; }

protected:
    // Stores the expires text without any other effect.
    void StoreExpiresText(std::string text) { expiresText_ = std::move(text); }

private:
    std::string sourceText_;
    std::string cookieDomain_;
    std::string expiresText_;
    std::string pairName_;
    std::string cookiePath_;
    bool isSecure_ = false;
    std::string pairValue_;
    bool skipExpires_ = false;
};

class TIdCookieRFC2109 : public TIdNetscapeCookie {
public:
    TIdCookieRFC2109() { SetSkipExpires(true); }

    [[nodiscard]] std::string FormatCookie() override;
    // Also sets LifetimeSeconds from now to the date, when the date can be read.
    void SetExpiresText(const std::string& text) override;
    [[nodiscard]] std::string ClientCookieText() override;
    void LoadAttributes(const TStringList& attributes) override;

    [[nodiscard]] std::int64_t LifetimeSeconds() const { return lifetimeSeconds_; }
    void SetLifetimeSeconds(std::int64_t value) { lifetimeSeconds_ = value; }
    [[nodiscard]] const std::string& CookieVersion() const { return cookieVersion_; }
    void SetCookieVersion(std::string value) { cookieVersion_ = std::move(value); }
    [[nodiscard]] const std::string& CookieComment() const { return cookieComment_; }
    void SetCookieComment(std::string value) { cookieComment_ = std::move(value); }

private:
    std::int64_t lifetimeSeconds_ = -1;
    std::string cookieVersion_;
    std::string cookieComment_;
};

class TIdServerCookie final : public TIdCookieRFC2109 {
public:
    TIdServerCookie() { SetSkipExpires(false); }

    // With a lifetime, the expiry in UTC as "Sun, 6-Nov-1994 08:49:37 GMT" and no max-age.
    [[nodiscard]] std::string FormatCookie() override;
};

// Client-side index of stored cookies by domain (cookies not owned).
class TIdCookieList {
public:
    struct Entry {
        std::string domain;
        TIdCookieRFC2109* cookie = nullptr;
    };
    void Add(std::string domain, TIdCookieRFC2109* cookie) { entries_.push_back({std::move(domain), cookie}); }
    // Drops every entry of that cookie.
    void Remove(const TIdCookieRFC2109* cookie);
    [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// The owned cookies of one message.
class TIdCookies {
public:
    TIdCookies() = default;
    TIdCookies(const TIdCookies&) = delete;
    TIdCookies& operator=(const TIdCookies&) = delete;
    virtual ~TIdCookies() = default;

    [[nodiscard]] std::size_t Count() const { return items_.size(); }
    [[nodiscard]] TIdCookieRFC2109& CookieAt(std::size_t index) const { return *items_.at(index); }
    TIdCookieRFC2109& NewCookie();
    TIdCookieRFC2109& AddCookie(const std::string& text);
    TIdServerCookie& AddServerCookie();
    // The first cookie at or after start whose name equals name without regard to case; -1 when none.
    [[nodiscard]] int IndexOfCookie(int start, std::string_view name) const;
    // Removes a cookie, also from DomainIndex.
    void Delete(std::size_t index);
    void Clear();

    // Client side: the index by domain, shared among readers, and its lock.
    [[nodiscard]] std::shared_lock<std::shared_mutex> LockCookieListForReading() const {
        return std::shared_lock<std::shared_mutex>(cookieLock_);
    }
    [[nodiscard]] std::unique_lock<std::shared_mutex> LockCookieListForWriting() {
        return std::unique_lock<std::shared_mutex>(cookieLock_);
    }
    // Guarded by CookieLock.
    [[nodiscard]] TIdCookieList& DomainIndex() { return domainIndex_; }

private:
    std::vector<std::unique_ptr<TIdCookieRFC2109>> items_;
    TIdCookieList domainIndex_;            // guarded by cookieLock_
    mutable std::shared_mutex cookieLock_;
};

class TIdServerCookies final : public TIdCookies {};

// Splits the values of a request's Cookie lines into cookies: one per "name=value"
// pair between ";", blanks after a ";" dropped, values kept as sent, empty pieces
// skipped. Stops once cookies holds maxCount.
void ParseRequestCookies(const TStrings& cookieValues, TIdCookies& cookies,
                         std::size_t maxCount = std::numeric_limits<std::size_t>::max());

}  // namespace tarvex
