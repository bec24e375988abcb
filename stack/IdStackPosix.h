#pragma once
// The socket stack over directly linked BSD sockets. Every failure is recorded,
// per thread, under its Windows Sockets number; readiness waits use poll, so
// descriptor numbers have no upper limit.

#include <cstdint>
#include <string>

#include "stack/IdStack.h"

namespace tarvex {

class TIdStackPosix : public TIdStack {
public:
    using TIdStack::TextToAddress;

    AcceptedSocket StackAccept(SocketFd listener) override;
    std::int32_t StackBind(SocketFd handle, int family, const std::string& ip, int port) override;
    std::int32_t StackCloseSocket(SocketFd handle) override;
    std::int32_t StackConnect(SocketFd handle, int family, const std::string& ip, int port) override;
    std::string StackHostByName(const std::string& name) override;
    std::vector<Ipv4Address> StackHostAddresses(const std::string& name) override;
    std::string StackHostName() override;
    std::string StackHostByAddress(const std::string& ip) override;
    int StackServiceByName(const std::string& service) override;
    TStringList StackServiceByPort(int port) override;
    std::uint16_t HostToNetShort(std::uint16_t value) override;
    std::int32_t StackListen(SocketFd handle, int backlog) override;
    std::uint16_t NetToHostShort(std::uint16_t value) override;
    std::uint32_t HostToNetLong(std::uint32_t value) override;
    std::uint32_t NetToHostLong(std::uint32_t value) override;
    std::int32_t StackRecv(SocketFd handle, void* buffer, std::int32_t length, int flags) override;
    ReceivedDatagram StackRecvFrom(SocketFd handle, void* buffer, std::int32_t length, int flags) override;
    std::int32_t StackSelect(std::vector<SocketFd>* readList, std::vector<SocketFd>* writeList,
                             std::vector<SocketFd>* errorList, std::int32_t timeout) override;
    // Never raises SIGPIPE: a peer that has gone is reported as an error.
    std::int32_t StackSend(SocketFd handle, const void* buffer, std::int32_t length, int flags) override;
    std::int32_t StackSendTo(SocketFd handle, const void* buffer, std::int32_t length, int flags,
                             const std::string& ip, int port) override;
    std::int32_t StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                 std::int32_t length) override;
    // Sockets are not inherited by programs the process starts.
    SocketFd StackSocket(int family, int type, int protocol) override;
    std::int32_t StackSetBlocking(SocketFd handle, bool blocking) override;
    std::int32_t StackShutdown(SocketFd handle, int how) override;
    std::int32_t StackCancelPending(SocketFd handle) override;
    std::string SocketErrorText(std::int32_t errorNumber) override;
    std::int32_t StackLastError() override;
    SocketAddress StackGetPeerName(SocketFd handle) override;
    SocketAddress StackGetSockName(SocketFd handle) override;
    std::int32_t StackGetSockOpt(SocketFd handle, int level, int option, void* value,
                                 std::int32_t& length) override;
    std::string AddressToText(const Ipv4Address& address) override;
    void TextToAddress(const std::string& text, Ipv4Address& address) override;
    // sendfile(2) where the system has it (Linux).
    [[nodiscard]] bool StackCanSendFile() const override;
    std::int32_t StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) override;
    // True: a lapsed SO_RCVTIMEO ends the receive with EAGAIN and changes nothing else.
    [[nodiscard]] bool StackCanTimeRecv() const override;
    // True: a lapsed SO_SNDTIMEO ends the send with EAGAIN (or a short count).
    [[nodiscard]] bool StackCanTimeSend() const override;

private:
    [[noreturn]] void raiseLastError();
};

namespace detail {
// The Windows Sockets number for an errno value (10107, a failed system call,
// for a value no socket call is documented to give).
[[nodiscard]] std::int32_t winsockErrorFromErrno(int errnoValue);
// The Windows Sockets number for a host lookup's error (h_errno).
[[nodiscard]] std::int32_t winsockErrorFromHostError(int hostError);
// Records errno's Windows Sockets number as the calling thread's last socket error;
// returns -1, a socket call's failure result.
std::int32_t failWithErrno();
}  // namespace detail

}  // namespace tarvex
