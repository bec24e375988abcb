#pragma once
// GTK 3 bound at run time: the program is compiled against GTK's headers but not linked
// to its libraries, so that a start without a display (a server, the terminal) maps and
// relocates none of them. LoadGtk opens the library once a display may exist and looks
// up every function the window calls; each entry has the type of the header's own
// prototype (decltype), so the compiler checks every call as if GTK were linked.
//
// Calls go through the table: gtk.gtk_window_new(...). Header macros that call a
// function themselves (g_signal_connect, g_warning, the GTK_IS_ tests, the casts' type
// checks) are not used; the casts are plain with G_DISABLE_CAST_CHECKS. A function that
// is called without the table does not link, as GTK is not among the program's libraries.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <string>

// Every function of GTK and its libraries the program calls, by its exported name.
#define TARVEX_GTK_FUNCTIONS(X)                                                                                \
    X(g_clear_error) X(g_idle_add) X(g_log) X(g_source_remove) X(g_unix_signal_add)                            \
    X(g_object_ref_sink) X(g_object_unref) X(g_signal_connect_data) X(g_signal_handler_disconnect)             \
    X(g_signal_handlers_disconnect_matched)                                                                    \
    X(gdk_pixbuf_loader_close) X(gdk_pixbuf_loader_get_animation) X(gdk_pixbuf_loader_new_with_type)           \
    X(gdk_pixbuf_loader_write) X(gdk_screen_get_default)                                                       \
    X(gtk_container_add) X(gtk_css_provider_load_from_data) X(gtk_css_provider_new) X(gtk_dialog_run)          \
    X(gtk_editable_set_editable) X(gtk_entry_new) X(gtk_entry_set_has_frame) X(gtk_entry_set_max_width_chars)  \
    X(gtk_entry_get_text) X(gtk_entry_set_placeholder_text)                                                   \
    X(gtk_entry_set_text) X(gtk_entry_set_width_chars) X(gtk_fixed_new) X(gtk_fixed_put) X(gtk_image_new)      \
    X(gtk_image_new_from_animation) X(gtk_init_check) X(gtk_label_new) X(gtk_label_set_line_wrap)              \
    X(gtk_label_set_line_wrap_mode) X(gtk_label_set_max_width_chars) X(gtk_label_set_text)                     \
    X(gtk_label_set_xalign) X(gtk_label_set_yalign) X(gtk_main) X(gtk_main_quit) X(gtk_message_dialog_new)     \
    X(gtk_scrolled_window_new) X(gtk_scrolled_window_set_policy) X(gtk_scrolled_window_set_shadow_type)        \
    X(gtk_style_context_add_class) X(gtk_style_context_add_provider_for_screen) X(gtk_viewport_new)            \
    X(gtk_viewport_set_shadow_type) X(gtk_widget_destroy) X(gtk_widget_get_style_context)                      \
    X(gtk_widget_set_can_focus) X(gtk_widget_set_size_request) X(gtk_widget_show_all) X(gtk_window_new)        \
    X(gtk_window_set_default_size) X(gtk_window_set_focus) X(gtk_window_set_position) X(gtk_window_set_title)

namespace tarvex {

// The library LoadGtk opens; its own dependencies (GDK, GLib, GObject, the pixbuf
// loader) come with it and are searched for the functions too.
inline constexpr const char* kGtkLibraryName = "libgtk-3.so.0";

struct GtkLibrary {
#define TARVEX_GTK_ENTRY(name) decltype(&::name) name = nullptr;
    TARVEX_GTK_FUNCTIONS(TARVEX_GTK_ENTRY)
#undef TARVEX_GTK_ENTRY
};

// The bound functions: every entry is set once LoadGtk has succeeded; nothing of GTK may
// be called before that.
extern const GtkLibrary& gtk;

// Opens the library (once; later calls return at once) and binds every entry. Returns an
// empty text on success, else why GTK cannot be used (the loader's message, or the name
// of a function the library lacks); the table is then left empty and the library closed.
// libraryName is for tests.
std::string LoadGtk(const char* libraryName = kGtkLibraryName);

}  // namespace tarvex
