// The errno and host-lookup numbers of POSIX systems under the Windows Sockets numbers that
// callers' tolerated lists and the message table use.

#include <netdb.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "stack/IdStackPosix.h"

namespace tarvex {

namespace {

// Each errno a socket call can give, under its Windows Sockets number.
struct ErrnoMapping {
    int errnoValue;
    std::int32_t winsock;
};

constexpr ErrnoMapping kErrnoToWinsock[] = {
    {EINTR, kWsaEIntr},
    // A closed or never-opened descriptor is, to a socket call, not a socket.
    {EBADF, 10038},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EWOULDBLOCK, 10035},
#if EAGAIN != EWOULDBLOCK
    {EAGAIN, 10035},
#endif
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
#if ENOTSUP != EOPNOTSUPP
    {ENOTSUP, 10045},
#endif
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    // Sending after this side shut down, or to a peer that has gone.
    {EPIPE, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
};

// WSASYSCALLFAILURE: a failure no socket call is documented to give.
constexpr std::int32_t kUnmappedError = 10107;

// Host lookup errors (h_errno values; a namespace of their own).
constexpr std::pair<int, std::int32_t> kHostErrorToWinsock[] = {
    {HOST_NOT_FOUND, kWsaHostNotFound},
    {TRY_AGAIN, 11002},
    {NO_RECOVERY, 11003},
    {NO_DATA, 11004},
};

}  // namespace

namespace detail {

std::int32_t winsockErrorFromErrno(int errnoValue) {
    for (const auto& row : kErrnoToWinsock) {
        if (row.errnoValue == errnoValue) return row.winsock;
    }
    return kUnmappedError;
}

std::int32_t winsockErrorFromHostError(int hostError) {
    for (const auto& [native, winsock] : kHostErrorToWinsock) {
        if (native == hostError) return winsock;
    }
    return kWsaHostNotFound;
}

}  // namespace detail

}  // namespace tarvex
