#include "launcher/ConsoleWindow.h"

#include <string_view>
#include <utility>

#include "errors/IdException.h"
#include "launcher/Platform.h"
#include "launcher/ReadyIndex.h"
#include "launcher/Unit1.h"

namespace tarvex {

namespace {

// Each text goes out whole at once, as the user reads it.
void WriteLine(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::FILE* out, std::FILE* err, std::function<void(const std::string&)> openUrl)
    : out_(out),
      err_(err),
      openUrl_(std::move(openUrl)),
      edit1Text_(kEdit1InitialText),
      edit2Text_(kEdit2InitialText),
      staticText1Caption_(kStaticText1InitialText) {}

void ConsoleWindow::ShowMessageBox(const std::string& text) {
    WriteLine(err_, text);
    exitStatus_ = 1;
}

void ConsoleWindow::ShowErrorBox(const std::string& text) {
    WriteLine(err_, text);
    exitStatus_ = 1;
}

void ConsoleWindow::ShowBookAlreadyOpen(const std::string& url) {
    WriteLine(out_, AlreadyOpenLine(url));
}

void ConsoleWindow::OpenUrl(const std::string& url) {
    if (openUrl_) {
        openUrl_(url);
    }
}

void ConsoleWindow::Show() {
    WriteLine(out_, kFormCaption);
}

void ConsoleWindow::Render() {
    std::string instructions = staticText1Caption_;
    for (char& c : instructions) {
        if (c == '\r') {
            c = '\n';
        }
    }
    const std::string search = searchAddress_.empty() ? std::string() : std::string(kSearchLinePrefix) + searchAddress_ + '\n';
    WriteLine(out_, edit1Text_ + '\n' + search + instructions + '\n' + edit2Text_);
}

int RunConsoleProgram(ConsoleWindow& window, TForm1& form, const std::function<void()>& waitForClose,
                      const std::function<void()>& startUpEnded) {
    window.Show();
    const bool started = RunEventHandler(window, [&form] { form.FormActivate(); });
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

int RunBookCheckOnTerminal(const std::string& executableFileName, std::FILE* out, std::FILE* err, bool writeIndex) {
    const std::string contentFolder = ExtractFilePath(executableFileName);
    int serverPort = kDefaultServerPort;
    std::string startDocument(kDefaultStartDocument);
    try {
        if (contentFolder.empty()) {
            throw EInOutError(kNoProgramFolderMessage);
        }
        detail::ReadRunFileSettings(contentFolder, serverPort, startDocument);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s\n", e.what());
        return 1;
    }
    const BookCheckReport report = CheckBook(contentFolder, startDocument, serverPort);
    std::fputs(BookCheckLines(report).c_str(), out);
    if (!writeIndex) {
        std::fputs(ReadyIndexLine(contentFolder).c_str(), out);
    } else {
        try {
            std::fputs(WriteReadyIndex(contentFolder).c_str(), out);
        } catch (const std::exception& e) {
            std::fflush(out);
            std::fprintf(err, "%s\n", e.what());
            return 1;
        }
    }
    std::fflush(out);
    return report.HasFaults() ? 1 : 0;
}

}  // namespace tarvex
