#include "launcher/gtk/Form1Window.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "launcher/Form1Layout.h"
#include "launcher/Platform.h"
#include "launcher/Unit1.h"
#include "launcher/gtk/GtkLibrary.h"
#include "launcher/gtk/LogoGif.h"
#include "search/SearchPage.h"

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

constexpr int kEdit2LineHeight = 16;

// White window; the Korean font asked for first, then the installed Korean fonts;
// edit boxes without border, read-only to the eye.
constexpr const char* kStyle =
    "window, viewport, scrolledwindow { background-color: #ffffff; }\n"
    ".form1-text { font-family: \"맑은 고딕\", \"Malgun Gothic\", \"NanumGothic\", \"Nanum Gothic\", sans-serif;"
    " font-size: 11px; color: #000000; }\n"
    "entry.form1-text { border: none; box-shadow: none; background: #ffffff; min-height: 0;"
    " padding: 0 2px; outline: none; }\n"
    "entry.form1-search { border: 1px solid #a0a0a0; border-radius: 0; box-shadow: none; background: #ffffff;"
    " min-height: 0; padding: 0 2px; }\n";

struct UnrefDeleter {
    void operator()(gpointer object) const { gtk.g_object_unref(object); }
};

// The picture control with the animated logo; an empty picture when it cannot be read.
GtkWidget* MakeLogoImage() {
    const std::unique_ptr<GdkPixbufLoader, UnrefDeleter> loader(gtk.gdk_pixbuf_loader_new_with_type("gif", nullptr));
    if (!loader) {
        return gtk.gtk_image_new();
    }
    GError* error = nullptr;
    const bool written = gtk.gdk_pixbuf_loader_write(loader.get(), detail::kLogoGif, detail::kLogoGifSize, &error) != 0;
    gtk.g_clear_error(&error);
    const bool closed = gtk.gdk_pixbuf_loader_close(loader.get(), &error) != 0;
    gtk.g_clear_error(&error);
    GdkPixbufAnimation* animation = written && closed ? gtk.gdk_pixbuf_loader_get_animation(loader.get()) : nullptr;
    // The image takes its own reference to the animation, which outlives the loader.
    return animation != nullptr ? gtk.gtk_image_new_from_animation(animation) : gtk.gtk_image_new();
}

gulong Connect(GtkWidget* widget, const char* signal, GCallback handler, gpointer data) {
    return gtk.g_signal_connect_data(widget, signal, handler, data, nullptr, GConnectFlags{});
}

void Warn(const char* text) { gtk.g_log(G_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "%s", text); }

GtkWidget* MakeEdit(const char* text) {
    GtkWidget* entry = gtk.gtk_entry_new();
    gtk.gtk_entry_set_text(GTK_ENTRY(entry), text);
    gtk.gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk.gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    // The placement alone decides the width.
    gtk.gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk.gtk_entry_set_max_width_chars(GTK_ENTRY(entry), 1);
    return entry;
}

void Place(GtkWidget* fixed, GtkWidget* widget, const Placement& at) {
    gtk.gtk_widget_set_size_request(widget, at.width, at.height);
    gtk.gtk_widget_set_can_focus(widget, FALSE);  // no control is a tab stop
    gtk.gtk_fixed_put(GTK_FIXED(fixed), widget, at.left, at.top);
}

std::string WithLineBreaks(std::string text) {
    for (char& c : text) {
        if (c == '\r') {
            c = '\n';
        }
    }
    return text;
}

}  // namespace

