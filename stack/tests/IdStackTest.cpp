/*
 * Checks how a socket result becomes success, a tolerated error or an exception, how the
 * fixed-size handle list behaves, and how the process-wide stack is counted. The stack doubles
 * each override one virtual call of the platform stack, so the test picks the error number, the
 * refusal or the addresses while the base class code under test runs unchanged. The lifetime tests
 * install their own factory, and every acquire must be paired with a release so that the count is
 * back at zero for the next test.
 */
#include "stack/IdStack.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "errors/IdException.h"
#include "stack/IdPlatformStack.h"

namespace tarvex {
namespace {

// A stack whose last error is chosen by the test, counting how often it is read.
class ScriptedErrorStack : public TIdPlatformStack {
public:
    std::int32_t StackLastError() override {
        // Counting the reads lets a test prove that a successful result never asks for the error
        // number.
        ++reads;
        return nextError;
    }
    std::int32_t nextError = 0;
    int reads = 0;
};

TEST(CheckSocketResult, SuccessReturnsFalseWithoutReadingTheLastError) {
    ScriptedErrorStack stack;
    EXPECT_FALSE(stack.CheckSocketResult(0));
    // A positive result is a success too, and an empty list changes nothing because the list
    // matters only after a failure.
    EXPECT_FALSE(stack.CheckSocketResult(5, {}));
    EXPECT_FALSE(stack.CheckSocketResult(SocketFd{7}));
    EXPECT_EQ(stack.reads, 0);
}

TEST(CheckSocketResult, ToleratedNumberIsRecordedOtherNumbersRaise) {
    ScriptedErrorStack stack;
    stack.nextError = 10048;
    EXPECT_TRUE(stack.CheckSocketResult(-1, {10048}));
    EXPECT_EQ(stack.LastSocketError(), 10048);
    // The same rule holds for a handle result, where SocketFailure is the failing value; the
    // number matches as the second entry of the list.
    EXPECT_TRUE(stack.CheckSocketResult(SocketFailure, {10004, 10048}));

    stack.nextError = 10049;
    try {
        // 10049 is not in the list {10048}, so the call must throw and the FAIL below is reached
        // only if it returns.
        stack.CheckSocketResult(-1, {10048});
        FAIL() << "no error raised";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10049);
        EXPECT_EQ(e.Message(), "Socket Error # 10049\r\nCannot assign requested address.");
    }
    // The number is recorded before the exception leaves, so it can still be read afterwards.
    EXPECT_EQ(stack.LastSocketError(), 10049);
    // Without a list nothing is tolerated.
    EXPECT_THROW(stack.CheckSocketResult(-1), EIdSocketError);
}

TEST(CheckSocketResult, LastSocketErrorIsKeptPerThread) {
    ScriptedErrorStack first;
    first.nextError = 10048;
    ASSERT_TRUE(first.CheckSocketResult(-1, {10048}));
    std::int32_t seenByOther = 0;
    std::thread other([&] {
        ScriptedErrorStack second;
        second.nextError = 10054;
        second.CheckSocketResult(-1, {10054});
        seenByOther = second.LastSocketError();
    });
    // Joining first makes the plain seenByOther safe to read here.
    other.join();
    EXPECT_EQ(seenByOther, 10054);
    // The other thread recorded 10054 in the meantime, yet this thread still reads its own 10048.
    EXPECT_EQ(first.LastSocketError(), 10048);
}


TEST(SocketList, FixedSetOfSixtyFourHandles) {
    TIdSocketListWindows set;
    set.AddSocket(1);
    set.AddSocket(2);
    set.AddSocket(3);
    // The last handle fills the gap instead of the rest moving down: 1, 2, 3 becomes 3, 2.
    set.RemoveSocket(1);
    EXPECT_EQ(set.SocketCount(), 2);
    EXPECT_EQ(set.SocketAt(0), 3u);
    EXPECT_EQ(set.SocketAt(1), 2u);
    // Removing a handle that is not in the set changes nothing and raises nothing.
    set.RemoveSocket(99);
    EXPECT_EQ(set.SocketCount(), 2);
    // Valid indexes run from 0 to the count less one, so with two handles both 2 and -1 raise.
    EXPECT_THROW(static_cast<void>(set.SocketAt(2)), EIdStackSetSizeExceeded);
    EXPECT_THROW(static_cast<void>(set.SocketAt(-1)), EIdStackSetSizeExceeded);
    // Adds 62 handles, 102 to 163, to the two already there, which fills the set to exactly 64.
    for (int i = 2; i < SocketSetLimit; ++i) set.AddSocket(static_cast<SocketFd>(100 + i));
    EXPECT_EQ(set.SocketCount(), 64);
    try {
        set.AddSocket(7);
        FAIL() << "no error raised";
    } catch (const EIdStackSetSizeExceeded& e) {
        EXPECT_EQ(e.Message(), "Set Size Exceeded.");
    }
}

// A stack that refuses sockets.
class RefusingStack : public TIdPlatformStack {
public:
    SocketFd StackSocket(int, int, int) override { return SocketFailure; }
};

TEST(Stack, NewSocketHandleRaisesWhenRefused) {
    RefusingStack stack;
    try {
        static_cast<void>(stack.NewSocketHandle(kSockStream, 0));
        FAIL() << "no error raised";
    } catch (const EIdInvalidSocket& e) {
        EXPECT_EQ(e.Message(), "Cannot allocate socket.");
    }
}

// A stack whose host is known by the addresses the test gives.
class KnownHostStack : public TIdPlatformStack {
public:
    std::vector<Ipv4Address> StackHostAddresses(const std::string& name) override {
        // Keeps each name asked for, which shows both whose addresses were looked up and how
        // often.
        names.push_back(name);
        return addresses;
    }
    std::vector<Ipv4Address> addresses;
    std::vector<std::string> names;
};

// The same on both systems: this host's every address, as text, in the order the lookup
// gave them; each call starts afresh.
TEST(Stack, LocalAddressesAreThisHostsAddressesEachTimeAnew) {
    KnownHostStack stack;
    stack.addresses = {{192, 168, 1, 7}, {10, 0, 0, 1}};
    const TStrings& first = stack.StackLocalAddresses();
    ASSERT_EQ(first.Count(), 2);
    EXPECT_EQ(first[0], "192.168.1.7");
    EXPECT_EQ(first[1], "10.0.0.1");
    stack.addresses = {{127, 0, 0, 1}};
    EXPECT_EQ(stack.StackLocalAddress(), "127.0.0.1");
    // One entry, not three or more, shows that the list is refilled rather than appended to.
    EXPECT_EQ(stack.StackLocalAddresses().Count(), 1);
    // Three calls above made three lookups, each under this host's own name, so no result was
    // cached.
    EXPECT_EQ(stack.names, (std::vector<std::string>(3, stack.StackHostName())));
}

// Counts the stacks the process-wide state creates and frees.
struct CountingStack : TIdPlatformStack {
    // The counter belongs to the fixture, so it can still be read once the stack is gone.
    explicit CountingStack(int& freed) : freed_(freed) {}
    ~CountingStack() override { ++freed_; }
    int& freed_;
};

class StackLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        // A count left over from an earlier test would mean that a stack exists already and the
        // factory below would not be asked.
        ASSERT_EQ(ComponentInstanceCount(), 0);
        SetSocketStackClass([this]() -> std::unique_ptr<TIdStack> {
            // Throws before the increment, so created counts only stacks that were really made.
            if (failCreation) throw EIdStackInitializationFailed("Winsock Initialization Error.");
            ++created;
            return std::make_unique<CountingStack>(freed);
        });
    }
    // The factory captures this fixture, so it must be taken out before the fixture is destroyed.
    void TearDown() override { SetSocketStackClass(nullptr); }
    int created = 0;
    int freed = 0;
    bool failCreation = false;
};

