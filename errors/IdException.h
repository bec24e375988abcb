/*
 * Defines what the program throws, as a class tree in which the type itself is the main
 * information. The plain classes add nothing but inherited constructors, so a throw site gives a
 * message and a handler picks how wide to catch by naming a leaf, a group base, EIdException or
 * Exception. Handlers are tried in order, so one for a derived class must stand before one for its
 * base. Moving a class to another base changes which handlers receive it, even though the code
 * still compiles.
 */
#pragma once
// The one error tree of the program. Catchers tell failures apart by class; only
// EIdSocketError, EIdProtocolReplyError and EIdWS2StubError carry data.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvex {

// The run-time library's general error: a message text.
class Exception : public std::runtime_error {
public:
    // The text is stored twice, in the standard base for what() and in message_ for Message(). For
    // the three bytes "a", NUL, "b", what() reads as "a" while Message().size() is 3.
    explicit Exception(std::string_view message)
        : std::runtime_error(std::string(message)), message_(message) {}
    // The message with every byte (what() stops at a NUL).
    [[nodiscard]] const std::string& Message() const noexcept { return message_; }

private:
    // Copying this string may allocate and so may throw. Catching by reference avoids the copy and
    // also keeps the derived class and its data.
    std::string message_;
};

// Run-time library errors outside the network tree.
class EConvertError : public Exception { public: using Exception::Exception; };
class EInOutError : public Exception {
public:
    // The code is not written into the message. A throw with text alone leaves ErrorCode() at 0,
    // so 0 has to be read as "no code given".
    explicit EInOutError(std::string_view message, int errorCode = 0) : Exception(message), errorCode_(errorCode) {}
    [[nodiscard]] int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};
// One handler for this class takes open, read and write failures alike. None of them is an
// EIdException, so a handler for network errors lets them pass.
class EStreamError : public Exception { public: using Exception::Exception; };
class EFOpenError : public EStreamError { public: using EStreamError::EStreamError; };
class EReadError : public EStreamError { public: using EStreamError::EStreamError; };
class EWriteError : public EStreamError { public: using EStreamError::EStreamError; };
class EStringListError : public Exception { public: using Exception::Exception; };

// Root of the network tree.
class EIdException : public Exception { public: using Exception::Exception; };

// Connection errors
class EIdSilentException : public EIdException { public: using EIdException::EIdException; };
// An orderly close by the peer still arrives as an exception. It is no EIdTCPConnectionError, so a
// handler for that group misses it, while one for EIdSilentException or EIdException takes it.
class EIdConnClosedGracefully : public EIdSilentException { public: using EIdSilentException::EIdSilentException; };
// Unlike the graceful close above, this is not a silent exception, so a handler for
// EIdSilentException does not swallow it.
class EIdClosedSocket : public EIdException { public: using EIdException::EIdException; };
class EIdReadTimeout : public EIdException { public: using EIdException::EIdException; };
// Unrelated to ReadLimitExceeded below: a handler for one does not take the other, though both
// concern a limit on reading.
class EIdReadLnMaxLineLengthExceeded : public EIdException { public: using EIdException::EIdException; };
// Group base for the classes from here to ReadLimitExceeded. Timeouts, closed sockets and overlong
// lines lie outside it and need their own handler or one for EIdException.
class EIdTCPConnectionError : public EIdException { public: using EIdException::EIdException; };
class EIdObjectTypeNotSupported : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };
class EIdNotEnoughDataInBuffer : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };
class EIdNoDataToRead : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };
class EIdNotConnected : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };
// Belongs to the connection group, not to EFOpenError, so handlers for stream errors do not see
// it.
class EIdFileNotFound : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };
// A read that would take more bytes than its caller allows (the project's own).
class ReadLimitExceeded : public EIdTCPConnectionError { public: using EIdTCPConnectionError::EIdTCPConnectionError; };

class EIdProtocolReplyError : public EIdException {
public:
    // The code comes first and stays out of the text: (550, "No file") gives ReplyCode() 550 and
    // Message() "No file".
    EIdProtocolReplyError(std::int32_t replyCode, std::string_view message)
        : EIdException(message), replyCode_(replyCode) {}
    [[nodiscard]] std::int32_t ReplyCode() const noexcept { return replyCode_; }

private:
    std::int32_t replyCode_;
};

class EIdConnectTimeout : public EIdException { public: using EIdException::EIdException; };
// A sibling of EIdConnectTimeout, not its base. Code that handles every failed connect has to
// catch both.
class EIdConnectException : public EIdException { public: using EIdException::EIdException; };

// Socket and stack errors
class EIdInvalidSocket : public EIdException { public: using EIdException::EIdException; };

class EIdSocketError : public EIdException {
public:
    // The message is passed on unchanged, so a caller who wants the number in the text must put it
    // there; handlers can compare ErrorNumber() instead of parsing.
    EIdSocketError(std::int32_t errorNumber, std::string_view message)
        : EIdException(message), errorNumber_(errorNumber) {}
    [[nodiscard]] std::int32_t ErrorNumber() const noexcept { return errorNumber_; }

private:
    std::int32_t errorNumber_;
};

