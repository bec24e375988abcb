#pragma once
// The terminal as the main window, for machines without a display: the texts go to
// standard output, the boxes to standard error. Written with C's streams: the C++
// streams would set up every locale facet at the program's start.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "launcher/MainWindow.h"

namespace tarvex {

class TForm1;

// Before the search address on the terminal.
inline constexpr std::string_view kSearchLinePrefix = "찾기 : ";

class ConsoleWindow final : public MainWindow {
public:
    // openUrl: how a URL reaches the browser; false when no browser could be started.
    ConsoleWindow(std::FILE* out, std::FILE* err, std::function<bool(const std::string&)> openUrl);

    void SetEdit1Text(const std::string& text) override { edit1Text_ = text; }
    void SetEdit2Text(const std::string& text) override { edit2Text_ = text; }
    void SetStaticText1Caption(const std::string& text) override { staticText1Caption_ = text; }
    void SetSearchAddress(const std::string& url) override { searchAddress_ = url; }
    void ShowMessageBox(const std::string& text) override;
    void ShowErrorBox(const std::string& text) override;
    void ShowBookAlreadyOpen(const std::string& url) override;
    void ShowNotice(const std::string& text) override;
    bool OpenUrl(const std::string& url) override;
    // Here the start-up has no loop to keep: work runs at once (a stop signal ends the
    // program meanwhile, as during all of the start-up).
    void RunAside(const std::function<void()>& work) override { work(); }
    void Terminate() override { terminated_ = true; }

    // Writes the caption: the window is shown.
    void Show();
    // Writes the controls' texts from top to bottom: URL line, the search address on a
    // line of its own (words go after "q="), instruction lines, version; then how to stop
    // the program.
    void Render();

    [[nodiscard]] bool Terminated() const { return terminated_; }
    // 1 once a message box or an error box was shown, else 0.
    [[nodiscard]] int ExitStatus() const { return exitStatus_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    std::function<bool(const std::string&)> openUrl_;
    std::string edit1Text_;
    std::string edit2Text_;
    std::string staticText1Caption_;
    std::string searchAddress_;
    bool terminated_ = false;
    int exitStatus_ = 0;
};

// Runs the program's life on the terminal: shows the window, runs the start-up, then
// waits with waitForClose (which returns when the user asks to close, by a signal for
// one) and closes. Returns the exit status: 1 when a box was shown (start-up failed,
// no start document, or the server could not be stopped), else 0. When it returns with
// the server still active, deactivation timed out. startUpEnded, when given, runs once
// the start-up sequence has ended, however it ended.
int RunConsoleProgram(ConsoleWindow& window, TForm1& form, const std::function<void()>& waitForClose,
                      const std::function<void()>& startUpEnded = {});

}  // namespace tarvex
