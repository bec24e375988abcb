#include "launcher/Unit1.h"

#include <exception>
#include <string>
#include <utility>

#include "http/IdHTTPHeaderInfo.h"
#include "launcher/DocumentHandler.h"
#include "launcher/DocumentNames.h"
#include "launcher/ReadAhead.h"
#include "launcher/Platform.h"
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
    startDocument_ = std::string(kDefaultStartDocument);
    serverPort_ = kDefaultServerPort;
    contentFolder_ = ExtractFilePath(executableFileName_);
    if (contentFolder_.empty()) {
        throw EInOutError(kNoProgramFolderMessage);
    }
    ReadRunFile();
    // From a slow disc the program's rest and the first page are read while the server
    // starts and the browser after it.
    readAhead_.Start(BookFiles(documentFiles_, contentFolder_), startDocument_, executableFileName_);
    if (serverPort_ != kDefaultServerPort) {
        idHTTPServer1_->SetDefaultPort(serverPort_);
    }
    idHTTPServer1_->SetKeepAlive(true);
    // The browser is always sent to 127.0.0.1: nobody else on the network reads the book.
    idHTTPServer1_->SetBinding(std::string(kLoopbackAddress), serverPort_);
    // The server runs before the start document is looked for, even when it is missing.
    idHTTPServer1_->SetActive(true);

    window_.SetEdit2Text(std::string(kVersionText));
    window_.SetStaticText1Caption(InstructionText(serverPort_, kSupportSiteAddress));
    const std::string displayLine = DisplayLine(serverPort_, startDocument_);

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

void TForm1::FormClose() {
    idHTTPServer1_->SetActive(false);
}

void TForm1::IdHTTPServer1CommandGet(TIdPeerThread& /*thread*/, TIdHTTPRequestInfo& requestInfo,
                                     TIdHTTPResponseInfo& responseInfo) {
    ReadAhead::Request request = readAhead_.RequestBegins();
    AnswerDocumentRequest(documentFiles_, contentFolder_, requestInfo, responseInfo);
    readAhead_.Served(std::move(request), requestInfo.DocumentPath(), responseInfo);
}

void TForm1::ReadRunFile() {
    const std::string runFile = contentFolder_ + std::string(kRunFileName);
    // Anything but a regular file (a FIFO would hold start-up for ever) cannot be read:
    // the reading raises EInOutError at once.
    if (!FileExists(runFile)) {
        return;
    }
    // Each text decoded once: the search, the window and the browser use the same name.
    for (const std::string& line : detail::RunFileLines(ReadTextFileLines(runFile, kRunFileMostBytes))) {
        detail::ApplyRunFileLine(RunFileText(line), serverPort_, startDocument_);
    }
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

std::string StartUrl(int serverPort, std::string_view startDocument) {
    std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + "/";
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

std::string DisplayLine(int serverPort, std::string_view startDocument) {
    // The name as the reader wrote it, readable; browsers encode it themselves when typed in.
    return "URL : http://127.0.0.1:" + std::to_string(serverPort) + "/" + std::string(startDocument);
}

namespace detail {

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
