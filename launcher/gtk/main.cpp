// The program's entry on POSIX systems: the start-up (StartUp.h) with what is this
// system's own: the stop signals, the allocator's trimming, and the GTK window when a
// display can be opened, else the terminal as the window. GTK is loaded only when there
// is a display to open. Closing the window, Ctrl+C or SIGTERM stop the server and end
// the program.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/AllocatorTrimmer.h"
#include "launcher/Platform.h"
#include "launcher/StartUp.h"
#include "launcher/Unit1.h"

#ifdef TARVEX_WITH_GTK
#include "launcher/gtk/Form1Window.h"
#include "launcher/gtk/GtkLibrary.h"
#endif

namespace {

#ifdef TARVEX_WITH_GTK
using tarvex::gtk;
#endif

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Until start-up has ended, a stop signal ends the program at once, as it would by
// default: start-up may wait on the file system or on a message box, with no loop yet
// that would hear the signal. Afterwards the signals go, still blocked, to the place
// that waits for them.
class StopDuringStartUp {
public:
    StopDuringStartUp() : watcher_([this] { watch(); }) {}
    ~StopDuringStartUp() { StartUpEnded(); }
    StopDuringStartUp(const StopDuringStartUp&) = delete;
    StopDuringStartUp& operator=(const StopDuringStartUp&) = delete;

    void StartUpEnded() {
        ended_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

private:
    void watch() {
        const sigset_t signals = StopSignals();
        const timespec slice{0, 100 * 1000 * 1000};
        while (!ended_) {
            const int caught = sigtimedwait(&signals, nullptr, &slice);
            if (caught > 0) {
                // Ended by the signal itself, so the parent sees how it ended.
                signal(caught, SIG_DFL);
                pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
                raise(caught);
                std::_Exit(128 + caught);
            }
        }
    }

    std::atomic<bool> ended_{false};
    std::thread watcher_;
};

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

#ifdef TARVEX_WITH_GTK
gboolean OnStopSignal(gpointer window) {
    static_cast<tarvex::Form1Window*>(window)->Close();
    return G_SOURCE_CONTINUE;
}

int RunWindow(tarvex::BookRun& run, StopDuringStartUp& startUp) {
    tarvex::Form1Window window;
    std::unique_ptr<tarvex::TForm1> form = run.MakeForm(window);
    window.SetForm(*form);
    const guint interruptSource = gtk.g_unix_signal_add(SIGINT, OnStopSignal, &window);
    const guint terminateSource = gtk.g_unix_signal_add(SIGTERM, OnStopSignal, &window);
    // The window's loop hears the stop signals once start-up has ended; one that came
    // in between is still pending and reaches it then.
    window.OnStartUpEnded = [&startUp] {
        startUp.StartUpEnded();
        const sigset_t signals = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    };
    window.Show();
    gtk.gtk_main();
    gtk.g_source_remove(interruptSource);
    gtk.g_source_remove(terminateSource);
    return run.Ended(std::move(form), 0);
}
#endif

// Standard output and error; the window when there is a display and GTK, else the terminal.
class PosixShell final : public tarvex::StartUpShell {
public:
    void WriteOut(std::string_view text) override { terminal_.WriteOut(text); }
    void WriteError(std::string_view line) override { terminal_.WriteError(line); }

    int RunBook(tarvex::BookRun& run) override {
        // Blocked before any thread starts, so every thread inherits the mask and the stop
        // signals reach only the place that waits for them.
        const sigset_t signals = StopSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        // After a burst of connections the memory the ended threads freed goes back to the system.
        const tarvex::AllocatorTrimmer trimmer(tarvex::TrimAllocator);
        StopDuringStartUp startUp;
#ifdef TARVEX_WITH_GTK
        // Writing the index is a publisher's run in the terminal, window or not.
        if (HasDisplay() && !run.WritesIndex()) {
            if (const std::string failure = tarvex::LoadGtk(); !failure.empty()) {
                std::fprintf(stderr, "Tarvex autorun: GTK 3 cannot be loaded (%s); the terminal is the window\n",
                             failure.c_str());
            } else if (gtk.gtk_init_check(nullptr, nullptr) != FALSE) {
                return RunWindow(run, startUp);
            } else {
                const char* display = std::getenv("DISPLAY");
                std::fprintf(stderr, "Tarvex autorun: the display %s cannot be opened; the terminal is the window\n",
                             display != nullptr && *display != '\0' ? display : "(Wayland)");
            }
        }
#else
        (void)HasDisplay;
#endif
        return run.OnTerminal(
            [&signals] {
                int signal = 0;
                while (sigwait(&signals, &signal) != 0) {
                }
            },
            [&startUp] { startUp.StartUpEnded(); });
    }

private:
    tarvex::TerminalOutput terminal_{stdout, stderr};
};

}  // namespace

int main(int argc, char** argv) {
    PosixShell shell;
    return tarvex::RunStartUp(std::vector<std::string>(argv + 1, argv + argc), shell);
}
