#include "launcher/HttpServerControl.h"

#include <exception>
#include <utility>

#include "connection/IdSocketHandle.h"
#include "http/IdHTTPServer.h"

namespace tarvex {

namespace {

// A browser opens several connections at once, and a burst of connects beyond the class
// default of 15 would wait for SYN retransmits (a second and more). The system caps the
// queue at its own maximum.
constexpr int kListenQueue = 4096;

}  // namespace

HttpServerControl::HttpServerControl() : server_(std::make_unique<TIdHTTPServer>()) {
    server_->SetListenQueue(kListenQueue);
}

HttpServerControl::~HttpServerControl() {
    // Stopped before the server's destructors begin: until then its peer threads may be
    // inside its virtual calls, which a destructor running beside them would break.
    try {
        server_->SetActive(false);
    } catch (const std::exception&) {
        // Timed out: the server's own destructor stops what is left.
    }
}

int HttpServerControl::DefaultPort() const { return server_->DefaultPort(); }

void HttpServerControl::SetDefaultPort(int value) { server_->SetDefaultPort(value); }

bool HttpServerControl::KeepAlive() const { return server_->KeepAlive(); }

void HttpServerControl::SetKeepAlive(bool value) { server_->SetKeepAlive(value); }

void HttpServerControl::SetBinding(const std::string& ip, int port) {
    TIdSocketHandles& bindings = server_->Bindings();
    bindings.Clear();
    TIdSocketHandle& binding = bindings.AddBinding();
    binding.SetIP(ip);
    binding.SetPort(port);
}

bool HttpServerControl::Active() const { return server_->Active(); }

void HttpServerControl::SetActive(bool value) { server_->SetActive(value); }

void HttpServerControl::SetOnCommandGet(CommandGetHandler handler) { server_->OnCommandGet = std::move(handler); }

}  // namespace tarvex
