#include "launcher/Unit1.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/IdHTTPHeaderInfo.h"
#include "book/DocumentHandler.h"
#include "book/DocumentNames.h"
#include "book/DocumentValidators.h"
#include "book/HostNames.h"
#include "readahead/ReadAhead.h"
#include "launcher/Platform.h"
#include "launcher/RunningBook.h"
#include "search/BookFolder.h"
#include "search/SearchPage.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

constexpr char kCR = '\r';

}  // namespace

TForm1::TForm1(MainWindow& window, std::unique_ptr<ServerControl> server, std::string executableFileName)
    : window_(window),
      idHTTPServer1_(std::move(server)),
      executableFileName_(std::move(executableFileName)),
      readAhead_(ReadPageReferences) {
    // The window keeps the server's port at 8093 (the class default is 80).
    idHTTPServer1_->SetDefaultPort(kDefaultServerPort);
    idHTTPServer1_->SetOnCommandGet(
        [this](TIdPeerThread& thread, TIdHTTPRequestInfo& requestInfo, TIdHTTPResponseInfo& responseInfo) {
            IdHTTPServer1CommandGet(thread, requestInfo, responseInfo);
        });
}

TForm1::~TForm1() {
    // Request threads read ContentFolder until the server has stopped them, so the
    // server goes first; destroying it deactivates it and waits for them.
    idHTTPServer1_.reset();
}

void TForm1::FormActivate() {
    try {
        startUp();
    } catch (const std::exception& error) {
        startUpFailed_ = true;
        // Where start-up stops, the window says why in place of its initial texts.
        const auto* own = dynamic_cast<const Exception*>(&error);
        std::string text = own != nullptr ? own->Message() : std::string(error.what());
        for (char& c : text) {
            if (c == '\n') {
                c = kCR;
            }
        }
        window_.SetEdit1Text("");
        window_.SetEdit2Text(std::string(kVersionText));
        window_.SetStaticText1Caption(kCR + text);
        throw;
    }
}

void TForm1::startUp() {
    startDocument_ = std::string(kDefaultStartDocument);
    serverPort_ = kDefaultServerPort;
    contentFolder_ = ExtractFilePath(executableFileName_);
    if (contentFolder_.empty()) {
        throw EInOutError(kNoProgramFolderMessage);
    }
    ReadRunFile();
    std::string checkText;
    if (checkBook_) {
        BookCheckReport report = CheckBook(contentFolder_, startDocument_, serverPort_);
        report.runFileEncoding = runFileEncoding_;
        bookCheckPage_ = BookCheckPage(report);
        checkText = detail::BookCheckWindowText(report);
        if (onBookChecked_) {
            onBookChecked_(report);
        }
    }
    // From a slow disc the first page is read while the server starts and the browser after it.
    readAhead_.Start(BookFiles(documentFiles_, contentFolder_), startDocument_, FolderOnOpticalDisc(contentFolder_));
    bookIndexer_.Start(BookFolderPages(contentFolder_), [this] { return readAhead_.AwaitPause(); });
    if (serverPort_ != kDefaultServerPort) {
        idHTTPServer1_->SetDefaultPort(serverPort_);
    }
    idHTTPServer1_->SetKeepAlive(true);
    // Held ports may keep the search waiting for their answers: the window says what it
    // waits for and goes on answering meanwhile.
    window_.SetEdit1Text(std::string(kStartingText));
    bool listening = false;
    // The server runs before the start document is looked for, even when it is missing.
    window_.RunAside([this, &listening] { listening = listenOnFreePort(); });
    if (!listening) {
        // Started again for a book that is open: the reader is sent back to it.
        const std::string url = StartUrl(serverPort_, startDocument_);
        window_.ShowBookAlreadyOpen(url);
        openInBrowser(url);
        window_.Terminate();
        return;
    }

    window_.SetEdit2Text(std::string(kVersionText));
    window_.SetSearchAddress(SearchUrl(serverPort_));
    window_.SetStaticText1Caption(InstructionText(serverPort_, kSupportSiteAddress));
    const std::string displayLine = DisplayLine(serverPort_, startDocument_);
    if (checkBook_) {
        // The report first, whatever the book lacks; it links to the start document.
        const std::string reportName(kBookCheckPath.substr(1));
        const std::string reportUrl = StartUrl(serverPort_, reportName);
        const bool browserStarted = window_.OpenUrl(reportUrl);
        // The URL line holds the report's address; the whole summary goes where the
        // instructions were, a text that wraps.
        window_.SetEdit1Text(DisplayLine(serverPort_, reportName));
        window_.SetStaticText1Caption(checkText);
        if (!browserStarted) {
            window_.ShowNotice(BrowserNotStartedMessage(reportUrl));
        }
        return;
    }

    bool documentFound = false;
    bool browserStarted = true;
    try {
        // Found exactly when the handler would serve it: a file (not a folder), also
        // written with "\" or in another letter case. Wildcards would find a name the
        // browser then asks for as it stands: they find nothing.
        documentFound = startDocument_.find_first_of("*?") == std::string::npos &&
                        detail::IsConfinedDocumentName(startDocument_) &&
                        detail::ResolveDocumentFile(contentFolder_, startDocument_).has_value();
        if (documentFound) {
            browserStarted = window_.OpenUrl(StartUrl(serverPort_, startDocument_));
            window_.SetEdit1Text(displayLine);
        }
    } catch (const std::exception&) {
        documentFound = false;
    }
    if (!documentFound) {
        startUpFailed_ = true;
        window_.SetEdit1Text(std::string(kEdit1InitialText));
        window_.ShowMessageBox(NoDocumentMessage(contentFolder_, startDocument_));
        window_.Terminate();
    } else if (!browserStarted) {
        window_.ShowNotice(BrowserNotStartedMessage(StartUrl(serverPort_, startDocument_)));
    }
}