TEST_F(StackLifetime, FirstCountCreatesLastCountFrees) {
    AcquireSocketStack();
    TIdStack* first = SocketStack();
    AcquireSocketStack();
    EXPECT_EQ(SocketStack(), first);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ComponentInstanceCount(), 2);
    ReleaseSocketStack();
    // One of the two counts is still held, so the stack must survive this release.
    EXPECT_EQ(freed, 0);
    ReleaseSocketStack();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(SocketStack(), nullptr);
    AcquireSocketStack();
    EXPECT_EQ(created, 2);
    ReleaseSocketStack();
    EXPECT_EQ(freed, 2);
}

TEST_F(StackLifetime, FailedCreationLeavesTheCountUnchanged) {
    failCreation = true;
    EXPECT_THROW(AcquireSocketStack(), EIdStackInitializationFailed);
    EXPECT_EQ(ComponentInstanceCount(), 0);
    EXPECT_EQ(SocketStack(), nullptr);
    // The failure must not stick: the next acquire asks the same factory again and gets a stack.
    failCreation = false;
    AcquireSocketStack();
    EXPECT_NE(SocketStack(), nullptr);
    ReleaseSocketStack();
}

TEST_F(StackLifetime, ConcurrentCountsCreateOneStack) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                AcquireSocketStack();
                // While this thread holds its own count, no release by another thread may free the
                // stack.
                ASSERT_NE(SocketStack(), nullptr);
                ReleaseSocketStack();
            }
        });
    }
    AcquireSocketStack();
    for (auto& thread : threads) thread.join();
    ReleaseSocketStack();
    // How many stacks are made depends on how the threads interleave, since the count may drop to
    // zero between rounds; what must hold is that each one made was also freed.
    EXPECT_EQ(created, freed);
    EXPECT_EQ(ComponentInstanceCount(), 0);
}

}  // namespace
}  // namespace tarvex
