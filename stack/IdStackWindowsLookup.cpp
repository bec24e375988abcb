// The Windows stack's name and service lookups, through the run-time binding.

#include "stack/IdStackWindows.h"

#include "stack/WinSockEntries.h"

#include <cstring>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/SocketAddressRecord.h"
#include "text/RunTime.h"

namespace tarvex {

namespace ws = winsock;

std::string TIdStackWindows::StackHostByName(const std::string& name) {
    // The library keeps one result per thread: safe from several threads at once.
    const hostent* found = ws::gethostbyname(name.c_str());
    if (found == nullptr) CheckSocketResult(std::int32_t{-1});
    if (found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) ReportSocketError(kWsaHostNotFound);
    in_addr value{};
    std::memcpy(&value, found->h_addr_list[0], sizeof value);
    return AddressToText(detail::addressBytes(value));
}

std::vector<Ipv4Address> TIdStackWindows::StackHostAddresses(const std::string& name) {
    const hostent* found = ws::gethostbyname(name.c_str());
    if (found == nullptr) CheckSocketResult(std::int32_t{-1});
    return detail::hostAddresses<in_addr>(*found, AF_INET);
}

std::string TIdStackWindows::StackHostName() {
    char name[251] = {};
    if (ws::gethostname(name, 250) != 0) return std::string();
    return std::string(name);
}

std::string TIdStackWindows::StackHostByAddress(const std::string& ip) {
    const unsigned long value = ws::inet_addr(ip.c_str());
    const hostent* found = ws::gethostbyaddr(reinterpret_cast<const char*>(&value), 4, AF_INET);
    if (found == nullptr) CheckSocketResult(std::int32_t{-1});
    return std::string(found->h_name);
}

int TIdStackWindows::StackServiceByName(const std::string& service) {
    if (const servent* found = ws::getservbyname(service.c_str(), nullptr)) {
        return NetToHostShort(static_cast<std::uint16_t>(found->s_port));
    }
    if (const auto number = TryStrToInt(service)) return *number;
    throw EIdInvalidServiceName(Format(kInvalidServiceName, service));
}

TStringList TIdStackWindows::StackServiceByPort(int port) {
    TStringList names;
    const servent* found = ws::getservbyport(HostToNetShort(static_cast<std::uint16_t>(port)), nullptr);
    // A failed lookup gives the empty list (the caller owns it either way).
    if (found == nullptr) return names;
    names.Add(found->s_name);
    for (char** alias = found->s_aliases; alias != nullptr && *alias != nullptr; ++alias) names.Add(*alias);
    return names;
}

}  // namespace tarvex
