// The POSIX stack's name and service lookups, through the reentrant C library calls.

#include "stack/IdStackPosix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/SocketAddressRecord.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// The reentrant host lookups fill a caller's buffer; grow it while it is too small.
template <class Lookup>
hostent* lookupHost(hostent& entry, std::vector<char>& buffer, Lookup&& lookup) {
    buffer.resize(1024);
    for (;;) {
        hostent* result = nullptr;
        int hostError = 0;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result, &hostError);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result != nullptr) return result;
        detail::setStackLastError(rc != 0 && rc != ERANGE && hostError == 0 ? detail::winsockErrorFromErrno(rc)
                                                                  : detail::winsockErrorFromHostError(hostError));
        return nullptr;
    }
}

servent* lookupService(servent& entry, std::vector<char>& buffer,
                       const std::function<int(servent*, char*, std::size_t, servent**)>& lookup) {
    buffer.resize(1024);
    for (;;) {
        servent* result = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 ? result : nullptr;
    }
}

}  // namespace

std::string TIdStackPosix::StackHostByName(const std::string& name) {
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyname_r(name.c_str(), e, b, n, r, h);
    });
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) {
        if (found != nullptr) detail::setStackLastError(kWsaHostNotFound);
        raiseLastError();
    }
    in_addr value{};
    std::memcpy(&value, found->h_addr_list[0], sizeof value);
    return AddressToText(detail::addressBytes(value));
}

std::vector<Ipv4Address> TIdStackPosix::StackHostAddresses(const std::string& name) {
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyname_r(name.c_str(), e, b, n, r, h);
    });
    if (found == nullptr) raiseLastError();
    return detail::hostAddresses<in_addr>(*found, AF_INET);
}

std::string TIdStackPosix::StackHostName() {
    char name[251] = {};
    if (::gethostname(name, 250) != 0) return std::string();
    return std::string(name);
}

std::string TIdStackPosix::StackHostByAddress(const std::string& ip) {
    in_addr value{};
    value.s_addr = ::inet_addr(ip.c_str());
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyaddr_r(&value, sizeof value, AF_INET, e, b, n, r, h);
    });
    if (found == nullptr) raiseLastError();
    return std::string(found->h_name);
}

int TIdStackPosix::StackServiceByName(const std::string& service) {
    servent entry{};
    std::vector<char> buffer;
    servent* found = lookupService(entry, buffer, [&](servent* e, char* b, std::size_t n, servent** r) {
        return ::getservbyname_r(service.c_str(), nullptr, e, b, n, r);
    });
    if (found != nullptr) return ntohs(static_cast<std::uint16_t>(found->s_port));
    if (const auto number = TryStrToInt(service)) return *number;
    throw EIdInvalidServiceName(Format(kInvalidServiceName, service));
}

TStringList TIdStackPosix::StackServiceByPort(int port) {
    TStringList names;
    servent entry{};
    std::vector<char> buffer;
    servent* found = lookupService(entry, buffer, [&](servent* e, char* b, std::size_t n, servent** r) {
        return ::getservbyport_r(htons(static_cast<std::uint16_t>(port)), nullptr, e, b, n, r);
    });
    // A failed lookup gives the empty list (the caller owns it either way).
    if (found == nullptr) return names;
    names.Add(found->s_name);
    for (char** alias = found->s_aliases; alias != nullptr && *alias != nullptr; ++alias) names.Add(*alias);
    return names;
}

}  // namespace tarvex
