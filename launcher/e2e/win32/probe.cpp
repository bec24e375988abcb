// Test helper run under Wine beside the program: finds its window or its box,
// reports what it shows (as UTF-8 lines key=value) and acts on it.
//   probe window [ms]  the main window: client size, control texts, Hangul glyphs
//   probe box [ms]     the open message box: title and text; presses OK
//   probe close [ms]   asks the main window to close, as the user does
//   probe search <words>  types the words into the main window's search field and presses Enter
//   probe grow [ms]    makes the main window 100 x 80 pixels larger, as a drag of its frame does
//   probe hold <file> <ms>  opens the file letting nobody else in ("held=1"), for ms, then closes it
//   probe system        the ANSI code page and the system's texts of some Win32 errors
//   probe minimize [ms] minimizes the main window
//   probe front         how many program windows are shown, the class of the topmost shown
//                       window that is no console's, and whether the main window is minimized
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// WM_GETTEXT itself: GetWindowText does not ask another process's controls.
std::wstring textOf(HWND window) {
    wchar_t buffer[2048] = {};
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                          &ignored);
    return buffer;
}

std::string escaped(const std::wstring& text) {
    std::string out;
    for (const char c : utf8(text)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

template <class Find>
HWND waitFor(Find find, DWORD ms) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (HWND found = find()) return found;
        if (::GetTickCount() - start > ms) return nullptr;
        ::Sleep(100);
    }
}

HWND mainWindow() { return ::FindWindowW(L"TForm1", L"Tarvex autorun"); }

BOOL CALLBACK countProgramWindow(HWND window, LPARAM count) {
    wchar_t kind[64] = {};
    ::GetClassNameW(window, kind, 64);
    if (std::wstring(kind) == L"TForm1" && ::IsWindowVisible(window)) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK printChild(HWND child, LPARAM index) {
    auto* n = reinterpret_cast<int*>(index);
    wchar_t kind[64] = {};
    ::GetClassNameW(child, kind, 64);
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    std::printf("control%d=%s %ld,%ld,%ld,%ld %s\n", (*n)++, utf8(kind).c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top, escaped(textOf(child)).c_str());
    // Whether the control's font has the Hangul glyphs (missing ones give 0xFFFF).
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
    HDC dc = ::GetDC(child);
    HGDIOBJ old = ::SelectObject(dc, font);
    WORD glyphs[2] = {};
    const DWORD got = ::GetGlyphIndicesW(dc, L"\uD55C\uAE00", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    wchar_t face[64] = {};
    ::GetTextFaceW(dc, 64, face);
    std::printf("glyphs%d=%s %s\n", *n - 1, got == 2 && glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF ? "hangul" : "missing",
                utf8(face).c_str());
    ::SelectObject(dc, old);
    ::ReleaseDC(child, dc);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const DWORD ms = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 20000;
    if (command == L"window") {
        HWND window = waitFor(mainWindow, ms);
        if (window == nullptr) return 2;
        RECT client{};
        ::GetClientRect(window, &client);
        const LONG style = ::GetWindowLongW(window, GWL_STYLE);
        std::printf("client=%ldx%ld\nresizable=%d\ncaption=%s\n", client.right, client.bottom,
                    (style & WS_THICKFRAME) != 0 ? 1 : 0, escaped(textOf(window)).c_str());
        int index = 0;
        ::EnumChildWindows(window, printChild, reinterpret_cast<LPARAM>(&index));
        return 0;
    }
    if (command == L"box") {
        HWND box = waitFor([] { return ::FindWindowW(L"#32770", nullptr); }, ms);
        if (box == nullptr) return 2;
        ::Sleep(200);
        wchar_t text[2048] = {};
        ::GetDlgItemTextW(box, 0xFFFF, text, 2048);
        std::printf("title=%s\ntext=%s\n", escaped(textOf(box)).c_str(), escaped(text).c_str());
        std::fflush(stdout);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (command == L"hold" && argc > 3) {
        HANDLE file = ::CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 2;
        std::printf("held=1\n");
        std::fflush(stdout);
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
        ::CloseHandle(file);
        return 0;
    }
    if (command == L"drive" && argc > 2) {
        std::printf("type=%u\n", ::GetDriveTypeW(argv[2]));
        return 0;
    }
    if (command == L"system") {
        std::printf("acp=%u\n", ::GetACP());
        for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
            wchar_t text[512] = {};
            DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       text, 512, nullptr);
            while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) text[--n] = 0;
            std::printf("error%lu=%s\n", code, escaped(text).c_str());
        }
        return 0;
    }
    if (command == L"search" && argc > 2) {
        HWND window = waitFor(mainWindow, 20000);
        if (window == nullptr) return 2;
        // The search field is the one control that takes input: the first with a tab stop.
        HWND field = ::GetNextDlgTabItem(window, nullptr, FALSE);
        if (field == nullptr) return 3;
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]), SMTO_ABORTIFHUNG, 5000, &ignored);
        ::PostMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
        return 0;
    }
    if (command == L"grow") {
        HWND window = waitFor(mainWindow, ms);
        if (window == nullptr) return 2;
        RECT outer{};
        ::GetWindowRect(window, &outer);
        ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 80,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == L"minimize") {
        HWND window = waitFor(mainWindow, ms);
        if (window == nullptr) return 2;
        ::ShowWindow(window, SW_MINIMIZE);
        return ::IsIconic(window) ? 0 : 3;
    }
    if (command == L"front") {
        // The program's windows shown, and whether the foreground one is one of them.
        int count = 0;
        ::EnumWindows(countProgramWindow, reinterpret_cast<LPARAM>(&count));
        HWND window = mainWindow();
        // The topmost shown window other than a console's (this probe's own may lie above).
        std::wstring top;
        for (HWND w = ::GetTopWindow(nullptr); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
            wchar_t kind[64] = {};
            ::GetClassNameW(w, kind, 64);
            const std::wstring name = kind;
            if (::IsWindowVisible(w) && name != L"WineConsoleClass" && name != L"ConsoleWindowClass") {
                top = name;
                break;
            }
        }
        std::printf("windows=%d\ntop=%s\niconic=%d\n", count, utf8(top).c_str(),
                    window != nullptr && ::IsIconic(window) ? 1 : 0);
        return 0;
    }
    if (command == L"close") {
        HWND window = waitFor(mainWindow, ms);
        if (window == nullptr) return 2;
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return 1;
}
