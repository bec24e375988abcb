/*
 * Checks cookies from text to fields and back: request headers become a collection that is counted
 * and searched by name, one cookie text becomes fields that format again in a fixed order, and
 * deleting a cookie also clears its entry in the domain index. Expected texts are written out in
 * full, except for expiry times, which are checked against clock readings or a tolerance. Each
 * test builds its own cookies and shares nothing with the others.
 */
#include "http/IdCookie.h"

#include <gtest/gtest.h>

#include <cmath>

#include "errors/IdException.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"
#include "text/StringList.h"

namespace tarvex {
namespace {

TStringList valuesOf(std::initializer_list<const char*> lines) {
    TStringList list;
    for (const char* line : lines) {
        list.Add(line);
    }
    return list;
}

TEST(ParseRequestCookiesTest, SplitsPairsKeepingNamesAndValuesAsSent) {
    TIdServerCookies cookies;
    // Only the first "=" splits a pair, so beta keeps "two=2". Blanks before a name are dropped, a
    // blank after a value stays ("x "), and the empty piece in ";;" adds nothing, which puts eps
    // at index 5.
    ParseRequestCookies(valuesOf({"Alpha=1; beta=two=2;  Gamma=x ;zeta=9", "delta=4;;eps=5"}), cookies);
    struct Row {
        const char* name;
        const char* value;
    };
    const Row expected[] = {{"Alpha", "1"}, {"beta", "two=2"}, {"Gamma", "x "}, {"zeta", "9"}, {"delta", "4"}, {"eps", "5"}};
    ASSERT_EQ(cookies.Count(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(cookies.CookieAt(i).PairName(), expected[i].name) << "cookie " << i;
        EXPECT_EQ(cookies.CookieAt(i).PairValue(), expected[i].value) << "cookie " << i;
    }
    EXPECT_EQ(cookies.IndexOfCookie(0, "GAMMA"), 2);
    // The first argument is where the search starts: Gamma sits at 2, so a search from 3 misses
    // it, and a start past the end gives -1.
    EXPECT_EQ(cookies.IndexOfCookie(3, "gamma"), -1);
    EXPECT_EQ(cookies.IndexOfCookie(3, "EPS"), 5);
    EXPECT_EQ(cookies.IndexOfCookie(99, "alpha"), -1);
}

TEST(ParseRequestCookiesTest, EmptyPiecesMakeNoCookieAndTheCapDropsTheRest) {
    TIdServerCookies cookies;
    ParseRequestCookies(valuesOf({";;; ; \t;", "", "a=1;;b=2; ;", ";c=3"}), cookies);
    ASSERT_EQ(cookies.Count(), 3u);
    EXPECT_EQ(cookies.CookieAt(2).PairName(), "c");

    TIdServerCookies capped;
    // The cap counts cookies over all headers together: a and b fill it, so c and the whole second
    // header are dropped.
    ParseRequestCookies(valuesOf({"a=1;b=2;c=3", "d=4"}), capped, 2);
    ASSERT_EQ(capped.Count(), 2u);
    EXPECT_EQ(capped.CookieAt(1).PairName(), "b");
}

TEST(CookieTextTest, ParsesAttributesAndFormatsThemBack) {
    TIdCookieRFC2109 cookie;
    cookie.ParseCookieText("sid=abc; Path=\"/docs\"; domain=.example.com; Secure; Max-Age=60; Version=1; comment=hi");
    EXPECT_EQ(cookie.PairName(), "sid");
    EXPECT_EQ(cookie.PairValue(), "abc");
    EXPECT_EQ(cookie.CookiePath(), "/docs");
    EXPECT_EQ(cookie.CookieDomain(), ".example.com");
    EXPECT_TRUE(cookie.IsSecure());
    EXPECT_EQ(cookie.CookieVersion(), "1");
    EXPECT_EQ(cookie.CookieComment(), "hi");
    // A max-age without expires gives an expires text one minute ahead.
    EXPECT_FALSE(cookie.ExpiresText().empty());
    EXPECT_FALSE(cookie.SkipExpires());
    EXPECT_NEAR(static_cast<double>(cookie.LifetimeSeconds()), 60.0, 2.0);
    // The order comes from FormatCookie, not from the input: version was parsed before comment but
    // is written after it, and max-age comes back as expires.
    EXPECT_EQ(cookie.FormatCookie(), "sid=abc; path=/docs; expires=" + cookie.ExpiresText() +
                                         "; domain=.example.com; secure; comment=hi; version=1");
}

TEST(CookieTextTest, SameTextTwiceChangesNothing) {
    TIdCookieRFC2109 cookie;
    cookie.ParseCookieText("a=1; path=/x");
    // Marks the field: a second parse that did any work would put /x back.
    cookie.SetCookiePath("/changed");
    cookie.ParseCookieText("a=1; path=/x");
    EXPECT_EQ(cookie.CookiePath(), "/changed");
    EXPECT_EQ(cookie.SourceText(), "a=1; path=/x");
}

TEST(CookieTextTest, FormatRules) {
    TIdServerCookie plain;
    plain.SetPairName("name");
    plain.SetPairValue("value");
    plain.SetCookiePath("/");
    EXPECT_EQ(plain.ServerCookieText(), "name=value; path=/");

    TIdServerCookie noValue;
    noValue.SetPairName("name");
    noValue.SetCookiePath("/");
    // An empty value leaves out the whole pair, name included.
    EXPECT_EQ(noValue.FormatCookie(), "path=/");

    TIdCookieRFC2109 withLifetime;
    withLifetime.SetPairName("n");
    withLifetime.SetPairValue("v");
    withLifetime.SetLifetimeSeconds(30);
    EXPECT_EQ(withLifetime.FormatCookie(), "n=v; max-age=30");
    EXPECT_EQ(withLifetime.ClientCookieText(), "n=v");
}

TEST(CookieTextTest, ServerCookieExpiresOneHourAheadInUtc) {
    TIdServerCookie cookie;
    cookie.SetPairName("id");
    cookie.SetPairValue("7");
    cookie.SetLifetimeSeconds(3600);
    // TDateTime counts days, so 3600 / 86400 is one hour, and the bias turns local time into UTC.
    const TDateTime before = Now() + LocalTimeZoneBias() + 3600.0 / 86400.0;
    const std::string text = cookie.FormatCookie();
    const TDateTime after = Now() + LocalTimeZoneBias() + 3600.0 / 86400.0;

    ASSERT_EQ(text.rfind("id=7; expires=", 0), 0u) << text;
    EXPECT_EQ(text.find("max-age"), std::string::npos) << text;
    std::string expires = cookie.ExpiresText();
    ASSERT_GE(expires.size(), 4u);
    EXPECT_EQ(expires.substr(expires.size() - 4), " GMT");
    // "Www, d-Mmm-yyyy hh:mm:ss GMT": check it against the clock read around the call.
    std::string rest = expires;
    // Each CutToken shortens rest, so the cuts must stay separate statements in the order of the
    // text.
    const std::string dayName = CutToken(rest, ", ");
    const int day = StrToInt(CutToken(rest, "-"));
    const std::string month = CutToken(rest, "-");
    const int year = StrToInt(CutToken(rest, " "));
    const std::string time = CutToken(rest, " ");
    ASSERT_EQ(time.size(), 8u) << expires;
    const TDateTime parsed = EncodeDate(year, MonthIndex(month), day) +
                             EncodeTime(StrToInt(time.substr(0, 2)), StrToInt(time.substr(3, 2)),
                                        StrToInt(time.substr(6, 2)), 0);
    EXPECT_EQ(DayIndex(dayName), DecodeDateTime(parsed).dayOfWeek) << expires;
    // The text holds whole seconds, so the lower bound is rounded down to one; 1e-9 days, under a
    // tenth of a millisecond, absorbs rounding in the arithmetic.
    EXPECT_GE(parsed, std::floor(before * 86400.0) / 86400.0 - 1e-9) << expires;
    EXPECT_LE(parsed, after + 1e-9) << expires;
}

TEST(CookieTextTest, ServerCookieWithALifetimePastTheCalendarRaises) {
    TIdServerCookie cookie;
    cookie.SetPairName("id");
    cookie.SetPairValue("7");
    cookie.SetLifetimeSeconds(std::int64_t{1} << 40);  // some 35000 years
    // The setter accepts the value; the error comes when formatting has to turn it into a date.
    EXPECT_THROW((void)cookie.FormatCookie(), EConvertError);
}

TEST(CookieCollectionTest, DeleteAlsoLeavesTheDomainIndex) {
    TIdCookies cookies;
    TIdCookieRFC2109& first = cookies.AddCookie("a=1; domain=.example.com");
    cookies.AddCookie("b=2");
    {
        const auto lock = cookies.LockCookieListForWriting();
        // The index holds a bare pointer to the cookie, which is why Delete has to take the entry
        // out as well.
        cookies.DomainIndex().Add(first.CookieDomain(), &first);
    }
    EXPECT_TRUE(first.MatchesHost("www.example.com"));
    EXPECT_FALSE(first.MatchesHost("www.example.org"));
    cookies.Delete(0);
    EXPECT_EQ(cookies.Count(), 1u);
    EXPECT_EQ(cookies.CookieAt(0).PairName(), "b");
    const auto lock = cookies.LockCookieListForReading();
    EXPECT_TRUE(cookies.DomainIndex().Entries().empty());
}

}  // namespace
}  // namespace tarvex
