#pragma once
// The IPv4 address record as both stacks fill and read it. Each stack's unit includes
// it with its system's socket headers and names the record type (sockaddr_in) there.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stack/IdStack.h"

namespace tarvex::detail {

// The four bytes of an address, in network order.
template <class InAddr>
Ipv4Address addressBytes(const InAddr& address) {
    static_assert(sizeof(InAddr) == sizeof(Ipv4Address), "an IPv4 address is four bytes");
    Ipv4Address bytes{};
    std::memcpy(bytes.data(), &address, bytes.size());
    return bytes;
}

// The addresses of a host record (hostent: the same shape on both systems), none when it
// holds another family than ipv4Family.
template <class InAddr, class HostEnt>
std::vector<Ipv4Address> hostAddresses(const HostEnt& found, int ipv4Family) {
    std::vector<Ipv4Address> addresses;
    if (found.h_addrtype != ipv4Family) return addresses;
    for (char** address = found.h_addr_list; *address != nullptr; ++address) {
        InAddr value{};
        std::memcpy(&value, *address, sizeof value);
        addresses.push_back(addressBytes(value));
    }
    return addresses;
}

// The record for an IP text and a port in host order; empty IP text is any address.
template <class SockAddrIn>
SockAddrIn addressRecord(TIdStack& stack, int family, const std::string& ip, int port) {
    SockAddrIn record{};
    record.sin_family = static_cast<decltype(record.sin_family)>(family);
    record.sin_port = stack.HostToNetShort(static_cast<std::uint16_t>(port));
    if (!ip.empty()) {
        const Ipv4Address bytes = stack.TextToAddress(ip);
        std::memcpy(&record.sin_addr, bytes.data(), bytes.size());
    }
    return record;
}

// A name query's answer from the record it filled.
template <class SockAddrIn>
SocketAddress addressOf(TIdStack& stack, const SockAddrIn& record) {
    return SocketAddress{record.sin_family, stack.AddressToText(addressBytes(record.sin_addr)),
                         stack.NetToHostShort(record.sin_port)};
}

}  // namespace tarvex::detail