// Raised while loading the socket library: "title" or "title: system text".
class EIdWS2StubError : public EIdException {
public:
    // With code 0 no system text is looked up: the message is the bare title and SystemErrorText()
    // is empty.
    EIdWS2StubError(std::string_view title, std::int32_t systemErrorCode);
    [[nodiscard]] std::int32_t SystemErrorCode() const noexcept { return systemErrorCode_; }
    [[nodiscard]] const std::string& SystemErrorText() const noexcept { return systemErrorText_; }
    // Kept apart because the message may have system text appended. For title "Load" and a nonzero
    // code, Message() starts with "Load: " while this still returns "Load".
    [[nodiscard]] const std::string& ErrorTitle() const noexcept { return errorTitle_; }

private:
    // Private, so outside callers cannot pair a code with a text of their own.
    EIdWS2StubError(std::string_view title, std::int32_t systemErrorCode, std::string systemErrorText);

    std::int32_t systemErrorCode_;
    std::string systemErrorText_;
    std::string errorTitle_;
};

class EIdStackError : public EIdException { public: using EIdException::EIdException; };
class EIdStackInitializationFailed : public EIdStackError { public: using EIdStackError::EIdStackError; };
class EIdStackSetSizeExceeded : public EIdStackError { public: using EIdStackError::EIdStackError; };
class EIdInvalidServiceName : public EIdException { public: using EIdException::EIdException; };
// Despite the similar name this is not an EIdSocketError. Handlers for that class miss the bind
// and port range errors below, which carry no error number.
class EIdSocketHandleError : public EIdException { public: using EIdException::EIdException; };
class EIdCouldNotBindSocket : public EIdSocketHandleError { public: using EIdSocketHandleError::EIdSocketHandleError; };
class EIdInvalidPortRange : public EIdSocketHandleError { public: using EIdSocketHandleError::EIdSocketHandleError; };
class EIdCanNotBindPortInRange : public EIdSocketHandleError { public: using EIdSocketHandleError::EIdSocketHandleError; };

// Thread and server errors
class EIdThreadException : public EIdException { public: using EIdException::EIdException; };
class EIdThreadTerminateAndWaitFor : public EIdThreadException { public: using EIdThreadException::EIdThreadException; };
class EIdThreadMgrError : public EIdException { public: using EIdException::EIdException; };
class EIdThreadClassNotSpecified : public EIdThreadMgrError { public: using EIdThreadMgrError::EIdThreadMgrError; };
class EIdTCPServerError : public EIdException { public: using EIdException::EIdException; };
class EIdNoExecuteSpecified : public EIdTCPServerError { public: using EIdTCPServerError::EIdTCPServerError; };
// Grouped with the server errors, so a handler for EIdThreadException does not receive it.
class EIdTerminateThreadTimeout : public EIdTCPServerError { public: using EIdTCPServerError::EIdTCPServerError; };

// HTTP server errors
class EIdHTTPServerError : public EIdException { public: using EIdException::EIdException; };
// The HTTP server group hangs directly from EIdException; a handler for EIdTCPServerError does not
// cover it.
class EIdHTTPHeaderAlreadyWritten : public EIdHTTPServerError { public: using EIdHTTPServerError::EIdHTTPServerError; };
class EIdHTTPErrorParsingCommand : public EIdHTTPServerError { public: using EIdHTTPServerError::EIdHTTPServerError; };
class EIdHTTPUnsupportedAuthorisationScheme : public EIdHTTPServerError { public: using EIdHTTPServerError::EIdHTTPServerError; };
class EIdHTTPCannotSwitchSessionStateWhenActive : public EIdHTTPServerError { public: using EIdHTTPServerError::EIdHTTPServerError; };

// Other
class EIdFailedToRetreiveTimeZoneInfo : public EIdException { public: using EIdException::EIdException; };
class EIdAlreadyRegisteredAuthenticationMethod : public EIdException { public: using EIdException::EIdException; };

// SOCKS proxy client (client side only; not used by this program)
class EIdSocksError : public EIdException { public: using EIdException::EIdException; };
class EIdSocksRequestFailed : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksRequestServerFailed : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksRequestIdentFailed : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksUnknownError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerRespondError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksAuthMethodError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksAuthError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
// The SOCKS family is flat: this class is a leaf beside the more specific server errors, not their
// base. Only EIdSocksError or something above it catches them together.
class EIdSocksServerGeneralError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerPermissionError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerNetUnreachableError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerHostUnreachableError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerConnectionRefusedError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerTTLExpiredError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerCommandError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };
class EIdSocksServerAddressError : public EIdSocksError { public: using EIdSocksError::EIdSocksError; };

}  // namespace tarvex
