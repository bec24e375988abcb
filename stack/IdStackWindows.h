#pragma once
// The socket stack over Windows Sockets 2, reached through the binding of
// IdWinSock2. Only the Windows build compiles IdStackWindows.cpp; it supplies
// detail::makePlatformStack there, as IdStackPosix does here.

#include <cstdint>
#include <string>

#include "stack/IdStack.h"

namespace tarvex {

class TIdStackWindows : public TIdStack {
public:
    using TIdStack::TextToAddress;

    // Starts the library on first use (StartWinsock with version 2.2); a
    // non-zero start-up result raises EIdStackInitializationFailed.
    TIdStackWindows();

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
    std::int32_t StackSend(SocketFd handle, const void* buffer, std::int32_t length, int flags) override;
    std::int32_t StackSendTo(SocketFd handle, const void* buffer, std::int32_t length, int flags,
                             const std::string& ip, int port) override;
    std::int32_t StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                 std::int32_t length) override;
    SocketFd StackSocket(int family, int type, int protocol) override;
    std::int32_t StackSetBlocking(SocketFd handle, bool blocking) override;
    std::int32_t StackShutdown(SocketFd handle, int how) override;
    std::int32_t StackCancelPending(SocketFd handle) override;
    // Answers 11001 ("Host not found.") itself, then the common table.
    std::string SocketErrorText(std::int32_t errorNumber) override;
    std::int32_t StackLastError() override;
    SocketAddress StackGetPeerName(SocketFd handle) override;
    SocketAddress StackGetSockName(SocketFd handle) override;
    std::int32_t StackGetSockOpt(SocketFd handle, int level, int option, void* value,
                                 std::int32_t& length) override;
    std::string AddressToText(const Ipv4Address& address) override;
    void TextToAddress(const std::string& text, Ipv4Address& address) override;
    // No sending from a file: StackCanSendFile is false and bodies are read and sent.
    [[nodiscard]] bool StackCanSendFile() const override;
    std::int32_t StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) override;
    // False: receives are waited for with select.
    [[nodiscard]] bool StackCanTimeRecv() const override;
    // False: a send waits once, for the whole send time-out.
    [[nodiscard]] bool StackCanTimeSend() const override;
};

}  // namespace tarvex
