// The program's entry on Windows: the window, its message loop, and the socket
// library released once everything that used it is gone.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

#include "errors/WideText.h"
#include "launcher/HttpServerControl.h"
#include "launcher/Platform.h"
#include "launcher/Unit1.h"
#include "launcher/win32/Form1Window.h"
#include "stack/IdStackWindows.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int showCommand) {
    ::SetProcessDPIAware();
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    int status = 0;
    try {
        tarvex::Form1Window window(instance);
        auto form = std::make_unique<tarvex::TForm1>(window, std::make_unique<tarvex::HttpServerControl>(),
                                                     tarvex::ExecutableFileName());
        window.SetForm(*form);
        window.Show(showCommand);
        status = window.Run();
        form.reset();  // stops the server when it still runs
    } catch (const std::exception& e) {
        ::MessageBoxW(nullptr, tarvex::detail::WideFromUtf8(e.what()).c_str(), L"Tarvex autorun", MB_OK | MB_ICONERROR);
        status = 1;
    }
    tarvex::ShutdownSocketLibrary();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return status;
}
