// The allocator trimmer: a trim at each wane and one more a moment after the last, on a
// helper thread that its owner stops and joins.

#include "launcher/AllocatorTrimmer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

TEST(AllocatorTrimmer, EachWaneTrimsAndOneLateTrimFollowsTheLast) {
    for (const int wanes : {1, 3}) {
        std::atomic<int> trims{0};
        AllocatorTrimmer trimmer([&trims] { ++trims; }, 50ms);
        for (int i = 0; i < wanes; ++i) {
            trimmer.Wane();
            EXPECT_TRUE(waitUntil([&] { return trims.load() >= i + 1; })) << wanes;
        }
        EXPECT_TRUE(waitUntil([&] { return trims.load() == wanes + 1; })) << wanes;
    }
}

// Stopping drops a late trim still due and does not wait for it (an hour here).
TEST(AllocatorTrimmer, StoppingWithALateTrimDueEndsAtOnce) {
    std::atomic<int> trims{0};
    {
        AllocatorTrimmer trimmer([&trims] { ++trims; }, 1h);
        trimmer.Wane();
        EXPECT_TRUE(waitUntil([&] { return trims.load() == 1; }));
    }
    EXPECT_EQ(trims.load(), 1);
}

}  // namespace
}  // namespace tarvex
