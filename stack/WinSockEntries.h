#pragma once
// Windows only: the socket library's functions as the stack calls them, each
// through its row of the binding table (IdWinSock2.cpp). The first call of a
// row looks its name up; later calls go straight to the library. Each entry's
// type, calling convention included, is checked against the SDK's prototype at
// compile time: the 32-bit build, which cannot be run here, would otherwise
// call with the wrong convention.

#include <winsock2.h>
#include <windows.h>

#include <type_traits>

#include "stack/IdWinSock2.h"

namespace tarvex::winsock {

// Rows of the binding table that the stack calls (the rest are bound, never called).
enum Row : int {
    rowWSACleanup = 0, rowAccept = 1, rowBind = 2, rowCloseSocket = 3, rowConnect = 4, rowIoctlSocket = 5, rowGetPeerName = 6,
    rowGetSockName = 7, rowGetSockOpt = 8, rowHtonl = 9, rowHtons = 10, rowInetAddr = 11, rowListen = 13,
    rowNtohl = 14, rowNtohs = 15, rowRecv = 16, rowRecvFrom = 17, rowSelect = 18, rowSend = 19, rowSendTo = 20,
    rowSetSockOpt = 21, rowShutdown = 22, rowSocket = 23, rowGetHostByAddr = 24, rowGetHostByName = 25,
    rowGetHostName = 26, rowGetServByPort = 27, rowGetServByName = 28, rowWSASetLastError = 31, rowWSAGetLastError = 32,
    rowWSASocket = 98,
};

namespace detail {
// The row's function: its entry variable, resolved on first use (raises
// EIdWS2StubError when no library is loaded or the name is not exported).
[[nodiscard]] void* Entry(int row);
}  // namespace detail

template <class F>
F entry(int row) {
    return reinterpret_cast<F>(detail::Entry(row));
}

#define TARVEX_WINSOCK_ENTRY(ret, name, sdkName, row, params, args)              \
    inline ret name params {                                                    \
        using F = ret(WSAAPI*) params;                                          \
        static_assert(std::is_same_v<F, decltype(&::sdkName)>,                  \
                      "entry type differs from the SDK prototype: " #sdkName);  \
        return entry<F>(row) args;                                              \
    }

TARVEX_WINSOCK_ENTRY(int, WSACleanup, WSACleanup, rowWSACleanup, (), ())
TARVEX_WINSOCK_ENTRY(SOCKET, accept, accept, rowAccept, (SOCKET s, sockaddr* a, int* n), (s, a, n))
TARVEX_WINSOCK_ENTRY(int, bind, bind, rowBind, (SOCKET s, const sockaddr* a, int n), (s, a, n))
TARVEX_WINSOCK_ENTRY(int, closesocket, closesocket, rowCloseSocket, (SOCKET s), (s))
TARVEX_WINSOCK_ENTRY(int, connect, connect, rowConnect, (SOCKET s, const sockaddr* a, int n), (s, a, n))
TARVEX_WINSOCK_ENTRY(int, ioctlsocket, ioctlsocket, rowIoctlSocket, (SOCKET s, long c, u_long* a), (s, c, a))
TARVEX_WINSOCK_ENTRY(int, getpeername, getpeername, rowGetPeerName, (SOCKET s, sockaddr* a, int* n), (s, a, n))
TARVEX_WINSOCK_ENTRY(int, getsockname, getsockname, rowGetSockName, (SOCKET s, sockaddr* a, int* n), (s, a, n))
TARVEX_WINSOCK_ENTRY(int, getsockopt, getsockopt, rowGetSockOpt, (SOCKET s, int l, int o, char* v, int* n),
                     (s, l, o, v, n))
TARVEX_WINSOCK_ENTRY(u_long, htonl, htonl, rowHtonl, (u_long v), (v))
TARVEX_WINSOCK_ENTRY(u_short, htons, htons, rowHtons, (u_short v), (v))
TARVEX_WINSOCK_ENTRY(unsigned long, inet_addr, inet_addr, rowInetAddr, (const char* t), (t))
TARVEX_WINSOCK_ENTRY(int, listen, listen, rowListen, (SOCKET s, int b), (s, b))
TARVEX_WINSOCK_ENTRY(u_long, ntohl, ntohl, rowNtohl, (u_long v), (v))
TARVEX_WINSOCK_ENTRY(u_short, ntohs, ntohs, rowNtohs, (u_short v), (v))
TARVEX_WINSOCK_ENTRY(int, recv, recv, rowRecv, (SOCKET s, char* b, int n, int f), (s, b, n, f))
TARVEX_WINSOCK_ENTRY(int, recvfrom, recvfrom, rowRecvFrom, (SOCKET s, char* b, int n, int f, sockaddr* a, int* l),
                     (s, b, n, f, a, l))
// The SDK declares the timeout as PTIMEVAL const, a pointer to a changeable record.
TARVEX_WINSOCK_ENTRY(int, select, select, rowSelect, (int n, fd_set* r, fd_set* w, fd_set* e, PTIMEVAL t),
                     (n, r, w, e, t))
TARVEX_WINSOCK_ENTRY(int, send, send, rowSend, (SOCKET s, const char* b, int n, int f), (s, b, n, f))
TARVEX_WINSOCK_ENTRY(int, sendto, sendto, rowSendTo,
                     (SOCKET s, const char* b, int n, int f, const sockaddr* a, int l), (s, b, n, f, a, l))
TARVEX_WINSOCK_ENTRY(int, setsockopt, setsockopt, rowSetSockOpt, (SOCKET s, int l, int o, const char* v, int n),
                     (s, l, o, v, n))
TARVEX_WINSOCK_ENTRY(int, shutdown, shutdown, rowShutdown, (SOCKET s, int how), (s, how))
TARVEX_WINSOCK_ENTRY(SOCKET, socket, socket, rowSocket, (int af, int type, int protocol), (af, type, protocol))
TARVEX_WINSOCK_ENTRY(hostent*, gethostbyaddr, gethostbyaddr, rowGetHostByAddr, (const char* a, int n, int t),
                     (a, n, t))
TARVEX_WINSOCK_ENTRY(hostent*, gethostbyname, gethostbyname, rowGetHostByName, (const char* name), (name))
TARVEX_WINSOCK_ENTRY(int, gethostname, gethostname, rowGetHostName, (char* name, int n), (name, n))
TARVEX_WINSOCK_ENTRY(servent*, getservbyport, getservbyport, rowGetServByPort, (int port, const char* proto),
                     (port, proto))
TARVEX_WINSOCK_ENTRY(servent*, getservbyname, getservbyname, rowGetServByName, (const char* name, const char* proto),
                     (name, proto))
TARVEX_WINSOCK_ENTRY(void, WSASetLastError, WSASetLastError, rowWSASetLastError, (int error), (error))
TARVEX_WINSOCK_ENTRY(int, WSAGetLastError, WSAGetLastError, rowWSAGetLastError, (), ())
// The generic entry, bound to the ANSI variant ("WSASocket" is a macro).
TARVEX_WINSOCK_ENTRY(SOCKET, WSASocketGeneric, WSASocketA, rowWSASocket,
                     (int af, int type, int protocol, LPWSAPROTOCOL_INFOA info, GROUP g, DWORD flags),
                     (af, type, protocol, info, g, flags))

#undef TARVEX_WINSOCK_ENTRY

}  // namespace tarvex::winsock
