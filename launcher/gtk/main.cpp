// The program's entry: the GTK window when a display can be opened, else the terminal
// as the window. GTK is loaded only when there is a display to open. Closing the window,
// Ctrl+C or SIGTERM stop the server and end the program.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "errors/IdResourceStrings.h"
#include "launcher/AllocatorTrimmer.h"
#include "check/BookCheck.h"
#include "launcher/ConsoleWindow.h"
#include "launcher/HttpServerControl.h"
#include "launcher/Platform.h"
#include "launcher/ReadyIndex.h"
#include "launcher/Unit1.h"

#ifdef TARVEX_WITH_GTK
#include "launcher/gtk/Form1Window.h"
#include "launcher/gtk/GtkLibrary.h"
#endif

namespace {

using tarvex::ConsoleWindow;
using tarvex::HttpServerControl;
using tarvex::TForm1;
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

int RunOnTerminal(StopDuringStartUp& startUp) {
    ConsoleWindow window(stdout, stderr, tarvex::OpenUrlWithDesktop);
    auto form = std::make_unique<TForm1>(window, std::make_unique<HttpServerControl>(), tarvex::ExecutableFileName());
    const int status = tarvex::RunConsoleProgram(
        window, *form,
        [] {
            const sigset_t signals = StopSignals();
            int signal = 0;
            while (sigwait(&signals, &signal) != 0) {
            }
        },
        [&startUp] { startUp.StartUpEnded(); });
    if (status != 0 && !window.Terminated() && form->IdHTTPServer1().Active()) {
        // The server could not be stopped: its threads still run, so the program ends
        // without taking it apart.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    form.reset();  // stops the server when it still runs
    return status;
}

#ifdef TARVEX_WITH_GTK
// The findings go to the terminal the program was started from as well.
void PrintBookCheck(const tarvex::BookCheckReport& report) {
    std::fputs(tarvex::BookCheckLines(report).c_str(), stdout);
    std::fputs(tarvex::ReadyIndexLine(report.contentFolder).c_str(), stdout);
    std::fflush(stdout);
}

gboolean OnStopSignal(gpointer window) {
    static_cast<tarvex::Form1Window*>(window)->Close();
    return G_SOURCE_CONTINUE;
}

int RunWindow(StopDuringStartUp& startUp, bool checkBook) {
    tarvex::Form1Window window;
    auto form = std::make_unique<TForm1>(window, std::make_unique<HttpServerControl>(), tarvex::ExecutableFileName());
    bool faults = false;
    if (checkBook) {
        form->EnableBookCheck([&faults](const tarvex::BookCheckReport& report) {
            faults = report.HasFaults();
            PrintBookCheck(report);
        });
    }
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
    // A start-up that stopped at an error ends with 1 as in the terminal, once the window is closed.
    const bool failed = form->StartUpFailed();
    form.reset();  // stops the server when it still runs
    return faults || failed ? 1 : 0;
}
#endif

}  // namespace

// Before every other constructor of the program: from a disc, what runs next is paged in
// from its file, and the reads for all of it are best queued at once, in file order.
[[gnu::constructor(101)]] static void ReadProgramAheadFirst() { tarvex::ReadProgramAhead(); }

int main(int argc, char** argv) {
    // No argument, --check alone, or --check with --write-index.
    bool checkBook = false;
    std::string image;  // --check IMAGE.iso: the check of a disc image
    bool writeIndex = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == tarvex::kBookCheckArgument && !checkBook) {
            checkBook = true;
        } else if (argv[i] == tarvex::kWriteIndexArgument && checkBook && !writeIndex && image.empty()) {
            writeIndex = true;
        } else if (checkBook && !writeIndex && image.empty() && i == 2 && *argv[i] != '\0') {
            image = argv[i];
        } else {
            std::fprintf(stderr, "%s\n", tarvex::Format(tarvex::kUnknownArgumentMessage, argv[i]).c_str());
            return 2;
        }
    }
    if (writeIndex && !checkBook) {
        std::fprintf(stderr, "%s\n", tarvex::Format(tarvex::kUnknownArgumentMessage, std::string(tarvex::kWriteIndexArgument)).c_str());
        return 2;
    }
    // Blocked before any thread starts, so every thread inherits the mask and the stop
    // signals reach only the place that waits for them.
    if (!image.empty()) {
        // A publisher's build step: in the terminal, display or not; a stop signal ends it.
        return tarvex::RunImageCheckOnTerminal(image, stdout, stderr);
    }
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // After a burst of connections the memory the ended threads freed goes back to the system.
    const tarvex::AllocatorTrimmer trimmer(tarvex::TrimAllocator);
    StopDuringStartUp startUp;
    try {
#ifdef TARVEX_WITH_GTK
        // Writing the index is a publisher's run in the terminal, window or not.
        if (HasDisplay() && !writeIndex) {
            if (const std::string failure = tarvex::LoadGtk(); !failure.empty()) {
                std::fprintf(stderr, "Tarvex autorun: GTK 3 cannot be loaded (%s); the terminal is the window\n",
                             failure.c_str());
            } else if (gtk.gtk_init_check(nullptr, nullptr) != FALSE) {
                return RunWindow(startUp, checkBook);
            }
        }
#else
        (void)HasDisplay;
#endif
        if (checkBook) {
            // Like a start-up, the check ends at once on a stop signal.
            return tarvex::RunBookCheckOnTerminal(tarvex::ExecutableFileName(), stdout, stderr, writeIndex);
        }
        return RunOnTerminal(startUp);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fputs("Unknown error\n", stderr);
    }
    return 1;
}
