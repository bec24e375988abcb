#pragma once
// What the start-up logic needs of its window, kept free of any toolkit: the GTK
// window and the terminal implement it, and so do the tests.

#include <functional>
#include <string>

namespace tarvex {

class MainWindow {
public:
    virtual ~MainWindow() = default;

    virtual void SetEdit1Text(const std::string& text) = 0;
    virtual void SetEdit2Text(const std::string& text) = 0;
    // Lines separated by CR.
    virtual void SetStaticText1Caption(const std::string& text) = 0;
    // A modal box with an OK button; returns once it is dismissed.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The box for an error that left an event handler.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // The book is already open, at url, in another start of this program: its window is
    // brought to the front where the system lets one, and the terminal gets one line.
    // No box.
    virtual void ShowBookAlreadyOpen(const std::string& url) = 0;
    // A box that tells the reader something and lets the start-up go on once dismissed
    // (the terminal: one more text on standard error, not counted as a failure).
    virtual void ShowNotice(const std::string& text) = 0;
    // Asks the desktop to open a URL in the default browser; false when no browser
    // could be started.
    [[nodiscard]] virtual bool OpenUrl(const std::string& url) = 0;
    // Runs work on another thread while the window goes on being drawn and heard; returns
    // once work has ended, raising what it raised. Closing the window meanwhile ends the
    // program at once. work touches no control.
    virtual void RunAside(const std::function<void()>& work) = 0;
    // The results page's address without words: the search field under the URL opens
    // it with the words typed there; the terminal shows it on a line of its own.
    virtual void SetSearchAddress(const std::string& /*url*/) {}
    // Requests the end of the program: the message loop ends, then the window and its
    // server are destroyed.
    virtual void Terminate() = 0;
};

}  // namespace tarvex
