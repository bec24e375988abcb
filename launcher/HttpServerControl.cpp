#include "launcher/HttpServerControl.h"

#include <utility>

#include "connection/IdSocketHandle.h"
#include "http/IdHTTPServer.h"

namespace tarvex {

HttpServerControl::HttpServerControl() : server_(std::make_unique<TIdHTTPServer>()) {}

HttpServerControl::~HttpServerControl() = default;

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
