/*
 * Forwards the window's port, keep-alive, binding and activation calls to one TIdHTTPServer,
 * created in the constructor and owned until destruction.
 */
#pragma once
// The real HTTP server behind the main window's server contract.

#include <memory>

#include "launcher/ServerControl.h"

namespace tarvex {

// A declaration is enough here: the constructor and destructor, which need the complete type for
// unique_ptr, are defined in the .cpp file.
class TIdHTTPServer;

class HttpServerControl final : public ServerControl {
public:
    HttpServerControl();
    // Destroying the server deactivates it.
    ~HttpServerControl() override;
    HttpServerControl(const HttpServerControl&) = delete;
    HttpServerControl& operator=(const HttpServerControl&) = delete;

    [[nodiscard]] int DefaultPort() const override;
    void SetDefaultPort(int value) override;
    [[nodiscard]] bool KeepAlive() const override;
    void SetKeepAlive(bool value) override;
    void SetBinding(const std::string& ip, int port) override;
    [[nodiscard]] bool Active() const override;
    void SetActive(bool value) override;
    void SetOnCommandGet(CommandGetHandler handler) override;

    // The reference is valid only while this object lives.
    [[nodiscard]] TIdHTTPServer& Server() { return *server_; }

private:
    std::unique_ptr<TIdHTTPServer> server_;
};

}  // namespace tarvex
