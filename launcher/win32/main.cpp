// The program's entry on Windows: the start-up (StartUp.h) with what is this system's
// own: the console it was started from, the boxes, and the window with its message loop,
// the socket library released once everything that used it is gone. With --check the
// book is checked first; started from a console, the findings are printed there as well.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/WideText.h"
#include "launcher/StartUp.h"
#include "launcher/Unit1.h"
#include "launcher/win32/Form1Window.h"
#include "stack/IdStackWindows.h"

namespace {

// Where a GUI program started from a console writes: its standard output when that was
// redirected (a file, a pipe), else the console of the process that started it, if any.
class ParentConsole {
public:
    ParentConsole() {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN) {
            handle_ = out;
        } else if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
            handle_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
            owned_ = handle_ != INVALID_HANDLE_VALUE;
        }
        DWORD mode = 0;
        console_ = handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode);
    }
    ~ParentConsole() {
        if (owned_) {
            ::CloseHandle(handle_);
        }
    }
    ParentConsole(const ParentConsole&) = delete;
    ParentConsole& operator=(const ParentConsole&) = delete;

    [[nodiscard]] bool Present() const { return handle_ != INVALID_HANDLE_VALUE; }

    // UTF-8 text: a console is given it as UTF-16, a file or pipe the bytes.
    void Write(std::string_view text) const {
        if (!Present()) {
            return;
        }
        DWORD written = 0;
        if (console_) {
            const std::wstring wide = tarvex::detail::WideFromUtf8(text);
            ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        } else {
            ::WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool owned_ = false;
    bool console_ = false;
};

void ShowErrorBox(std::string_view text) {
    ::MessageBoxW(nullptr, tarvex::detail::WideFromUtf8(text).c_str(), L"Tarvex autorun", MB_OK | MB_ICONERROR);
}

// The console it was started from, a box where there is none; always the window.
class WindowsShell final : public tarvex::StartUpShell {
public:
    WindowsShell(HINSTANCE instance, int showCommand) : instance_(instance), showCommand_(showCommand) {}

    void WriteOut(std::string_view text) override { console_.Write(text); }
    void WriteError(std::string_view line) override {
        if (console_.Present()) {
            console_.Write(std::string(line) + "\r\n");
        } else {
            ShowErrorBox(line);
        }
    }

    int RunBook(tarvex::BookRun& run) override {
        ::SetProcessDPIAware();
        Gdiplus::GdiplusStartupInput gdiplusInput;
        ULONG_PTR gdiplusToken = 0;
        Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
        int status = 0;
        try {
            tarvex::Form1Window window(instance_);
            std::unique_ptr<tarvex::TForm1> form = run.MakeForm(window);
            window.SetForm(*form);
            window.Show(showCommand_);
            const int loopStatus = window.Run();
            status = run.Ended(std::move(form), loopStatus);
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
            status = 1;
        }
        tarvex::ShutdownSocketLibrary();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        return status;
    }

private:
    const ParentConsole console_;
    HINSTANCE instance_;
    int showCommand_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand) {
    std::vector<std::string> arguments;
    int argumentCount = 0;
    if (LPWSTR* given = ::CommandLineToArgvW(::GetCommandLineW(), &argumentCount)) {
        for (int i = 1; i < argumentCount; ++i) {
            arguments.push_back(tarvex::detail::Utf8FromWide(given[i]));
        }
        ::LocalFree(given);
    }
    WindowsShell shell(instance, showCommand);
    return tarvex::RunStartUp(arguments, shell);
}
