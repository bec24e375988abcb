#include "launcher/StartUp.h"

#include <exception>
#include <fstream>
#include <utility>

#include "check/BookCheck.h"
#include "check/ImageCheck.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "launcher/ConsoleWindow.h"
#include "launcher/HttpServerControl.h"
#include "launcher/Platform.h"
#include "launcher/ReadyIndex.h"
#include "launcher/Unit1.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// The program's own file is read ahead at the earliest point each system gives a program,
// the same on both: a constructor before every other one (101, the first priority not kept
// for the run-time), run before main or wWinMain. Started from a disc, all that runs next
// would else be paged in from the file a seek at a time as it first runs, the other
// constructors first; the advice queues the reads of the whole file at once, in file
// order. A test program that links this unit reads its own file ahead too, harmlessly.
[[gnu::constructor(101)]] void ReadProgramAheadFirst() { ReadProgramAhead(); }

}  // namespace

StartUpRequest ReadStartUpArguments(const std::vector<std::string>& arguments) {
    StartUpRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool checkAlone = request.kind == StartUpRequest::Kind::bookCheck && !request.writeIndex;
        if (argument == kBookCheckArgument && request.kind == StartUpRequest::Kind::book) {
            request.kind = StartUpRequest::Kind::bookCheck;
        } else if (argument == kWriteIndexArgument && checkAlone) {
            request.writeIndex = true;
        } else if (checkAlone && i == 1 && !argument.empty()) {
            request.kind = StartUpRequest::Kind::imageCheck;
            request.image = argument;
        } else {
            return StartUpRequest{StartUpRequest::Kind::refused, false, {}, Format(kUnknownArgumentMessage, argument)};
        }
    }
    return request;
}

void TerminalOutput::WriteOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void TerminalOutput::WriteError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

std::unique_ptr<TForm1> BookRun::MakeForm(MainWindow& window) {
    auto form = std::make_unique<TForm1>(window, std::make_unique<HttpServerControl>(), ExecutableFileName());
    if (request_.kind == StartUpRequest::Kind::bookCheck) {
        form->EnableBookCheck([this](const BookCheckReport& report) {
            faults_ = report.HasFaults();
            output_.WriteOut(BookCheckLines(report));
            output_.WriteOut(request_.writeIndex ? WriteReadyIndex(report.contentFolder)
                                                 : ReadyIndexLine(report.contentFolder));
        });
    }
    return form;
}

int BookRun::Ended(std::unique_ptr<TForm1> form, int loopStatus) {
    const bool failed = form->StartUpFailed();
    form.reset();  // stops the server when it still runs
    if (loopStatus != 0) {
        return loopStatus;
    }
    return failed || faults_ ? 1 : 0;
}

int BookRun::OnTerminal(const std::function<void()>& waitForClose, const std::function<void()>& startUpEnded) {
    if (request_.kind == StartUpRequest::Kind::bookCheck) {
        // Like a start-up, the check ends at once on a stop signal.
        return RunBookCheckOnTerminal(ExecutableFileName(), output_, request_.writeIndex);
    }
    ConsoleWindow window(stdout, stderr, OpenUrlWithDesktop);
    auto form = std::make_unique<TForm1>(window, std::make_unique<HttpServerControl>(), ExecutableFileName());
    const int status = RunConsoleProgram(window, *form, waitForClose, startUpEnded);
    if (status != 0 && !window.Terminated() && form->IdHTTPServer1().Active()) {
        // The server could not be stopped: its threads still run, so the program ends
        // without taking it apart.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    form.reset();  // stops the server when it still runs
    return status;
}

int RunStartUp(const std::vector<std::string>& arguments, StartUpShell& shell) {
    const StartUpRequest request = ReadStartUpArguments(arguments);
    switch (request.kind) {
    case StartUpRequest::Kind::refused:
        shell.WriteError(request.refusal);
        return 2;
    case StartUpRequest::Kind::imageCheck:
        // A publisher's build step: in the terminal, display or not.
        return RunImageCheck(request.image, shell);
    case StartUpRequest::Kind::book:
    case StartUpRequest::Kind::bookCheck:
        break;
    }
    BookRun run(request, shell);
    try {
        return shell.RunBook(run);
    } catch (const std::exception& e) {
        shell.WriteError(e.what());
    } catch (...) {
        shell.WriteError("Unknown error");
    }
    return 1;
}

int RunBookCheckOnTerminal(const std::string& executableFileName, StartUpOutput& output, bool writeIndex) {
    const std::string contentFolder = ExtractFilePath(executableFileName);
    int serverPort = kDefaultServerPort;
    std::string startDocument(kDefaultStartDocument);
    std::string runFileEncoding;
    try {
        if (contentFolder.empty()) {
            throw EInOutError(kNoProgramFolderMessage);
        }
        runFileEncoding = detail::ReadRunFileSettings(contentFolder, serverPort, startDocument);
    } catch (const std::exception& e) {
        output.WriteError(e.what());
        return 1;
    }
    BookCheckReport report = CheckBook(contentFolder, startDocument, serverPort);
    report.runFileEncoding = runFileEncoding;
    output.WriteOut(BookCheckLines(report));
    if (!writeIndex) {
        output.WriteOut(ReadyIndexLine(contentFolder));
    } else {
        try {
            output.WriteOut(WriteReadyIndex(contentFolder));
        } catch (const std::exception& e) {
            output.WriteError(e.what());
            return 1;
        }
    }
    return report.HasFaults() ? 1 : 0;
}

int RunImageCheck(const std::string& imagePath, StartUpOutput& output) {
    try {
        const BookCheckReport report = CheckDiscImage(imagePath);
        const std::string pageFile = imagePath + ".check.html";
        const std::string page = BookCheckPage(report);
        std::ofstream(detail::FileSystemPath(pageFile), std::ios::binary | std::ios::trunc) << page;
        std::string lines = BookCheckLines(report);
        const std::size_t summary = lines.rfind('\n', lines.size() - 2);
        lines.insert(summary + 1, "Report page: " + pageFile + "\n");
        output.WriteOut(lines);
        return report.HasFaults() ? 1 : 0;
    } catch (const std::exception& e) {
        output.WriteError(e.what());
        return 1;
    }
}

}  // namespace tarvex
