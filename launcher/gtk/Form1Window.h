#pragma once
// The main window on GTK 3: the controls at their fixed places, the animated logo, the
// boxes, and the window's events handed to TForm1.

#include <functional>
#include <gtk/gtk.h>

#include <string>

#include "launcher/MainWindow.h"

namespace tarvex {

class TForm1;

class Form1Window final : public MainWindow {
public:
    Form1Window();
    ~Form1Window() override;
    Form1Window(const Form1Window&) = delete;
    Form1Window& operator=(const Form1Window&) = delete;

    // The logic the window's events go to; set before Show.
    void SetForm(TForm1& form) { form_ = &form; }
    // Run once the start-up sequence has ended, however it ended.
    std::function<void()> OnStartUpEnded;
    // Shows the window centred; the start-up runs at its first showing.
    void Show();
    // Closing as the user does: stops the server, and destroys the window (ending the
    // message loop) unless that failed.
    void Close();

    void SetEdit1Text(const std::string& text) override;
    void SetEdit2Text(const std::string& text) override;
    void SetStaticText1Caption(const std::string& text) override;
    void SetSearchAddress(const std::string& url) override { searchAddress_ = url; }
    void ShowMessageBox(const std::string& text) override;
    void ShowErrorBox(const std::string& text) override;
    void ShowBookAlreadyOpen(const std::string& url) override;
    void ShowNotice(const std::string& text) override;
    bool OpenUrl(const std::string& url) override;
    // work on its own thread, the window's loop run meanwhile (nested, as a box's is).
    void RunAside(const std::function<void()>& work) override;
    void Terminate() override;

private:
    static gboolean onMapEventThunk(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onStartUpThunk(gpointer self);
    static gboolean onDeleteEventThunk(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void onDestroyThunk(GtkWidget* widget, gpointer self);
    static gboolean onAsideEndedThunk(gpointer self);
    static void onSearchActivateThunk(GtkWidget* widget, gpointer self);

    void onMapEvent();
    void onStartUp();
    // True keeps the window open.
    bool onDeleteEvent();
    void showBox(GtkMessageType type, const std::string& text);

    TForm1* form_ = nullptr;
    GtkWidget* window_ = nullptr;  // destroyed with its children
    GtkWidget* image1_ = nullptr;
    GtkWidget* edit1_ = nullptr;
    GtkWidget* staticText1_ = nullptr;
    GtkWidget* edit2_ = nullptr;
    GtkWidget* searchEdit_ = nullptr;
    std::string searchAddress_;
    gulong mapHandler_ = 0;
    bool destroyed_ = false;
    bool asideRunning_ = false;  // RunAside's loop runs
};

}  // namespace tarvex
