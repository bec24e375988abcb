/*
 * Checks which Host values the server answers to, and how the authority is taken from a request
 * line that holds a full URL. The two tables match two steps: TargetAuthority finds the host text,
 * and IsServedHost judges such text, with or without a port.
 */
#include "book/HostNames.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(HostNames, OnlyThisComputersOwnNamesAndAddressesAreServed) {
    const struct {
        const char* host;
        bool served;
    } cases[] = {
        {"", true},  // no Host header: a tool, never a browser
        {"localhost", true},
        {"localhost:8093", true},
        {"LocalHost:8093", true},
        {"localhost.", true},
        {"book.localhost", true},
        {"book.localhost:8093", true},
        {"a.b.localhost:1", true},
        {"127.0.0.1", true},
        {"127.0.0.1:8093", true},
        {"10.0.0.7:8093", true},  // literals cannot be rebound
        {"[::1]", true},
        {"[::1]:8093", true},
        {"[::ffff:127.0.0.1]:8093", true},
        // Rebound names, with and without a port.
        {"evil.example", false},
        {"evil.example:8093", false},
        {"127.0.0.1.evil.example", false},
        {"localhost.evil.example:8093", false},
        {"evillocalhost", false},
        {".localhost", false},
        {"example.com:80", false},
        // Not literals: a name that looks numeric, or a malformed one.
        {"127.0.0.1.", false},
        {"127.1", false},
        {"256.0.0.1", false},
        {"1.2.3.4.5", false},
        {"localhost:80a", false},
        {"[::1", false},
        {"[evil.example]", false},
        {"[::1]x", false},
        {"localhost:8093:1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsServedHost(c.host), c.served) << c.host;
    }
}

TEST(HostNames, AnAbsoluteFormTargetNamesItsAuthority) {
    const struct {
        const char* requestLine;
        std::optional<std::string_view> authority;
    } cases[] = {
        {"GET /index.html HTTP/1.1", std::nullopt},
        {"OPTIONS * HTTP/1.1", std::nullopt},
        {"GET http://127.0.0.1:8093/index.html HTTP/1.1", "127.0.0.1:8093"},
        {"GET http://evil.example HTTP/1.1", "evil.example"},
        {"GET http://user:pw@localhost/?q HTTP/1.1", "localhost"},
        {"GET HTTP://evil.example?x HTTP/1.1", "evil.example"},
        {"GET http:///x HTTP/1.1", ""},
        {"GET", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetAuthority(c.requestLine), c.authority) << c.requestLine;
    }
}

}  // namespace
}  // namespace tarvex
