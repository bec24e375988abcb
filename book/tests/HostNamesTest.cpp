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

}  // namespace
}  // namespace tarvex
