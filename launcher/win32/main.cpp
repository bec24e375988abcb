// The program's entry on Windows: the window, its message loop, and the socket
// library released once everything that used it is gone. With --check the book is
// checked first; started from a console, the findings are printed there as well.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "errors/IdResourceStrings.h"
#include "errors/WideText.h"
#include "check/BookCheck.h"
#include "launcher/HttpServerControl.h"
#include "check/ImageCheck.h"
#include "launcher/Platform.h"
#include "launcher/ReadyIndex.h"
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
    void Write(const std::string& text) const {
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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand) {
    // First of all: what runs next is paged in from the program's file.
    tarvex::ReadProgramAhead();
    // No argument, --check alone, or --check with --write-index.
    bool checkBook = false;
    std::string image;  // --check IMAGE.iso: the check of a disc image
    bool writeIndex = false;
    std::string unknownArgument;
    int argumentCount = 0;
    if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &argumentCount)) {
        for (int i = 1; i < argumentCount && unknownArgument.empty(); ++i) {
            const std::string argument = tarvex::detail::Utf8FromWide(arguments[i]);
            if (argument == tarvex::kBookCheckArgument && !checkBook) {
                checkBook = true;
            } else if (argument == tarvex::kWriteIndexArgument && checkBook && !writeIndex && image.empty()) {
                writeIndex = true;
            } else if (checkBook && !writeIndex && image.empty() && i == 2 && !argument.empty()) {
                image = argument;
            } else {
                unknownArgument = argument.empty() ? std::string("\"\"") : argument;
            }
        }
        ::LocalFree(arguments);
    }
    if (writeIndex && !checkBook && unknownArgument.empty()) {
        unknownArgument = std::string(tarvex::kWriteIndexArgument);
    }
    const ParentConsole console;
    if (!unknownArgument.empty()) {
        const std::string message = tarvex::Format(tarvex::kUnknownArgumentMessage, unknownArgument);
        if (console.Present()) {
            console.Write(message + "\r\n");
        } else {
            ::MessageBoxW(nullptr, tarvex::detail::WideFromUtf8(message).c_str(), L"Tarvex autorun", MB_OK | MB_ICONERROR);
        }
        return 2;
    }
    if (!image.empty()) {
        // The findings to the console it was started from, as a publisher's build reads them.
        try {
            const tarvex::BookCheckReport report = tarvex::CheckDiscImage(image);
            console.Write(tarvex::BookCheckLines(report));
            return report.HasFaults() ? 1 : 0;
        } catch (const std::exception& e) {
            if (console.Present()) {
                console.Write(std::string(e.what()) + "\r\n");
            } else {
                ::MessageBoxW(nullptr, tarvex::detail::WideFromUtf8(e.what()).c_str(), L"Tarvex autorun", MB_OK | MB_ICONERROR);
            }
            return 1;
        }
    }
    ::SetProcessDPIAware();
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    int status = 0;
    bool faults = false;
    try {
        tarvex::Form1Window window(instance);
        auto form = std::make_unique<tarvex::TForm1>(window, std::make_unique<tarvex::HttpServerControl>(),
                                                     tarvex::ExecutableFileName());
        if (checkBook) {
            form->EnableBookCheck([&console, &faults, writeIndex](const tarvex::BookCheckReport& report) {
                faults = report.HasFaults();
                console.Write(tarvex::BookCheckLines(report));
                console.Write(writeIndex ? tarvex::WriteReadyIndex(report.contentFolder)
                                         : tarvex::ReadyIndexLine(report.contentFolder));
            });
        }
        window.SetForm(*form);
        window.Show(showCommand);
        status = window.Run();
        // A start-up that stopped at an error ends with 1, once the window is closed.
        if (form->StartUpFailed()) status = 1;
        form.reset();  // stops the server when it still runs
    } catch (const std::exception& e) {
        ::MessageBoxW(nullptr, tarvex::detail::WideFromUtf8(e.what()).c_str(), L"Tarvex autorun", MB_OK | MB_ICONERROR);
        status = 1;
    }
    tarvex::ShutdownSocketLibrary();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    // The check's verdict, for a build that runs it: 1 when something is missing or cannot work.
    return status != 0 ? status : (faults ? 1 : 0);
}
