#include "launcher/Unit1.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "http/IdHTTPHeaderInfo.h"
#include "launcher/DocumentHandler.h"
#include "launcher/DocumentNames.h"
#include "launcher/DocumentValidators.h"
#include "launcher/HostNames.h"
#include "launcher/ReadAhead.h"
#include "launcher/Platform.h"
#include "launcher/RunningBook.h"
#include "search/BookFolder.h"
#include "search/SearchPage.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

constexpr std::string_view kServerPortKey = "server_port";
constexpr std::string_view kStartDocumentKey = "cont_file";
constexpr char kCR = '\r';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kHexDigits[] = "0123456789ABCDEF";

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
    std::string checkCount;
    if (checkBook_) {
        const BookCheckReport report = CheckBook(contentFolder_, startDocument_, serverPort_);
        bookCheckPage_ = BookCheckPage(report);
        checkCount = detail::BookCheckCountText(report);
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
    // The server runs before the start document is looked for, even when it is missing.
    if (!listenOnFreePort()) {
        // Started again for a book that is open: the reader is sent back to it.
        const std::string url = StartUrl(serverPort_, startDocument_);
        window_.ShowBookAlreadyOpen(url);
        window_.OpenUrl(url);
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
        window_.OpenUrl(StartUrl(serverPort_, reportName));
        window_.SetEdit1Text(DisplayLine(serverPort_, reportName) + "  " + checkCount);
        return;
    }

    bool documentFound = false;
    try {
        // Found exactly when the handler would serve it: a file (not a folder), also
        // written with "\" or in another letter case. Wildcards would find a name the
        // browser then asks for as it stands: they find nothing.
        documentFound = startDocument_.find_first_of("*?") == std::string::npos &&
                        detail::IsConfinedDocumentName(startDocument_) &&
                        detail::ResolveDocumentFile(contentFolder_, startDocument_).has_value();
        if (documentFound) {
            window_.OpenUrl(StartUrl(serverPort_, startDocument_));
            window_.SetEdit1Text(displayLine);
        }
    } catch (const std::exception&) {
        documentFound = false;
    }
    if (!documentFound) {
        window_.ShowMessageBox(std::string(kNoDocumentMessage));
        window_.Terminate();
    }
}

void TForm1::EnableBookCheck(std::function<void(const BookCheckReport&)> onChecked) {
    checkBook_ = true;
    onBookChecked_ = std::move(onChecked);
}

bool TForm1::listenOnFreePort() {
    const int firstPort = serverPort_;
    const int lastPort = std::min(firstPort + kFurtherPorts, 65535);
    for (int port = firstPort;; ++port) {
        // The browser is always sent to 127.0.0.1: nobody else on the network reads the book.
        idHTTPServer1_->SetBinding(std::string(kLoopbackAddress), port);
        try {
            idHTTPServer1_->SetActive(true);
            serverPort_ = port;
            return true;
        } catch (const EIdCouldNotBindSocket& error) {
            if (servesThisBook(port)) {
                serverPort_ = port;
                return false;
            }
            if (port == lastPort) {
                throw EIdCouldNotBindSocket(PortsHeldMessage(firstPort, lastPort, error.Message()));
            }
        }
    }
}