Form1Window::Form1Window() {
    const std::unique_ptr<GtkCssProvider, UnrefDeleter> css(gtk.gtk_css_provider_new());
    gtk.gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
    gtk.gtk_style_context_add_provider_for_screen(gtk.gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    window_ = gtk.gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk.gtk_window_set_title(GTK_WINDOW(window_), kFormCaption.data());
    gtk.gtk_window_set_default_size(GTK_WINDOW(window_), kClientWidth, kClientHeight);
    gtk.gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

    // Edit2 reaches below the client area; the scrolled window clips it there instead of
    // letting it make the window taller.
    GtkWidget* scroller = gtk.gtk_scrolled_window_new(nullptr, nullptr);
    gtk.gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
    gtk.gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_NONE);
    gtk.gtk_widget_set_size_request(scroller, kClientWidth, kClientHeight);
    GtkWidget* viewport = gtk.gtk_viewport_new(nullptr, nullptr);
    gtk.gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    GtkWidget* fixed = gtk.gtk_fixed_new();
    gtk.gtk_container_add(GTK_CONTAINER(viewport), fixed);
    gtk.gtk_container_add(GTK_CONTAINER(scroller), viewport);
    gtk.gtk_container_add(GTK_CONTAINER(window_), scroller);

    image1_ = MakeLogoImage();
    Place(fixed, image1_, kImage1);

    edit1_ = MakeEdit(kEdit1InitialText.data());
    Place(fixed, edit1_, kEdit1);

    staticText1_ = gtk.gtk_label_new(kStaticText1InitialText.data());
    gtk.gtk_label_set_xalign(GTK_LABEL(staticText1_), 0.0F);
    gtk.gtk_label_set_yalign(GTK_LABEL(staticText1_), 0.0F);
    gtk.gtk_label_set_line_wrap(GTK_LABEL(staticText1_), TRUE);
    gtk.gtk_label_set_line_wrap_mode(GTK_LABEL(staticText1_), PANGO_WRAP_WORD_CHAR);
    gtk.gtk_label_set_max_width_chars(GTK_LABEL(staticText1_), 1);  // fixed size, no auto-size
    Place(fixed, staticText1_, kStaticText1);

    edit2_ = MakeEdit(kEdit2InitialText.data());
    // An entry centres its line in its height, and 32 pixels from 288 would set "ver" on
    // the client area's bottom edge: one line's height keeps it where a Windows edit box
    // draws it, at the top of its place.
    Place(fixed, edit2_, Placement{kEdit2.left, kEdit2.top, kEdit2.width, kEdit2LineHeight});

    // The one control that takes input (and focus).
    searchEdit_ = gtk.gtk_entry_new();
    gtk.gtk_entry_set_placeholder_text(GTK_ENTRY(searchEdit_), kSearchEditHint.data());
    gtk.gtk_entry_set_width_chars(GTK_ENTRY(searchEdit_), 1);
    gtk.gtk_entry_set_max_width_chars(GTK_ENTRY(searchEdit_), 1);
    gtk.gtk_widget_set_size_request(searchEdit_, kSearchEdit.width, kSearchEdit.height);
    gtk.gtk_fixed_put(GTK_FIXED(fixed), searchEdit_, kSearchEdit.left, kSearchEdit.top);
    Connect(searchEdit_, "activate", G_CALLBACK(onSearchActivateThunk), this);

    for (GtkWidget* widget : {edit1_, staticText1_, edit2_, searchEdit_}) {
        gtk.gtk_style_context_add_class(gtk.gtk_widget_get_style_context(widget), "form1-text");
    }
    gtk.gtk_style_context_add_class(gtk.gtk_widget_get_style_context(searchEdit_), "form1-search");

    mapHandler_ = Connect(window_, "map-event", G_CALLBACK(onMapEventThunk), this);
    Connect(window_, "delete-event", G_CALLBACK(onDeleteEventThunk), this);
    Connect(window_, "destroy", G_CALLBACK(onDestroyThunk), this);
}

Form1Window::~Form1Window() {
    if (!destroyed_) {
        gtk.g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk.gtk_widget_destroy(window_);
    }
}

void Form1Window::Show() {
    gtk.gtk_widget_show_all(window_);
    // GTK hides an entry's hint while it has the focus: the search field waits for a click.
    gtk.gtk_window_set_focus(GTK_WINDOW(window_), nullptr);
}

void Form1Window::Close() {
    if (!destroyed_ && !onDeleteEvent()) {
        gtk.gtk_widget_destroy(window_);
    }
}

// The window may already be gone (closed by a signal while a box was open): its
// controls are then left alone.
void Form1Window::SetEdit1Text(const std::string& text) {
    if (!destroyed_) {
        gtk.gtk_entry_set_text(GTK_ENTRY(edit1_), text.c_str());
    }
}

void Form1Window::SetEdit2Text(const std::string& text) {
    if (!destroyed_) {
        gtk.gtk_entry_set_text(GTK_ENTRY(edit2_), text.c_str());
    }
}

void Form1Window::SetStaticText1Caption(const std::string& text) {
    if (!destroyed_) {
        gtk.gtk_label_set_text(GTK_LABEL(staticText1_), WithLineBreaks(text).c_str());
    }
}

