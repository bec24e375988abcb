#pragma once
// Every message text the program raises errors with, kept once and byte for byte,
// the socket error text table, and the small printf-style formatter for them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvex {

// Root and coders
inline constexpr std::string_view kUnevenSizeInDecodeToStream = "Uneven size in DecodeToStream.";
inline constexpr std::string_view kUnevenSizeInEncode = "Uneven size in Encode.";
inline constexpr std::string_view kOnlyOneAntiFreeze = "Only one TIdAntiFreeze can exist per application.";

// Connection errors
inline constexpr std::string_view kConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr std::string_view kDisconnected = "Disconnected.";
// Status texts of a component's OnStatus
inline constexpr std::string_view kStatusResolving = "Resolving hostname %s.";  // host name
inline constexpr std::string_view kStatusConnecting = "Connecting to %s.";     // address
inline constexpr std::string_view kStatusConnected = "Connected.";
inline constexpr std::string_view kStatusDisconnecting = "Disconnecting.";
inline constexpr std::string_view kReadTimeout = "Read Timeout";
inline constexpr std::string_view kReadLnMaxLineLengthExceeded = "Max line length exceeded.";
inline constexpr std::string_view kObjectTypeNotSupported = "Object type not supported.";
inline constexpr std::string_view kNotEnoughDataInBuffer = "Not enough data in buffer.";
inline constexpr std::string_view kNoDataToRead = "No data to read.";
inline constexpr std::string_view kNotConnected = "Not Connected";
inline constexpr std::string_view kFileNotFound = "File \"%s\" not found";  // file name
inline constexpr std::string_view kConnectTimeout = "Connect timed out.";
inline constexpr std::string_view kReadLimitExceeded = "Read limit exceeded.";

// Socket and stack errors
inline constexpr std::string_view kCannotAllocateSocket = "Cannot allocate socket.";
inline constexpr std::string_view kWinsockInitializationError = "Winsock Initialization Error.";
inline constexpr std::string_view kWinsockLoadError = "Error on loading Winsock2 library (%s)";
inline constexpr std::string_view kWinsockCallError = "Error on call Winsock2 library function %s";
inline constexpr std::string_view kSetSizeExceeded = "Set Size Exceeded.";
inline constexpr std::string_view kInvalidServiceName = "%s is not a valid service.";  // service text
inline constexpr std::string_view kCouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
inline constexpr std::string_view kInvalidPortRange = "Invalid Port Range (%d - %d)";         // low, high
inline constexpr std::string_view kCannotBindInPortRange = "Can not bind in port range (%d - %d)";  // low, high

// Thread and server errors
inline constexpr std::string_view kThreadTerminateAndWaitFor =
    "Cannot call TerminateAndWaitFor on FreeAndTerminate threads";
inline constexpr std::string_view kThreadClassNotSpecified = "Thread Class Not Specified.";
inline constexpr std::string_view kNoCommandHandlerFound = "No command handler found.";
inline constexpr std::string_view kNoExecuteSpecified = "No execute handler found.";
inline constexpr std::string_view kTerminateThreadTimeout = "Terminate Thread Timeout";

// HTTP server errors
inline constexpr std::string_view kHeaderAlreadyWritten = "Header has already been written.";
inline constexpr std::string_view kErrorParsingCommand = "Error in parsing command.";
inline constexpr std::string_view kUnsupportedAuthorisationScheme = "Unsupported authorization scheme.";
inline constexpr std::string_view kCannotSwitchSessionStateWhenActive =
    "Cannot change session state when the server is active.";