bool TForm1::servesThisBook(int port) {
    // The check's report is served by this program only: it takes the next free port.
    if (checkBook_ || !detail::IsConfinedDocumentName(startDocument_)) {
        return false;
    }
    DocumentFiles files;
    const std::optional<DocumentFiles::Found> file = files.Resolve(contentFolder_, "/" + startDocument_);
    if (!file) {
        return false;
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string entityTag = detail::ValidatorsOf(file->status, now).entityTag;
    const std::string target = StartTarget(startDocument_);
    return runningBookProbe_ ? runningBookProbe_(port, target, entityTag) : ServesThisBook(port, target, entityTag);
}

void TForm1::FormClose() {
    idHTTPServer1_->SetActive(false);
}

void TForm1::IdHTTPServer1CommandGet(TIdPeerThread& /*thread*/, TIdHTTPRequestInfo& requestInfo,
                                     TIdHTTPResponseInfo& responseInfo) {
    // Only this computer's own names reach the book: a rebound name of a web page does not.
    if (!IsServedHost(requestInfo.Host())) {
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
    detail::ReadRunFileSettings(contentFolder_, serverPort_, startDocument_);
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

std::string InstructionText(int serverPort, std::string_view supportSiteAddress) {
    std::string text;
    text += kCR;
    text += "- 프로그램 시작시 기본적으로 " + std::to_string(serverPort) + " 포트를 이용하여 웹서버가 실행됩니다.";
    text += kCR;
    text += "- 방화벽 경고가 발생하면 허용하셔야 합니다.";
    text += kCR;
    text += "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.";
    text += kCR;
    text += "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.";
    text += kCR;
    text += kCR;
    text += "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.";
    text += kCR;
    text += "  제3자에게 배포/판매할 수 없습니다.";
    text += kCR;
    text += "* 자세한 내용은 ";
    text += supportSiteAddress;
    text += " 홈페이지를 통해 문의하여주시기 바랍니다.";
    return text;
}

std::string SearchUrl(int serverPort) {
    return "http://" + std::string(kLoopbackAddress) + ":" + std::to_string(serverPort) + SearchTarget("");
}

std::string StartUrl(int serverPort, std::string_view startDocument) {
    return "http://127.0.0.1:" + std::to_string(serverPort) + StartTarget(startDocument);
}

std::string StartTarget(std::string_view startDocument) {
    std::string url = "/";
    for (const char c : startDocument) {
        const auto byte = static_cast<unsigned char>(c);
        // "%", "+" and "#" too: the server would read them as an escape, a blank or the
        // start of a fragment, and not find the file the start-up found.
        if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '+' || c == '#') {
            url += '%';
            url += kHexDigits[byte >> 4];
            url += kHexDigits[byte & 0x0F];
        } else {
            url += c;
        }
    }
    return url;
}

std::string PortsHeldMessage(int firstPort, int lastPort, std::string_view serverMessage) {
    const std::string ports = firstPort == lastPort ? std::to_string(firstPort) + "번 포트를"
                                                    : std::to_string(firstPort) + "번부터 " + std::to_string(lastPort) +
                                                          "번까지의 포트를 모두";
    return "다른 프로그램이 " + ports + " 사용하고 있어 웹서버를 실행할 수 없습니다.\n"
           "그 프로그램을 닫은 뒤 다시 실행하시거나, run.txt의 server_port를 다른 포트로 바꾸십시오.\n" +
           std::string(serverMessage);
}

std::string AlreadyOpenLine(std::string_view url) {
    return "이북이 이미 실행 중입니다: " + std::string(url);
}

std::string DisplayLine(int serverPort, std::string_view startDocument) {
    // The name as the reader wrote it, readable; browsers encode it themselves when typed in.
    return "URL : http://127.0.0.1:" + std::to_string(serverPort) + "/" + std::string(startDocument);
}

namespace detail {

void ReadRunFileSettings(const std::string& contentFolder, int& serverPort, std::string& startDocument) {
    const std::string runFile = contentFolder + std::string(kRunFileName);
    // Anything but a regular file (a FIFO would hold start-up for ever) cannot be read:
    // the reading raises EInOutError at once.
    if (!FileExists(runFile)) {
        return;
    }
    // Each text decoded once: the search, the window and the browser use the same name.
    for (const std::string& line : RunFileLines(ReadTextFileLines(runFile, kRunFileMostBytes))) {
        ApplyRunFileLine(RunFileText(line), serverPort, startDocument);
    }
}

std::string BookCheckCountText(const BookCheckReport& report) {
    const std::size_t count = report.findings.size();
    return "(" + std::to_string(count) + (count == 1 ? " finding" : " findings") +
           (report.HasFaults() ? ", something is missing or cannot work)" : ")");
}

std::vector<std::string> RunFileLines(std::vector<std::string> lines) {
    if (!lines.empty() && lines.front().starts_with(kByteOrderMark)) {
        lines.front().erase(0, kByteOrderMark.size());
    }
    return lines;
}

void ApplyRunFileLine(std::string_view line, int& serverPort, std::string& startDocument) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == kServerPortKey) {
        const int port = StrToInt(value);
        // Another value would listen elsewhere than the port the window and the browser show.
        if (port < 1 || port > 65535) {
            throw EConvertError(Format(kInvalidPortMessage, value));
        }
        serverPort = port;
    } else if (key == kStartDocumentKey) {
        startDocument = std::string(value);
    }
}

}  // namespace detail
}  // namespace tarvex