void TForm1::openInBrowser(const std::string& url) {
    if (!window_.OpenUrl(url)) {
        window_.ShowNotice(BrowserNotStartedMessage(url));
    }
}

void TForm1::EnableBookCheck(std::function<void(const BookCheckReport&)> onChecked) {
    checkBook_ = true;
    onBookChecked_ = std::move(onChecked);
}

bool TForm1::listenOnFreePort() {
    const int firstPort = serverPort_;
    const int lastPort = std::min(firstPort + kFurtherPorts, 65535);
    // The first free port is listened on; binding fails or succeeds at once. Only the
    // held ports before it may take time: whether they serve this book.
    std::vector<int> heldPorts;
    std::string heldMessage;
    std::optional<int> freePort;
    for (int port = firstPort; port <= lastPort && !freePort; ++port) {
        // The browser is always sent to 127.0.0.1: nobody else on the network reads the book.
        idHTTPServer1_->SetBinding(std::string(kLoopbackAddress), port);
        try {
            idHTTPServer1_->SetActive(true);
            freePort = port;
        } catch (const EIdCouldNotBindSocket& error) {
            heldPorts.push_back(port);
            heldMessage = error.Message();
        }
    }
    if (const std::optional<int> running = runningBookPort(heldPorts)) {
        idHTTPServer1_->SetActive(false);
        serverPort_ = *running;
        return false;
    }
    if (!freePort) {
        throw EIdCouldNotBindSocket(PortsHeldMessage(firstPort, lastPort, heldMessage));
    }
    serverPort_ = *freePort;
    return true;
}

std::optional<int> TForm1::runningBookPort(const std::vector<int>& heldPorts) {
    // The check's report is served by this program only: it takes the next free port.
    if (heldPorts.empty() || checkBook_ || !detail::IsConfinedDocumentName(startDocument_)) {
        return std::nullopt;
    }
    DocumentFiles files;
    const std::shared_ptr<const DocumentFiles::Found> file = files.Resolve(contentFolder_, "/" + startDocument_);
    if (!file) {
        return std::nullopt;
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string entityTag = detail::ValidatorsOf(file->status, now).entityTag;
    const std::string target = StartTarget(startDocument_);
    const RunningBookProbe probe =
        runningBookProbe_ ? runningBookProbe_ : [](int port, const std::string& path, const std::string& tag) {
            return ServesThisBook(port, path, tag);
        };
    // All asked at once: a holder that never answers costs one probe's time, not one each.
    std::vector<char> serves(heldPorts.size(), 0);
    {
        std::vector<std::jthread> probes;
        probes.reserve(heldPorts.size());
        for (std::size_t i = 0; i < heldPorts.size(); ++i) {
            probes.emplace_back([&, i] {
                try {
                    serves[i] = probe(heldPorts[i], target, entityTag) ? 1 : 0;
                } catch (...) {
                    serves[i] = 0;  // no answer to be had: not this book
                }
            });
        }
    }
    for (std::size_t i = 0; i < heldPorts.size(); ++i) {
        if (serves[i] != 0) {
            return heldPorts[i];
        }
    }
    return std::nullopt;
}

void TForm1::FormClose() {
    idHTTPServer1_->SetActive(false);
}

void TForm1::IdHTTPServer1CommandGet(TIdPeerThread& /*thread*/, TIdHTTPRequestInfo& requestInfo,
                                     TIdHTTPResponseInfo& responseInfo) {
    // Only this computer's own names reach the book: a rebound name of a web page does not.
    // A target in absolute form names its host itself, and that name stands for the Host.
    if (const std::optional<std::string_view> authority = TargetAuthority(requestInfo.RequestLine())) {
        if (authority->empty() || !IsServedHost(*authority)) {
            AnswerUnservedAuthority(responseInfo);
            return;
        }
    } else if (!IsServedHost(requestInfo.Host())) {
        AnswerForeignHost(responseInfo);
        return;
    }
    if (checkBook_ && requestInfo.DocumentPath() == kBookCheckPath) {
        responseInfo.SetContentType("text/html; charset=utf-8");
        responseInfo.SetBodyText(bookCheckPage_);
        return;
    }
    ReadAhead::Request request = readAhead_.RequestBegins();
    if (requestInfo.DocumentPath() == kSearchPath) {
        responseInfo.SetContentType("text/html; charset=utf-8");
        responseInfo.SetBodyText(bookIndexer_.ResultsPage(requestInfo.QueryText()));
        return;
    }
    AnswerDocumentRequest(documentFiles_, contentFolder_, requestInfo, responseInfo);
    readAhead_.Served(std::move(request), requestInfo.DocumentPath(), responseInfo);
}

void TForm1::ReadRunFile() {
    runFileEncoding_ = detail::ReadRunFileSettings(contentFolder_, serverPort_, startDocument_);
}

bool RunEventHandler(MainWindow& window, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const Exception& e) {
        window.ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        window.ShowErrorBox(e.what());
    } catch (...) {
        window.ShowErrorBox("Unknown error");
    }
    return false;
}

namespace detail {

std::string BookCheckWindowText(const BookCheckReport& report) {
    const std::size_t count = report.findings.size();
    return std::string(1, kCR) + "Book check: " + std::to_string(count) + (count == 1 ? " finding" : " findings") +
           (report.HasFaults() ? ", something is missing or cannot work." : ".") + kCR + kCR + BookCheckSummary(report);
}

}  // namespace detail
}  // namespace tarvex
