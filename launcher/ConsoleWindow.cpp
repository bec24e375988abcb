/*
 * Shows the program on two text streams instead of a window. The texts are kept in fields and
 * printed together by Render, while boxes and notices go out at once. RunConsoleProgram fixes the
 * order: caption, activation, texts, waiting, closing.
 */
#include "launcher/ConsoleWindow.h"

#include <string_view>
#include <utility>

#include "launcher/Unit1.h"

namespace tarvex {

namespace {

// A terminal has no close button: how the reader ends the program instead.
constexpr std::string_view kStopHint = "이북을 다 읽으셨으면 Ctrl+C를 눌러 이 프로그램을 끝내십시오. (Press Ctrl+C to stop.)";

// Each text goes out whole at once, as the user reads it.
void WriteLine(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    // The program may block for a long time afterwards, and without the flush a buffered stream
    // would hold the text back.
    std::fflush(to);
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::FILE* out, std::FILE* err, std::function<bool(const std::string&)> openUrl)
    : out_(out),
      err_(err),
      openUrl_(std::move(openUrl)),
      edit1Text_(kEdit1InitialText),
      edit2Text_(kEdit2InitialText),
      staticText1Caption_(kStaticText1InitialText) {}

void ConsoleWindow::ShowMessageBox(const std::string& text) {
    WriteLine(err_, text);
    // Only recorded here: RunConsoleProgram returns it if the window was terminated during
    // start-up.
    exitStatus_ = 1;
}

void ConsoleWindow::ShowErrorBox(const std::string& text) {
    WriteLine(err_, text);
    exitStatus_ = 1;
}

void ConsoleWindow::ShowBookAlreadyOpen(const std::string& url) {
    WriteLine(out_, AlreadyOpenLine(url));
}

void ConsoleWindow::ShowNotice(const std::string& text) { WriteLine(err_, text); }

// Without an opener the call counts as a success.
bool ConsoleWindow::OpenUrl(const std::string& url) { return openUrl_ ? openUrl_(url) : true; }

void ConsoleWindow::Show() {
    WriteLine(out_, kFormCaption);
}

void ConsoleWindow::Render() {
    std::string instructions = staticText1Caption_;
    // A bare "\r" would send a terminal back to the start of the line and overwrite it.
    for (char& c : instructions) {
        if (c == '\r') {
            c = '\n';
        }
    }
    // The line brings its own line break, so an empty address leaves no blank line.
    const std::string search = searchAddress_.empty() ? std::string() : std::string(kSearchLinePrefix) + searchAddress_ + '\n';
    WriteLine(out_, edit1Text_ + '\n' + search + instructions + '\n' + edit2Text_ + '\n' + std::string(kStopHint));
}

int RunConsoleProgram(ConsoleWindow& window, TForm1& form, const std::function<void()>& waitForClose,
                      const std::function<void()>& startUpEnded) {
    window.Show();
    const bool started = RunEventHandler(window, [&form] { form.FormActivate(); });
    // Called whether or not activation succeeded, and before any return; it may be empty, unlike
    // waitForClose.
    if (startUpEnded) {
        startUpEnded();
    }
    if (!started) {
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