// Request limits: a request over them ends the connection without an answer.
inline constexpr std::string_view kRequestLineTooLong = "Request line too long (%d bytes at most).";  // limit
inline constexpr std::string_view kHeaderBlockTooLarge = "Header block too large.";
inline constexpr std::string_view kRequestBodyTooLarge = "Request body too large.";
inline constexpr std::string_view kRequestHeadTimeout = "Request head not complete in time.";
inline constexpr std::string_view kRequestBodyTimeout = "Request body not complete in time.";
inline constexpr std::string_view kDuplicateHost = "More than one Host header.";
inline constexpr std::string_view kBadContentLength = "Content-Length not valid.";
inline constexpr std::string_view kLengthWithCoding = "Content-Length and Transfer-Encoding together.";
inline constexpr std::string_view kMethodNotServed = "Method not served.";
inline constexpr std::string_view kLengthRequired = "Length required.";
inline constexpr std::string_view kTransferCodingNotServed = "Transfer coding not served.";

// Other
inline constexpr std::string_view kFailedTimeZoneInfo = "Failed attempting to retrieve time zone information.";
inline constexpr std::string_view kAlreadyRegisteredAuthenticationMethod =
    "This authentication method is already registered with class name %s.";  // class name

// Socket error message: number, CR LF, then the number's text from the table below.
inline constexpr std::string_view kSocketErrorFormat = "Socket Error # %d\r\n%s";
// Answered by the Windows stack itself for 11001, before it falls back to the table.
inline constexpr std::string_view kHostNotFound = "Host not found.";

// Run-time library texts: conversion, formatting, files and streams.
inline constexpr std::string_view kInvalidInteger = "'%s' is not a valid integer value";  // the text
inline constexpr std::string_view kInvalidFormat = "Format text '%s' does not match its arguments";
inline constexpr std::string_view kFileOpenError = "Cannot open file \"%s\". %s";  // file name, system text
inline constexpr std::string_view kStreamReadError = "Could not read the whole block from the stream";
inline constexpr std::string_view kStreamWriteError = "Could not write the whole block to the stream";
inline constexpr std::string_view kListIndexError = "String list index %d out of range";  // the index
inline constexpr std::string_view kStreamSetSizeError = "Stream size cannot be changed";
inline constexpr std::string_view kInvalidDate = "Not a valid date";
inline constexpr std::string_view kInvalidTime = "Not a valid time of day";
inline constexpr std::string_view kFileReadError = "Cannot read file \"%s\": %s";  // file name, system text

// The text of a Windows Sockets error number (10004 to 10066); "" for any other number.
[[nodiscard]] std::string_view SocketErrorTableText(std::int32_t errorNumber);

// kSocketErrorFormat filled in with the number and its table text; the base of
// every stack's SocketErrorText.
[[nodiscard]] std::string SocketErrorMessage(std::int32_t errorNumber);

// The operating system's text for one of its error numbers, as UTF-8: on Windows a
// Win32 error number (GetLastError), on POSIX an errno value. One source per system
// (SystemErrorsPosix.cpp, SystemErrorsWindows.cpp).
[[nodiscard]] std::string SystemErrorMessage(int code);
// The C run-time's text for one of its errno values, as UTF-8. On POSIX the same as
// SystemErrorMessage; on Windows errno numbers are not Win32 numbers and need their own text.
[[nodiscard]] std::string RunTimeErrorMessage(int errorNumber);

namespace detail {

// One argument of Format: a text or an integer.
struct FormatArg {
    FormatArg(std::string_view value) : isText(true), text(value) {}
    FormatArg(const std::string& value) : isText(true), text(value) {}
    FormatArg(const char* value) : isText(true), text(value) {}
    template <class Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
                                              !std::is_same_v<Int, char>, int> = 0>
    FormatArg(Int value) : isText(false), number(static_cast<long long>(value)) {}

    bool isText;
    std::string_view text;
    long long number = 0;
};

[[nodiscard]] std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace detail

// printf-style formatting for the message texts: %s takes a text, %d an integer,
// %% a percent sign; flags "-" and "0", a width and a ".precision" (minimum digits
// for %d, maximum characters for %s) are understood. A placeholder without an
// argument of its kind raises EConvertError.
template <class... Args>
[[nodiscard]] std::string Format(std::string_view format, const Args&... args) {
    return detail::FormatArgs(format, {detail::FormatArg(args)...});
}

}  // namespace tarvex
