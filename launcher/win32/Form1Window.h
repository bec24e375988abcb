#pragma once
// The main window on Win32: the controls at their fixed places in a 415 x 310
// client area (at 96 dots per inch, scaled to the screen's: the program declares
// itself DPI-aware, so Windows does not blur it by stretching), the logo animated with GDI+, the boxes, and the window's events
// handed to TForm1.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/MainWindow.h"

namespace Gdiplus {
class Image;
}

namespace tarvex {

class TForm1;

class Form1Window final : public MainWindow {
public:
    explicit Form1Window(HINSTANCE instance);
    ~Form1Window() override;
    Form1Window(const Form1Window&) = delete;
    Form1Window& operator=(const Form1Window&) = delete;

    // The logic the window's events go to; set before Show.
    void SetForm(TForm1& form) { form_ = &form; }
    // Shows the window centred; the start-up runs once it has drawn itself.
    void Show(int showCommand);
    // The message loop, until the window is closed or termination is requested.
    int Run();

    void SetEdit1Text(const std::string& text) override;
    void SetEdit2Text(const std::string& text) override;
    void SetStaticText1Caption(const std::string& text) override;
    void SetSearchAddress(const std::string& url) override { searchAddress_ = url; }
    void ShowMessageBox(const std::string& text) override;
    void ShowErrorBox(const std::string& text) override;
    void ShowBookAlreadyOpen(const std::string& url) override;
    void ShowNotice(const std::string& text) override;
    bool OpenUrl(const std::string& url) override;
    // work on its own thread, the window's messages handled meanwhile (a nested loop, as
    // a box's is).
    void RunAside(const std::function<void()>& work) override;
    void Terminate() override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void paintLogo(HDC dc);
    void nextLogoFrame();
    void setText(HWND control, const std::string& text);
    // Enter in the search field: the browser opens the results page.
    void searchEntered();
    int scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

    int dpi_ = 96;  // the screen's, read once: the manifest asks for system DPI awareness

    TForm1* form_ = nullptr;
    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND edit1_ = nullptr;
    HWND staticText1_ = nullptr;
    HWND edit2_ = nullptr;
    HWND searchEdit_ = nullptr;
    std::string searchAddress_;
    HFONT textFont_ = nullptr;      // "맑은 고딕", 11 pixels at 96 dpi
    HFONT verticalFont_ = nullptr;  // "@맑은 고딕", 11 pixels at 96 dpi (Edit2)
    HBRUSH white_ = nullptr;
    std::unique_ptr<Gdiplus::Image> logo_;
    IStream* logoStream_ = nullptr;  // kept until the picture goes: frames decode lazily
    std::vector<UINT> frameDelays_;  // milliseconds
    UINT frame_ = 0;
    bool started_ = false;
    bool asideRunning_ = false;  // RunAside's loop runs
    bool asideEnded_ = false;    // its work has ended
};

}  // namespace tarvex
