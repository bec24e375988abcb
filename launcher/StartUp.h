#pragma once
// The program's start-up, one for every system: what the command line asks for, the
// publisher's check of the book or of a disc image, and the book's run on the terminal
// or in the system's window, its check and its second start (TForm1) included. Each
// system's main gives only what is its own (StartUpShell): where the texts go and how
// its window opens, shows and loops.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class MainWindow;
class TForm1;

// What the command line asks for.
struct StartUpRequest {
    enum class Kind { book, bookCheck, imageCheck, refused };
    Kind kind = Kind::book;
    bool writeIndex = false;  // bookCheck with --write-index
    std::string image;        // imageCheck: the disc image
    std::string refusal;      // refused: the message that says why
};

// arguments: the command line without the program's name. None: the book; --check: the
// book checked first; --check --write-index; --check IMAGE.iso. Anything else is refused
// with kUnknownArgumentMessage naming the first argument out of place, as it was given.
[[nodiscard]] StartUpRequest ReadStartUpArguments(const std::vector<std::string>& arguments);

// Where the start-up's texts go.
class StartUpOutput {
public:
    virtual ~StartUpOutput() = default;
    // Findings and the lines around them: whole lines, each with its line end.
    virtual void WriteOut(std::string_view text) = 0;
    // One line that says why something failed or was refused, without its line end.
    virtual void WriteError(std::string_view line) = 0;
};

// Standard output and standard error through C's streams; each text leaves at once.
class TerminalOutput : public StartUpOutput {
public:
    TerminalOutput(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    void WriteOut(std::string_view text) override;
    void WriteError(std::string_view line) override;

private:
    std::FILE* out_;
    std::FILE* err_;
};

// One run of the book (checked first with --check), driven by the system's window or by
// the terminal.
class BookRun {
public:
    BookRun(StartUpRequest request, StartUpOutput& output) : request_(std::move(request)), output_(output) {}

    [[nodiscard]] bool WritesIndex() const { return request_.writeIndex; }
    // The form over the system's window, for the book beside the running program; with
    // --check the findings (and the ready index's line, or the index written) go to the
    // output as well.
    [[nodiscard]] std::unique_ptr<TForm1> MakeForm(MainWindow& window);
    // Once the window's loop has ended with loopStatus: frees the form, which stops its
    // server, and gives the exit status: loopStatus when not 0, else 1 when the start-up
    // failed or the check found something missing or unworkable, else 0.
    int Ended(std::unique_ptr<TForm1> form, int loopStatus);
    // The terminal as the window: with --check the check alone (no server), else the book
    // until waitForClose returns (it returns when the user asks to close). startUpEnded
    // runs once the start-up sequence has ended, however it ended.
    int OnTerminal(const std::function<void()>& waitForClose, const std::function<void()>& startUpEnded);

private:
    StartUpRequest request_;
    StartUpOutput& output_;
    bool faults_ = false;
};

// What a system gives the start-up: its output, and the book's run.
class StartUpShell : public StartUpOutput {
public:
    // In the system's window (BookRun::MakeForm, then Ended), or, where none can be opened
    // for this run, on the terminal (BookRun::OnTerminal). Returns the exit status.
    virtual int RunBook(BookRun& run) = 0;
};

// The program's life from its arguments (without the program's name) to its exit status:
// 2 for an argument refused; the checks' 1 when something is missing or cannot work.
int RunStartUp(const std::vector<std::string>& arguments, StartUpShell& shell);

// The book check in the terminal: checks the book beside the program (run.txt applies),
// writes the findings as lines to the output and ends. Returns 1 when something is missing
// or cannot work (or run.txt cannot be read, said as an error), else 0. No server is
// started. writeIndex: the book's search index is then written into it too (ReadyIndex.h).
int RunBookCheckOnTerminal(const std::string& executableFileName, StartUpOutput& output, bool writeIndex = false);

// The check of a disc image, with or without a display: the findings as lines to the
// output, the report page written beside the image (IMAGE.iso.check.html) and named before
// the summary. Returns 1 when something is missing or cannot work, or the image cannot be
// read (said as an error), else 0.
int RunImageCheck(const std::string& imagePath, StartUpOutput& output);

}  // namespace tarvex