void Form1Window::onSearchActivateThunk(GtkWidget* /*widget*/, gpointer self) {
    auto* window = static_cast<Form1Window*>(self);
    // Before the server runs there is nothing to search.
    if (!window->searchAddress_.empty()) {
        const char* words = gtk.gtk_entry_get_text(GTK_ENTRY(window->searchEdit_));
        const std::string url = window->searchAddress_ + EncodedSearchWords(words != nullptr ? words : "");
        if (!window->OpenUrl(url)) {
            window->ShowNotice(BrowserNotStartedMessage(url));
        }
    }
}

void Form1Window::ShowMessageBox(const std::string& text) { showBox(GTK_MESSAGE_INFO, text); }

void Form1Window::ShowErrorBox(const std::string& text) { showBox(GTK_MESSAGE_ERROR, text); }

void Form1Window::ShowBookAlreadyOpen(const std::string& url) {
    // For a start from the terminal; the browser brings the book to the front.
    const std::string line = AlreadyOpenLine(url) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Form1Window::ShowNotice(const std::string& text) { showBox(GTK_MESSAGE_WARNING, text); }

bool Form1Window::OpenUrl(const std::string& url) { return OpenUrlWithDesktop(url); }

void Form1Window::RunAside(const std::function<void()>& work) {
    std::exception_ptr failure;
    asideRunning_ = true;
    std::thread worker([this, &work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        gtk.g_idle_add(onAsideEndedThunk, this);
    });
    gtk.gtk_main();  // until the work has ended
    worker.join();
    asideRunning_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

gboolean Form1Window::onAsideEndedThunk(gpointer /*self*/) {
    gtk.gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void Form1Window::Terminate() { gtk.gtk_main_quit(); }

void Form1Window::showBox(GtkMessageType type, const std::string& text) {
    GtkWidget* dialog = gtk.gtk_message_dialog_new(destroyed_ ? nullptr : GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                                   type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk.gtk_window_set_title(GTK_WINDOW(dialog), kFormCaption.data());
    // Our own reference: closing the main window while the box is open destroys the box
    // with it, and the box must outlive that until it is taken down here. (In parentheses:
    // the header makes g_object_ref_sink a macro.)
    (gtk.g_object_ref_sink)(dialog);
    gtk.gtk_dialog_run(GTK_DIALOG(dialog));
    gtk.gtk_widget_destroy(dialog);
    gtk.g_object_unref(dialog);
}

gboolean Form1Window::onMapEventThunk(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    try {
        static_cast<Form1Window*>(self)->onMapEvent();
    } catch (...) {
        Warn("Tarvex autorun: error while showing the window");
    }
    return FALSE;
}

gboolean Form1Window::onStartUpThunk(gpointer self) {
    try {
        static_cast<Form1Window*>(self)->onStartUp();
    } catch (...) {
        Warn("Tarvex autorun: error in the start-up");
    }
    return G_SOURCE_REMOVE;
}

gboolean Form1Window::onDeleteEventThunk(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    try {
        return static_cast<Form1Window*>(self)->onDeleteEvent() ? TRUE : FALSE;
    } catch (...) {
        Warn("Tarvex autorun: error while closing the window");
        return TRUE;
    }
}

void Form1Window::onDestroyThunk(GtkWidget* /*widget*/, gpointer self) {
    auto* window = static_cast<Form1Window*>(self);
    window->destroyed_ = true;
    gtk.gtk_main_quit();
}

void Form1Window::onMapEvent() {
    // The start-up runs once, at the first showing; after the window has drawn itself.
    gtk.g_signal_handler_disconnect(window_, mapHandler_);
    mapHandler_ = 0;
    gtk.g_idle_add(onStartUpThunk, this);
}

void Form1Window::onStartUp() {
    if (form_ != nullptr) {
        RunEventHandler(*this, [this] { form_->FormActivate(); });
    }
    if (OnStartUpEnded) {
        OnStartUpEnded();
    }
}

bool Form1Window::onDeleteEvent() {
    if (asideRunning_) {
        EndProgramAtOnce();
    }
    if (form_ == nullptr) {
        return false;
    }
    // A server that could not be stopped keeps the window open.
    return !RunEventHandler(*this, [this] { form_->FormClose(); });
}

}  // namespace tarvex
