#include "launcher/ConsoleWindow.h"

#include <ostream>
#include <utility>

#include "launcher/Unit1.h"

namespace tarvex {

ConsoleWindow::ConsoleWindow(std::ostream& out, std::ostream& err, std::function<void(const std::string&)> openUrl)
    : out_(out),
      err_(err),
      openUrl_(std::move(openUrl)),
      edit1Text_(kEdit1InitialText),
      edit2Text_(kEdit2InitialText),
      staticText1Caption_(kStaticText1InitialText) {}

void ConsoleWindow::ShowMessageBox(const std::string& text) {
    err_ << text << '\n' << std::flush;
    exitStatus_ = 1;
}

void ConsoleWindow::ShowErrorBox(const std::string& text) {
    err_ << text << '\n' << std::flush;
    exitStatus_ = 1;
}

void ConsoleWindow::OpenUrl(const std::string& url) {
    if (openUrl_) {
        openUrl_(url);
    }
}

void ConsoleWindow::Show() {
    out_ << kFormCaption << '\n' << std::flush;
}

void ConsoleWindow::Render() {
    std::string instructions = staticText1Caption_;
    for (char& c : instructions) {
        if (c == '\r') {
            c = '\n';
        }
    }
    out_ << edit1Text_ << '\n' << instructions << '\n' << edit2Text_ << '\n' << std::flush;
}

int RunConsoleProgram(ConsoleWindow& window, TForm1& form, const std::function<void()>& waitForClose) {
    window.Show();
    if (!RunEventHandler(window, [&form] { form.FormActivate(); })) {
        return 1;
    }
    if (window.Terminated()) {
        return window.ExitStatus();
    }
    window.Render();
    waitForClose();
    if (!RunEventHandler(window, [&form] { form.FormClose(); })) {
        return 1;
    }
    return 0;
}

}  // namespace tarvex
