#include "launcher/win32/Form1Window.h"

#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "launcher/Form1Layout.h"
#include "launcher/Platform.h"
#include "launcher/RunningBook.h"
#include "launcher/Unit1.h"
#include "launcher/gtk/LogoGif.h"
#include "search/SearchPage.h"
#include "errors/WideText.h"

namespace tarvex {

namespace {

using detail::kClientHeight;
using detail::kClientWidth;
using detail::kEdit1;
using detail::kEdit2;
using detail::kImage1;
using detail::kSearchEdit;
using detail::kStaticText1;
using detail::Placement;
// The ordinary sizeable frame (as the GTK window has); the controls keep their places.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr UINT kStartUpMessage = WM_APP + 1;
constexpr UINT kAsideEndedMessage = WM_APP + 2;
constexpr UINT_PTR kLogoTimer = 1;
constexpr const wchar_t* kClassName = L"TForm1";

std::wstring wide(std::string_view text) { return detail::WideFromUtf8(text); }

// The controls' lines are separated by CR; a static control breaks lines at CR LF.
std::string withLineBreaks(const std::string& text) {
    // Expects CR alone between lines: "a\rb" becomes "a\r\nb".
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The height is passed as a negative number, which asks for the height of the characters; a
// positive one would mean the whole cell with its internal leading.
HFONT koreanFont(const wchar_t* face, int pixels) {
    // HANGUL_CHARSET: Windows then picks a Korean font when the face is missing.
    return ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, HANGUL_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// The full file name of a process's program, "" when the system does not tell.
std::wstring programOfProcess(DWORD processId) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    std::wstring name(32768, L'\0');
    DWORD length = static_cast<DWORD>(name.size());
    const BOOL known = ::QueryFullProcessImageNameW(process, 0, name.data(), &length);
    ::CloseHandle(process);
    name.resize(known ? length : 0);
    return name;
}

struct RunningWindowSearch {
    HWND own;
    std::string program;
    HWND found;
};

// A window of this class whose process runs this same program file is the running
// book's: another book's program lies in another folder. The file, not its name: the
// running one may have been started as D:\book\autorun.exe and this one as
// Z:\...\AUTORUN.EXE.
BOOL CALLBACK findRunningWindow(HWND candidate, LPARAM searchAddress) {
    auto& search = *reinterpret_cast<RunningWindowSearch*>(searchAddress);
    wchar_t className[64] = {};
    if (candidate == search.own || ::GetClassNameW(candidate, className, 64) == 0 ||
        std::wstring_view(className) != kClassName) {
        return TRUE;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(candidate, &processId);
    if (processId == ::GetCurrentProcessId()) return TRUE;
    const std::wstring program = programOfProcess(processId);
    if (program.empty() || !IsSameFile(detail::Utf8FromWide(program), search.program)) {
        return TRUE;
    }
    search.found = candidate;
    return FALSE;
}

}  // namespace

Form1Window::Form1Window(HINSTANCE instance) : instance_(instance) {
    if (HDC screen = ::GetDC(nullptr)) {
        // 96 dpi is Windows' 100% scale and serves as the lower bound.
        dpi_ = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
        ::ReleaseDC(nullptr, screen);
    }
    white_ = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    textFont_ = koreanFont(L"맑은 고딕", scaled(11));
    // The "@" before the face name selects the variant for vertical writing, with Korean glyphs
    // turned by 90 degrees. Edit2 uses it.
    verticalFont_ = koreanFont(L"@맑은 고딕", scaled(11));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Form1Window::windowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = white_;
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);

    // The layout gives the size of the client area; the call below widens the rectangle by frame
    // and title bar, so the controls fit inside.
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres the window in the work area, which leaves out the taskbar. If the frame is larger,
    // the offset would be negative, and the clamp to 0 keeps the upper left corner with the title
    // bar reachable: 1000 available and 1200 needed gives -100, so 0.
    const int left = work.left + std::max(0L, (work.right - work.left - width) / 2);
    const int top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
    // Passing this as the last argument lets windowProcedure connect window and object while the
    // call is still running.
    window_ = ::CreateWindowExW(0, kClassName, wide(kFormCaption).c_str(), kStyle, left, top, width, height, nullptr,
                                nullptr, instance_, this);

    // The logo from the bytes built into the program.
    logoStream_ = ::SHCreateMemStream(detail::kLogoGif, static_cast<UINT>(detail::kLogoGifSize));
    if (logoStream_ != nullptr) {
        // GDI+ must already be started when the image is made, and must stay so until the
        // destructor has deleted it.
        logo_ = std::make_unique<Gdiplus::Image>(logoStream_);
        const UINT frames = logo_->GetFrameCount(&Gdiplus::FrameDimensionTime);
        const UINT size = logo_->GetPropertyItemSize(PropertyTagFrameDelay);
        // A still picture leaves frameDelays_ empty, and then no timer is ever set.
        if (frames > 1 && size >= sizeof(Gdiplus::PropertyItem)) {
            // The item has a variable size: its header is followed by the values, and item->value
            // points into this same buffer. The buffer therefore has to live until the delays are
            // copied.
            std::vector<unsigned char> buffer(size);
            auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
            if (logo_->GetPropertyItem(PropertyTagFrameDelay, size, item) == Gdiplus::Ok) {
                const auto* delays = static_cast<const UINT*>(item->value);
                // Takes the smaller number, so a list shorter than the frame count is not read
                // past its end. A stored delay of 5 hundredths becomes 50 ms.
                const UINT count = std::min<UINT>(frames, item->length / sizeof(UINT));
                // Hundredths of a second; a zero delay plays as 100 ms, as browsers do.
                for (UINT i = 0; i < count; ++i) frameDelays_.push_back(delays[i] == 0 ? 100 : delays[i] * 10);
            }
        }
    }
    createControls();
}

// The order matters. DestroyWindow still sends messages to handle, so it runs while the members
// are intact, and it takes the controls with it before their fonts are deleted. The image may read
// from its stream for as long as it lives, so it goes before the stream is released. The white
// brush is a stock object and is not deleted.
Form1Window::~Form1Window() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    logo_.reset();
    if (logoStream_ != nullptr) logoStream_->Release();
    ::DeleteObject(textFont_);
    ::DeleteObject(verticalFont_);
}

void Form1Window::createControls() {
    const auto make = [this](const wchar_t* kind, DWORD style, const Placement& at, std::string_view text,
                             HFONT font) {
        HWND control = ::CreateWindowExW(0, kind, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, scaled(at.left),
                                         scaled(at.top), scaled(at.width), scaled(at.height), window_, nullptr, instance_, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    // No border, no tab stop, the text not selected on entry.
    edit1_ = make(L"EDIT", ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, kEdit1, kEdit1InitialText, textFont_);
    staticText1_ = make(L"STATIC", SS_LEFT | SS_NOPREFIX, kStaticText1, kStaticText1InitialText, textFont_);
    edit2_ = make(L"EDIT", ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, kEdit2, kEdit2InitialText, verticalFont_);
    // The one control that takes input: the search field, with its hint while empty.
    searchEdit_ = make(L"EDIT", WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, kSearchEdit, "", textFont_);
    ::SendMessageW(searchEdit_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wide(kSearchEditHint).c_str()));
}

void Form1Window::searchEntered() {
    // Before the server runs there is nothing to search.
    if (searchAddress_.empty()) return;
    std::wstring words(static_cast<std::size_t>(::GetWindowTextLengthW(searchEdit_)) + 1, L'\0');
    words.resize(static_cast<std::size_t>(::GetWindowTextW(searchEdit_, words.data(), static_cast<int>(words.size()))));
    const std::string url = searchAddress_ + EncodedSearchWords(detail::Utf8FromWide(words));
    if (!OpenUrl(url)) {
        ShowNotice(BrowserNotStartedMessage(url));
    }
}

void Form1Window::Show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
    // Starts with the delay of frame 0, the one shown first.
    if (!frameDelays_.empty()) ::SetTimer(window_, kLogoTimer, frameDelays_[0], nullptr);
    // The start-up runs once, after the window has drawn itself.
    ::PostMessageW(window_, kStartUpMessage, 0, 0);
}

int Form1Window::Run() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A one-line edit control tells nobody of Enter: the loop sees it first (and the
        // character it would make, which only beeps, is left out).
        if (message.hwnd == searchEdit_ && (message.message == WM_KEYDOWN || message.message == WM_CHAR) &&
            message.wParam == VK_RETURN) {
            if (message.message == WM_KEYDOWN) searchEntered();
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// The window may already be gone (closed while a box was open): its controls
// are then left alone.
void Form1Window::setText(HWND control, const std::string& text) {
    if (window_ != nullptr) ::SetWindowTextW(control, wide(text).c_str());
}

void Form1Window::SetEdit1Text(const std::string& text) { setText(edit1_, text); }
void Form1Window::SetEdit2Text(const std::string& text) { setText(edit2_, text); }
void Form1Window::SetStaticText1Caption(const std::string& text) { setText(staticText1_, withLineBreaks(text)); }

void Form1Window::ShowMessageBox(const std::string& text) {
    ::MessageBoxW(window_, wide(text).c_str(), wide(kFormCaption).c_str(), MB_OK);
}

void Form1Window::ShowErrorBox(const std::string& text) {
    ::MessageBoxW(window_, wide(text).c_str(), wide(kFormCaption).c_str(), MB_OK | MB_ICONERROR);
}

void Form1Window::ShowBookAlreadyOpen(const std::string& /*url*/) {
    RunningWindowSearch search{window_, ExecutableFileName(), nullptr};
    ::EnumWindows(findRunningWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return;
    // This start was the reader's own, so the system lets it hand the front on.
    if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
    ::SetForegroundWindow(search.found);
}

void Form1Window::ShowNotice(const std::string& text) {
    ::MessageBoxW(window_, wide(text).c_str(), wide(kFormCaption).c_str(), MB_OK | MB_ICONWARNING);
}

bool Form1Window::OpenUrl(const std::string& url) { return OpenUrlWithDesktop(url); }

void Form1Window::RunAside(const std::function<void()>& work) {
    std::exception_ptr failure;
    asideRunning_ = true;
    asideEnded_ = false;
    HWND window = window_;
    std::thread worker([&work, &failure, window] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ::PostMessageW(window, kAsideEndedMessage, 0, 0);
    });
    MSG message{};
    bool quit = false;
    while (!asideEnded_) {
        if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
            quit = true;  // passed on once the work has ended
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    worker.join();
    asideRunning_ = false;
    if (quit) ::PostQuitMessage(static_cast<int>(message.wParam));
    if (failure) std::rethrow_exception(failure);
}

// Only ends the loop in Run; the window itself is left for the destructor to destroy.
void Form1Window::Terminate() { ::PostQuitMessage(0); }

void Form1Window::paintLogo(HDC dc) {
    if (!logo_) return;
    Gdiplus::Graphics graphics(dc);
    graphics.DrawImage(logo_.get(), scaled(kImage1.left), scaled(kImage1.top), scaled(kImage1.width),
                       scaled(kImage1.height));
}

void Form1Window::nextLogoFrame() {
    if (frameDelays_.empty()) return;
    // Wraps around at the number of delays: with three, the frames run 0, 1, 2, 0.
    frame_ = (frame_ + 1) % static_cast<UINT>(frameDelays_.size());
    logo_->SelectActiveFrame(&Gdiplus::FrameDimensionTime, frame_);
    // Only the logo's rectangle is redrawn, and without erasing it first, which would flicker.
    // Setting a timer with the same id replaces the running one, so each frame gets its own delay.
    const RECT area{scaled(kImage1.left), scaled(kImage1.top), scaled(kImage1.left + kImage1.width),
                    scaled(kImage1.top + kImage1.height)};
    ::InvalidateRect(window_, &area, FALSE);
    ::SetTimer(window_, kLogoTimer, frameDelays_[frame_], nullptr);
}

LRESULT CALLBACK Form1Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Form1Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // handle passes window_ to DefWindowProcW, and messages arrive before CreateWindowExW has
        // returned, so the member has to be set here already.
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Form1Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, when no object is attached yet; they get the default
    // treatment.
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT Form1Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kStartUpMessage:
            if (!started_ && form_ != nullptr) {
                started_ = true;
                RunEventHandler(*this, [this] { form_->FormActivate(); });
            }
            return 0;
        case kAsideEndedMessage:
            asideEnded_ = true;
            return 0;
        case WM_TIMER:
            if (wParam == kLogoTimer) nextLogoFrame();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window_, &paint);
            paintLogo(dc);
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            // White behind every control, as the window.
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, RGB(255, 255, 255));
            ::SetTextColor(dc, RGB(0, 0, 0));
            return reinterpret_cast<LRESULT>(white_);
        }
        case WM_CLOSE:
            // Closed while the start-up waits: nothing is left to keep.
            if (asideRunning_) EndProgramAtOnce();
            // A server that could not be stopped keeps the window open.
            if (form_ == nullptr || RunEventHandler(*this, [this] { form_->FormClose(); })) {
                ::DestroyWindow(window_);
            }
            return 0;
        case WM_DESTROY:
            ::KillTimer(window_, kLogoTimer);
            ::PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            HWND window = window_;
            window_ = nullptr;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace tarvex
