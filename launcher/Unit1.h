#pragma once
// The main window's logic: settings from run.txt, start-up, close and the GET handler,
// without any toolkit. The window is reached through MainWindow, the HTTP server through
// ServerControl.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/BookCheck.h"
#include "book/DocumentHandler.h"
#include "book/RunFile.h"
#include "launcher/MainWindow.h"
#include "readahead/ReadAhead.h"
#include "launcher/ServerControl.h"
#include "search/BookIndexer.h"

namespace tarvex {

class TIdPeerThread;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

inline constexpr std::string_view kFormCaption = "Tarvex autorun";
inline constexpr std::string_view kVersionText = "ver 2.0.3";
inline constexpr std::string_view kSupportSiteAddress = "www.tarvex.example";
inline constexpr std::string_view kNoDocumentMessage = "표시할 문서가 없습니다.";
// What the URL line says while the server looks for its port.
inline constexpr std::string_view kStartingText = "이북을 시작하는 중입니다. 잠시만 기다려 주십시오...";
inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";
// Raised when the system does not tell where the program lies: serving the working
// folder instead could hand out files the book never meant to.
inline constexpr std::string_view kNoProgramFolderMessage = "Cannot find the folder of the program";
// Initial texts of the controls: empty, so that no moment of the window shows a
// placeholder. Start-up fills them, or says there why it stopped.
inline constexpr std::string_view kEdit1InitialText = "";
inline constexpr std::string_view kStaticText1InitialText = "";
inline constexpr std::string_view kEdit2InitialText = "";
// The search field's hint while it is empty.
inline constexpr std::string_view kSearchEditHint = "책에서 찾기: 낱말을 넣고 Enter";
// Ports tried above the configured one when it is held by another program.
inline constexpr int kFurtherPorts = 10;

// Whether the book is already served at a port: (port, target of the start document,
// the start document's entity tag). ServesThisBook unless a test gives another.
using RunningBookProbe = std::function<bool(int port, const std::string& target, const std::string& entityTag)>;

class TForm1 {
public:
    // executableFileName: the running program's full file name; its folder becomes
    // ContentFolder. The server is created with DefaultPort 8093, as the window keeps it.
    TForm1(MainWindow& window, std::unique_ptr<ServerControl> server, std::string executableFileName);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The start-up sequence, run by the window once, at its first activation after it
    // is shown. Errors of reading run.txt, of the port conversion and of activating the
    // server leave it (the caller shows them in the error box).
    void FormActivate();
    // Asked before the start-up: the start-up checks the book (after run.txt, before the
    // server starts), hands the report to onChecked, serves it at kBookCheckPath and sends
    // the browser there first; the window's URL line gives the findings' count.
    void EnableBookCheck(std::function<void(const BookCheckReport&)> onChecked);
    // Stops the server. "Terminate Thread Timeout" leaves it, and the window then stays.
    void FormClose();
    // The server's OnCommandGet: answers a request from ContentFolder. Runs on the
    // connection's thread, many at once.
    void IdHTTPServer1CommandGet(TIdPeerThread& thread, TIdHTTPRequestInfo& requestInfo,
                                 TIdHTTPResponseInfo& responseInfo);

    [[nodiscard]] const std::string& ContentFolder() const { return contentFolder_; }
    [[nodiscard]] const std::string& StartDocument() const { return startDocument_; }
    [[nodiscard]] int ServerPort() const { return serverPort_; }
    [[nodiscard]] ServerControl& IdHTTPServer1() { return *idHTTPServer1_; }
    // True once the start-up stopped at an error or found no start document: the program
    // then ends with status 1.
    [[nodiscard]] bool StartUpFailed() const { return startUpFailed_; }
    void SetRunningBookProbe(RunningBookProbe probe) { runningBookProbe_ = std::move(probe); }

private:
    void startUp();
    void ReadRunFile();
    // Listens on ServerPort or, when another program holds it, on the next free port of
    // the range above it, and makes that ServerPort. False when this book itself is
    // already served there (ServerPort is then its port). Raises when every port of the
    // range is held. Runs beside the window's loop (RunAside): it touches no control, and
    // the window touches the server only once it has ended.
    bool listenOnFreePort();
    // The first of the held ports at which this book is served, asking them all at once.
    [[nodiscard]] std::optional<int> runningBookPort(const std::vector<int>& heldPorts);
    // Opens url in the browser; when none can be started, the window says where to go.
    void openInBrowser(const std::string& url);

    MainWindow& window_;
    std::unique_ptr<ServerControl> idHTTPServer1_;
    std::string executableFileName_;
    // Written by the start-up sequence on the main thread before the server starts;
    // only read afterwards, by the request threads.
    std::string contentFolder_;
    std::string runFileEncoding_;
    // The book's files as the request threads find them; shared by them (it locks itself).
    DocumentFiles documentFiles_;
    // Reads the book ahead of the reader (from the start document on); stopped before
    // documentFiles_ goes, which it finds the files through.
    ReadAhead readAhead_;
    // The book's search index, built while no request is answered; stopped before
    // reading ahead, whose request bracket it waits on.
    BookIndexer bookIndexer_;
    std::string startDocument_{kDefaultStartDocument};
    int serverPort_ = kDefaultServerPort;
    // The book check: set before the start-up, the page written before the server starts
    // and only read afterwards.
    bool checkBook_ = false;
    std::function<void(const BookCheckReport&)> onBookChecked_;
    std::string bookCheckPage_;
    RunningBookProbe runningBookProbe_;
    bool startUpFailed_ = false;
};

// Runs one of the window's event handlers the way the toolkit does: an error that
// leaves it is shown in the window's error box. Returns false when that happened.
bool RunEventHandler(MainWindow& window, const std::function<void()>& handler);

// The instruction text of the window: nine lines separated by CR, the first empty.
[[nodiscard]] std::string InstructionText(int serverPort, std::string_view supportSiteAddress);

// "URL : http://127.0.0.1:" + port + "/" + start document.
[[nodiscard]] std::string DisplayLine(int serverPort, std::string_view startDocument);

// The results page's address with no words yet: "http://127.0.0.1:" + port + "/:search?q=".
[[nodiscard]] std::string SearchUrl(int serverPort);

// "http://127.0.0.1:" + port + StartTarget(start document).
[[nodiscard]] std::string StartUrl(int serverPort, std::string_view startDocument);

// "/" + start document, its bytes outside printable ASCII, blanks, "%", "+" and "#"
// percent-encoded (so a Korean name reaches every browser as UTF-8); wildcards and
// separators go as they stand.
[[nodiscard]] std::string StartTarget(std::string_view startDocument);

// What the error box says when every port from firstPort to lastPort is held: in Korean
// what happened and what to do, then the server's own message.
[[nodiscard]] std::string PortsHeldMessage(int firstPort, int lastPort, std::string_view serverMessage);

// "표시할 문서가 없습니다." and, below it, which document was looked for where.
[[nodiscard]] std::string NoDocumentMessage(std::string_view contentFolder, std::string_view startDocument);

// What the reader is told when no browser could be started: to open url by hand.
[[nodiscard]] std::string BrowserNotStartedMessage(std::string_view url);

// The one line the terminal shows when the book is already open at url.
[[nodiscard]] std::string AlreadyOpenLine(std::string_view url);

namespace detail {

// What the window shows of the check in place of the instructions: the findings' count and
// the whole summary, for a text that wraps.
[[nodiscard]] std::string BookCheckWindowText(const BookCheckReport& report);

}  // namespace detail
}  // namespace tarvex
