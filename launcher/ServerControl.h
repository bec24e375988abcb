#pragma once
// The part of the HTTP server component the main window relies on. The window holds
// its server only through this, so start-up runs against a stand-in in tests and
// against the real server in the program.

#include <functional>
#include <string>

namespace tarvex {

class TIdPeerThread;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// The program's handler for every GET, POST and HEAD request, called on the thread of
// the connection that carries it.
using CommandGetHandler =
    std::function<void(TIdPeerThread& thread, TIdHTTPRequestInfo& requestInfo, TIdHTTPResponseInfo& responseInfo)>;

class ServerControl {
public:
    virtual ~ServerControl() = default;

    // Port of the binding activation creates when none is configured.
    [[nodiscard]] virtual int DefaultPort() const = 0;
    virtual void SetDefaultPort(int value) = 0;
    // True keeps a connection open for further requests after an answer.
    [[nodiscard]] virtual bool KeepAlive() const = 0;
    virtual void SetKeepAlive(bool value) = 0;
    // The one address and port activation listens on, in place of 0.0.0.0 at DefaultPort.
    // Set while inactive.
    virtual void SetBinding(const std::string& ip, int port) = 0;
    // Writing True listens on the binding (else on 0.0.0.0 at DefaultPort) and returns once listening; every
    // failure is raised with Active still False. Writing False stops accepting, closes
    // the connections and waits for their threads; "Terminate Thread Timeout" is raised
    // with Active still True when they outlive the wait. Writing the current value does
    // nothing.
    [[nodiscard]] virtual bool Active() const = 0;
    virtual void SetActive(bool value) = 0;
    // Set once, before activation.
    virtual void SetOnCommandGet(CommandGetHandler handler) = 0;
};

}  // namespace tarvex
