#pragma once
// Stand-ins for the window and the server: both write what is done to them into one
// journal, so tests see the order of the steps across the two.

#include <exception>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "errors/IdException.h"
#include "launcher/MainWindow.h"
#include "launcher/ServerControl.h"

namespace tarvex::testing {

using Journal = std::vector<std::string>;

class FakeServer final : public ServerControl {
public:
    explicit FakeServer(Journal& journal) : journal_(journal) {}

    int DefaultPort() const override { return defaultPort_; }
    void SetDefaultPort(int value) override {
        journal_.push_back("DefaultPort " + std::to_string(value));
        defaultPort_ = value;
    }
    bool KeepAlive() const override { return keepAlive_; }
    void SetKeepAlive(bool value) override {
        journal_.push_back(std::string("KeepAlive ") + (value ? "True" : "False"));
        keepAlive_ = value;
    }
    void SetBinding(const std::string& ip, int port) override {
        journal_.push_back("Binding " + ip + ":" + std::to_string(port));
        bindingPort_ = port;
    }
    bool Active() const override { return active_; }
    void SetActive(bool value) override {
        journal_.push_back(std::string("Active ") + (value ? "True" : "False"));
        if (value == active_) {
            return;
        }
        if (value && heldPorts.contains(bindingPort_)) {
            throw EIdCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
        }
        // A failure leaves Active as it was, as the real server does.
        if (std::exception_ptr failure = value ? activateFailure : deactivateFailure) {
            if (!value) {
                deactivateFailure = nullptr;
            }
            std::rethrow_exception(failure);
        }
        active_ = value;
    }
    void SetOnCommandGet(CommandGetHandler handler) override { onCommandGet = std::move(handler); }

    // Raised by the next activation, and by the next deactivation (once).
    std::exception_ptr activateFailure;
    std::exception_ptr deactivateFailure;
    // Ports another program listens on: activating there fails as a bind does.
    std::set<int> heldPorts;
    CommandGetHandler onCommandGet;

private:
    Journal& journal_;
    int defaultPort_ = 80;
    int bindingPort_ = 0;
    bool keepAlive_ = false;
    bool active_ = false;
};

class FakeWindow final : public MainWindow {
public:
    explicit FakeWindow(Journal& journal) : journal_(journal) {}

    void SetEdit1Text(const std::string& text) override { journal_.push_back("Edit1 " + text); }
    void SetEdit2Text(const std::string& text) override { journal_.push_back("Edit2 " + text); }
    // Kept, not journaled: the start-up's steps stay those the tests list.
    void SetSearchAddress(const std::string& url) override { searchAddress = url; }
    void SetStaticText1Caption(const std::string& text) override {
        journal_.push_back("StaticText1");
        staticText1Caption = text;
    }
    void ShowMessageBox(const std::string& text) override {
        journal_.push_back("MessageBox " + text + (serverActiveAtBox && serverActiveAtBox() ? " (server active)" : ""));
    }
    void ShowErrorBox(const std::string& text) override { journal_.push_back("ErrorBox " + text); }
    void ShowBookAlreadyOpen(const std::string& url) override { journal_.push_back("AlreadyOpen " + url); }
    void ShowNotice(const std::string& text) override { journal_.push_back("Notice " + text); }
    bool OpenUrl(const std::string& url) override {
        journal_.push_back("OpenUrl " + url);
        if (openUrlFailure) {
            std::rethrow_exception(openUrlFailure);
        }
        return browserStarts;
    }
    void RunAside(const std::function<void()>& work) override { work(); }
    void Terminate() override { journal_.push_back("Terminate"); }

    std::string staticText1Caption;
    std::string searchAddress;
    std::function<bool()> serverActiveAtBox;
    std::exception_ptr openUrlFailure;
    bool browserStarts = true;

private:
    Journal& journal_;
};

}  // namespace tarvex::testing
