#include "launcher/gtk/GtkLibrary.h"

#include <dlfcn.h>

namespace tarvex {

namespace {

GtkLibrary bound;
bool loaded = false;

}  // namespace

const GtkLibrary& gtk = bound;

std::string LoadGtk(const char* libraryName) {
    if (loaded) {
        return {};
    }
    // Global, as if linked: the modules GTK loads itself (image loaders, input methods,
    // accessibility) resolve against it. Bound at once, so that a broken installation is
    // found here and not in the middle of drawing.
    void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* error = ::dlerror();
        return error != nullptr ? error : libraryName;
    }
    GtkLibrary table;
    std::string missing;
    // POSIX lets the address dlsym gives be converted to the function's pointer type.
#define TARVEX_GTK_BIND(name)                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name)); \
    if (table.name == nullptr && missing.empty()) {                              \
        missing = #name;                                                         \
    }
    TARVEX_GTK_FUNCTIONS(TARVEX_GTK_BIND)
#undef TARVEX_GTK_BIND
    if (!missing.empty()) {
        ::dlclose(library);
        return std::string(libraryName) + ": no function " + missing;
    }
    // Never closed: GTK cannot be unloaded once started.
    bound = table;
    loaded = true;
    return {};
}

}  // namespace tarvex
