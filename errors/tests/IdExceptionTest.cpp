/*
 * Checks the message formatter, the socket error table and the exception classes. The formatter
 * tests compare whole strings, including blanks and line ends, and expect EConvertError for
 * templates that do not fit their arguments. The ErrorTree tests throw a class and catch it
 * through a base, which pins the inheritance that callers' handlers rely on, and then check the
 * data some classes carry next to their message.
 */
#include "errors/IdException.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/IdResourceStrings.h"

namespace tarvex {
namespace {

// Numbers without a table row still give the heading and CR LF, with nothing after them.
TEST(SocketErrorMessage, NumberThenCrLfThenTableText) {
    struct Row {
        std::int32_t number;
        std::string expected;
    };
    const Row rows[] = {
        {10004, "Socket Error # 10004\r\nInterrupted system call."},
        {10035, "Socket Error # 10035\r\nOperation would block. "},  // keeps its blank
        {10048, "Socket Error # 10048\r\nAddress already in use."},
        {10054, "Socket Error # 10054\r\nConnection reset by peer."},
        {10066, "Socket Error # 10066\r\nDirectory not empty"},  // no period
        {12345, "Socket Error # 12345\r\n"},
        {11001, "Socket Error # 11001\r\n"},  // only the Windows stack knows it
        {0, "Socket Error # 0\r\n"},
        {-1, "Socket Error # -1\r\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SocketErrorMessage(row.number), row.expected) << "number: " << row.number;
    }
}

TEST(SocketErrorMessage, TableCoversEveryListedNumber) {
    // 10004..10066 as listed: all of these have a text, the gaps none.
    const std::int32_t listed[] = {10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038,
                                   10039, 10040, 10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048,
                                   10049, 10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057, 10058,
                                   10059, 10060, 10061, 10062, 10063, 10064, 10065, 10066};
    int found = 0;
    // Counting hits over a wider range catches a row that was added to the table but not to the
    // list; the loop after it names a listed number that has lost its text.
    for (std::int32_t n = 10000; n <= 10070; ++n) {
        if (!SocketErrorTableText(n).empty()) ++found;
    }
    for (std::int32_t n : listed) EXPECT_FALSE(SocketErrorTableText(n).empty()) << n;
    EXPECT_EQ(found, static_cast<int>(std::size(listed)));
}

TEST(Format, PlaceholdersAndFlags) {
    struct Row {
        std::string got;
        std::string expected;
    };
    // In " %0.2d%0.2d" the precision sets two digits each, so 9 and 0 give "09" and "00". The
    // smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    const Row rows[] = {
        {Format(kFileNotFound, "a.html"), "File \"a.html\" not found"},
        {Format(kInvalidPortRange, 9000, 8000), "Invalid Port Range (9000 - 8000)"},
        {Format(kInvalidInteger, std::string("12 ")), "'12 ' is not a valid integer value"},
        {Format(" %0.2d%0.2d", 9, 0), " 0900"},
        {Format("%d", -2147483647 - 1), "-2147483648"},
        {Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {Format("100%% %s", std::string_view("done")), "100% done"},
        {Format("%.2s", "abcdef"), "ab"},
        {Format("no placeholders"), "no placeholders"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.expected);
}

TEST(Format, MissingOrMismatchedArgumentIsConversionError) {
    // The cast discards the [[nodiscard]] result. The four cases are no argument, a text for %d, a
    // number for %s, and a template that ends right after its %.
    EXPECT_THROW((void)Format("%d"), EConvertError);
    EXPECT_THROW((void)Format("%d", "text"), EConvertError);
    EXPECT_THROW((void)Format("%s", 5), EConvertError);
    EXPECT_THROW((void)Format("trailing %"), EConvertError);
}

TEST(ErrorTree, CaughtByOwnClassBasesAndRoot) {
    // If the class did not derive from the caught base, the exception would leave the test body
    // and fail it.
    try {
        throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    } catch (const EIdSilentException& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    try {
        throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    } catch (const EIdException& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    // EXPECT_THROW also accepts classes derived from the one named, so each line proves one step
    // of the inheritance.
    EXPECT_THROW(throw EIdNotConnected(kNotConnected), EIdTCPConnectionError);
    EXPECT_THROW(throw EIdTerminateThreadTimeout(kTerminateThreadTimeout), EIdTCPServerError);
    EXPECT_THROW(throw EIdStackSetSizeExceeded(kSetSizeExceeded), EIdStackError);
    EXPECT_THROW(throw EIdCouldNotBindSocket(kCouldNotBindSocket), EIdSocketHandleError);
    EXPECT_THROW(throw EIdHTTPErrorParsingCommand(kErrorParsingCommand), EIdHTTPServerError);
    EXPECT_THROW(throw EIdThreadClassNotSpecified(kThreadClassNotSpecified), EIdThreadMgrError);
    EXPECT_THROW(throw EIdSocksAuthError(""), EIdSocksError);
    EXPECT_THROW(throw EIdException(""), Exception);
    EXPECT_THROW(throw EConvertError(""), std::runtime_error);
    // Run-time library errors are not network errors.
    bool caughtAsNetwork = false;
    // The EIdException handler has to come first: Exception is its base and would catch both
    // kinds.
    try {
        throw EConvertError("x");
    } catch (const EIdException&) {
        caughtAsNetwork = true;
    } catch (const Exception&) {
    }
    EXPECT_FALSE(caughtAsNetwork);
}

TEST(ErrorTree, ClassesWithData) {
    const EIdSocketError socketError(10054, SocketErrorMessage(10054));
    EXPECT_EQ(socketError.ErrorNumber(), 10054);
    EXPECT_EQ(socketError.Message(), "Socket Error # 10054\r\nConnection reset by peer.");

    // The reply text keeps its line end; the class does not trim it.
    const EIdProtocolReplyError replyError(550, "line one\r\n");
    EXPECT_EQ(replyError.ReplyCode(), 550);
    EXPECT_EQ(replyError.Message(), "line one\r\n");

    const EIdTCPServerError noHandler("");
    EXPECT_EQ(noHandler.Message(), "");
}

TEST(ErrorTree, StubErrorMessage) {
    // Code 0 means there is no system error, so the message is the bare title and the system text
    // is empty.
    const EIdWS2StubError withoutCode("Error on loading", 0);
    EXPECT_EQ(withoutCode.Message(), "Error on loading");
    EXPECT_EQ(withoutCode.ErrorTitle(), "Error on loading");
    EXPECT_EQ(withoutCode.SystemErrorCode(), 0);
    EXPECT_EQ(withoutCode.SystemErrorText(), "");

    // The expected text comes from SystemErrorMessage because its wording depends on the system.
    // The message joins title and text with ": ".
    const EIdWS2StubError withCode("Error on loading", 2);
    EXPECT_FALSE(withCode.SystemErrorText().empty());
    EXPECT_EQ(withCode.SystemErrorText(), SystemErrorMessage(2));
    EXPECT_EQ(withCode.Message(), "Error on loading: " + withCode.SystemErrorText());
    EXPECT_EQ(withCode.SystemErrorCode(), 2);
}

TEST(ErrorTree, MessageKeepsEmbeddedNul) {
    // The length is given because construction from a plain literal would stop at the NUL after
    // "a".
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(EIdException(withNul).Message(), withNul);
}

}  // namespace
}  // namespace tarvex
