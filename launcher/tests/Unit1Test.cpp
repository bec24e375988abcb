/*
 * Drives the start-up form against a fake window and a fake server, which write what is done to
 * them as text lines into one shared journal. A case puts run.txt and book files into a temporary
 * folder, activates the form and compares the journal, and with it the order of the steps, along
 * with the port, the start document and the captions. Activation goes through RunEventHandler,
 * which turns an error that leaves the handler into an error box and a false result. The text, URL
 * and line-splitting functions are also tested alone, without a form. The last case calls the
 * server's request handler directly, with no network.
 */
#include "launcher/Unit1.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/tests/Fakes.h"
#include "launcher/tests/StartUpFixture.h"
#include "errors/IdException.h"
#include "http/IdHTTPHeaderInfo.h"
#include "server/IdTCPServer.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

using ::testing::ElementsAre;
using testing::FakeServer;
using testing::FakeWindow;
using testing::Journal;
using testing::Instructions;
using testing::kStarting;
using testing::StartUp;


// With no run.txt the form falls back to port 8093 and ecatalog5.html, so the test has to provide
// a file of just that name; without it the start-up would end in a message box and Terminate.
TEST_F(StartUp, WithoutRunFileUsesDefaultsAndRunsEveryStepInOrder) {
    book.writeFile("ecatalog5.html", "<p>book</p>");
    Activate();
    // ElementsAre wants exactly these entries in this order. "Active True" must come before
    // OpenUrl, or the browser would ask a port on which nobody listens yet. There is no
    // DefaultPort entry because the server already holds 8093.
    EXPECT_THAT(journal, ElementsAre("KeepAlive True", kStarting, "Binding 127.0.0.1:8093", "Active True", "Edit2 ver 2.0.3", "StaticText1",
                                     "OpenUrl http://127.0.0.1:8093/ecatalog5.html",
                                     "Edit1 URL : http://127.0.0.1:8093/ecatalog5.html"));
    EXPECT_EQ(window.staticText1Caption, Instructions("8093"));
    EXPECT_EQ(form->ContentFolder(), book.folder());
    EXPECT_EQ(serverPtr->DefaultPort(), 8093);
    EXPECT_TRUE(serverPtr->Active());
}

// Nothing is activated here: port and handler must be in place as soon as the form is built. The
// table of run.txt cases builds on this preset port, since a setting of 8093 there must cause no
// second write.
TEST_F(StartUp, TheWindowKeepsPort8093AndWiresItsHandler) {
    EXPECT_EQ(serverPtr->DefaultPort(), 8093);
    EXPECT_TRUE(static_cast<bool>(serverPtr->onCommandGet));
}

TEST(InstructionTextTest, IsByteForByteTheWindowsText) {
    EXPECT_EQ(InstructionText(8093, kSupportSiteAddress), Instructions("8093"));
    EXPECT_EQ(InstructionText(9000, "www.tarvex.example"), Instructions("9000"));
    // The line for the reader keeps the name as it was written, blanks and Korean letters
    // included. StartUrl would turn the same " a b.html" into "%20a%20b.html" for the browser.
    EXPECT_EQ(DisplayLine(9000, " a b.html"), "URL : http://127.0.0.1:9000/ a b.html");
    EXPECT_EQ(DisplayLine(8093, "전자책.html"), "URL : http://127.0.0.1:8093/전자책.html");  // readable
}

// Encoding works byte by byte: the first Korean letter is EC A0 84 in UTF-8 and becomes %EC%A0%84.
// "%" must become %25, or the server would decode it together with what follows, and "#" must
// become %23, because a browser keeps a fragment to itself and would ask for the shortened name.
TEST(StartUrlTest, EncodesWhatTheServerWouldReadOtherwise) {
    const std::pair<const char*, const char*> cases[] = {
        {"ecatalog5.html", "ecatalog5.html"},
        {"전자책.html", "%EC%A0%84%EC%9E%90%EC%B1%85.html"},
        {"\xC0\xFC.html", "%C0%FC.html"},  // bytes that are no UTF-8 go as bytes
        {" a b.html", "%20a%20b.html"},
        {"50%+1#2.html", "50%25%2B1%232.html"},
        {"tab\there\x7F.html", "tab%09here%7F.html"},
        // wildcards and separators go as they stand
        {"pages/ch*.html", "pages/ch*.html"},
        {"pages\\c?.html", "pages\\c?.html"},
        {"a:b~(c)!.html", "a:b~(c)!.html"},
    };
    for (const auto& [document, url] : cases) {
        EXPECT_EQ(StartUrl(8093, document), std::string("http://127.0.0.1:8093/") + url) << document;
    }
}

struct RunFileCase {
    std::string contents;
    int port;                 // ServerPort afterwards
    const char* document;     // StartDocument afterwards (the file the test provides)
    // True in the rows whose port differs from the preset 8093. In the others the journal must not
    // begin with a DefaultPort entry, even where run.txt names 8093 itself.
    bool touchesDefaultPort;  // DefaultPort written before activation
};

TEST_F(StartUp, RunFileSettlesPortAndStartDocument) {
    // The last row shows the 64 KiB limit to the byte: 65520 "#" and a line end make 65521, which
    // leaves 15 bytes, just enough for "cont_file:cut.h". The rest of the name is lost, so the
    // document is "cut.h". In the number rows, $1F90 is 8080 and 0x2328 is 9000.
    const RunFileCase cases[] = {
        {"server_port: 9000", 9000, "ecatalog5.html", true},
        {"server_port:9000\r\n", 9000, "ecatalog5.html", true},
        {"Server_Port:9000\nSERVER_PORT:9001", 8093, "ecatalog5.html", false},  // keys are case-sensitive
        {"server_port:9000\nserver_port:9001\n", 9001, "ecatalog5.html", true},  // the last line wins
        {"server_port:8093", 8093, "ecatalog5.html", false},
        {"server_port:$1F90", 8080, "ecatalog5.html", true},   // hexadecimal
        {"server_port:0x2328", 9000, "ecatalog5.html", true},
        {"server_port : 9000\nno colon\n:9000\nport:9000", 8093, "ecatalog5.html", false},
        // Blanks and tabs around a value, as editors leave them, are no part of it.
        {"cont_file: book.html", 8093, "book.html", false},
        {"cont_file:\tbook.html \r\nserver_port: 18400 ", 18400, "book.html", true},
        {"server_port:18400 \t", 18400, "ecatalog5.html", true},
        {"cont_file:a b.html ", 8093, "a b.html", false},  // a blank inside stays
        {"cont_file:first.html\ncont_file:second.html", 8093, "second.html", false},
        {"cont_file:start.html\rserver_port:9000", 9000, "start.html", true},  // CR alone ends a line
        {"server_port:65535", 65535, "ecatalog5.html", true},
        {"server_port:1", 1, "ecatalog5.html", true},
        {"", 8093, "ecatalog5.html", false},
        // Saved as "UTF-8 with BOM": the mark before the first line is no part of its key.
        {"\xEF\xBB\xBFserver_port:9000\r\ncont_file:start.html", 9000, "start.html", true},
        {"\xEF\xBB\xBF" "cont_file:start.html", 8093, "start.html", false},
        {"server_port:9000\n\xEF\xBB\xBF" "cont_file:start.html", 9000, "ecatalog5.html", true},  // first line only
        // Korean names in UTF-8 (the ANSI code page's bytes: Unit1PosixTest, Unit1WindowsTest).
        {"cont_file:전자책.html", 8093, "전자책.html", false},
        {"\xEF\xBB\xBF" "cont_file:전자책.html", 8093, "전자책.html", false},
        // Read only as far as 64 KiB: what lies beyond is never seen.
        {"server_port:9000\n" + std::string(70 * 1024, '#') + "\ncont_file:beyond.html", 9000, "ecatalog5.html", true},
        {std::string(64 * 1024 - 16, '#') + "\ncont_file:cut.html", 8093, "cut.h", false},
    };
    for (const RunFileCase& row : cases) {
        // Names the row in a failure message. The text is cut to 100 characters because two rows
        // are longer than 64 KiB.
        SCOPED_TRACE("run.txt: " + row.contents.substr(0, 100));
        TempFolder folder;
        folder.writeFile("run.txt", row.contents);
        // The document has to exist under the expected name; otherwise the journal would end with
        // Terminate and the checks of its last two entries would fail for the wrong reason.
        folder.writeFile(row.document, "x");
        Journal rowJournal;
        FakeWindow rowWindow(rowJournal);
        auto server = std::make_unique<FakeServer>(rowJournal);
        // The form takes ownership of the server in the next statement, so this plain pointer is
        // the way to look at it afterwards. It is good only while rowForm lives.
        FakeServer* rowServer = server.get();
        TForm1 rowForm(rowWindow, std::move(server), folder.folder() + "autorun");
        // Drops whatever building the form has logged, so that front() below is the first step of
        // the activation itself.
        rowJournal.clear();
        ASSERT_TRUE(RunEventHandler(rowWindow, [&] { rowForm.FormActivate(); }));

        EXPECT_EQ(rowForm.ServerPort(), row.port);
        EXPECT_EQ(rowForm.StartDocument(), row.document);
        EXPECT_EQ(rowServer->DefaultPort(), row.port);
        // rfind with position 0 can match only at the very start, so this asks whether the first
        // entry begins with "DefaultPort". The port must therefore be written before any other
        // logged step, activation included.
        EXPECT_EQ(rowJournal.front().rfind("DefaultPort", 0) == 0, row.touchesDefaultPort);
        EXPECT_EQ(rowJournal.back(),
                  "Edit1 URL : http://127.0.0.1:" + std::to_string(row.port) + "/" + row.document);
        // The browser gets the encoded URL while Edit1, checked above, shows the plain name. For
        // the Korean document the two entries differ; for "book.html" they are the same.
        EXPECT_EQ(rowJournal[rowJournal.size() - 2], "OpenUrl " + StartUrl(row.port, row.document));
        EXPECT_EQ(rowWindow.staticText1Caption, Instructions(std::to_string(row.port)));
    }
}

// A value may hold colons (not as a file name on every system: split alone here).
TEST(RunFileLineTest, SplitsAtTheFirstColonOnly) {
    // Both variables start with the defaults and are changed in place. A line touches only the
    // value its key names, so the port is still 8093 after two cont_file lines.
    int port = 8093;
    std::string document = "ecatalog5.html";
    detail::ApplyRunFileLine("cont_file:a:b.html", port, document);
    EXPECT_EQ(document, "a:b.html");
    // The first colon ends the key and the second is the whole value.
    detail::ApplyRunFileLine("cont_file::", port, document);
    EXPECT_EQ(document, ":");
    EXPECT_EQ(port, 8093);
}

TEST_F(StartUp, PortThatIsNotAnIntegerStopsStartUpBeforeTheServer) {
    const struct {
        const char* contents;
        const char* line;  // number and text of the wrong line, as the Korean line names them
        const char* message;
    } cases[] = {
        {"server_port: 9000 x", "1번째 줄 \"server_port: 9000 x\"", "'9000 x' is not a valid integer value"},
        {"server_port:", "1번째 줄 \"server_port:\"", "'' is not a valid integer value"},
        {"server_port: \t ", "1번째 줄 \"server_port: \t \"", "'' is not a valid integer value"},
        {"server_port:80a", "1번째 줄 \"server_port:80a\"", "'80a' is not a valid integer value"},
        {"server_port:9000\r\n\nserver_port:x", "3번째 줄 \"server_port:x\"", "'x' is not a valid integer value"},
        // integers that are no TCP port would listen elsewhere than the port shown
        {"server_port:70000", "1번째 줄 \"server_port:70000\"", "'70000' is not a valid port number"},
        {"server_port:65536 ", "1번째 줄 \"server_port:65536 \"", "'65536' is not a valid port number"},
        {"server_port:-1", "1번째 줄 \"server_port:-1\"", "'-1' is not a valid port number"},
        {"server_port:0", "1번째 줄 \"server_port:0\"", "'0' is not a valid port number"},
        {"server_port:$FFFFF", "1번째 줄 \"server_port:$FFFFF\"", "'$FFFFF' is not a valid port number"},
    };
    // One form serves all rows without being closed in between, which works because a wrong port
    // stops the start-up before the server is activated. Line numbers count empty lines, and CR LF
    // as one line end: in "server_port:9000\r\n\nserver_port:x" the wrong line is the third. The
    // line is quoted with its blanks, the value without them, as in '65536'.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.contents);
        book.writeFile("run.txt", row.contents);
        book.writeFile("ecatalog5.html", "x");
        journal.clear();
        Activate();
        // In Korean which line is wrong, then the conversion's own text.
        const std::string message = std::string("run.txt의 ") + row.line +
                                    "의 포트 번호가 올바르지 않습니다. server_port에는 1부터 65535까지의 숫자를 "
                                    "적으십시오.\n" +
                                    row.message;
        // The window shows what went wrong, never its initial texts.
        EXPECT_THAT(journal, ElementsAre("Edit1 ", "Edit2 ver 2.0.3", "StaticText1", "ErrorBox " + message));
        // The journal records only that the caption was set, so its text is compared here. The
        // caption puts a CR before each of the two parts, where the error box separates them by
        // LF.
        EXPECT_EQ(window.staticText1Caption, "\r" + message.substr(0, message.find('\n')) + "\r" + row.message);
        EXPECT_FALSE(serverPtr->Active());
        EXPECT_TRUE(form->StartUpFailed());
    }
}

TEST(StartUpWithoutFolder, UnknownProgramFolderStopsStartUpBeforeTheServer) {
    Journal journal;
    FakeWindow window(journal);
    auto server = std::make_unique<FakeServer>(journal);
    FakeServer* serverPtr = server.get();
    // In the other cases this argument is the program's file name inside the book folder, from
    // which the content folder follows. With an empty name there is no folder to read run.txt or
    // the book from, so activation must fail rather than serve some other place.
    TForm1 form(window, std::move(server), "");  // the system did not tell
    journal.clear();
    EXPECT_FALSE(RunEventHandler(window, [&form] { form.FormActivate(); }));
    EXPECT_THAT(journal, ElementsAre("Edit1 ", "Edit2 ver 2.0.3", "StaticText1",
                                     "ErrorBox Cannot find the folder of the program"));
    EXPECT_FALSE(serverPtr->Active());
}

// No browser could be started: the window shows the URL and says to open it by hand;
// the book is served, and the start-up counts as a success.
TEST_F(StartUp, ABrowserThatCannotStartLeavesTheUrlToOpenByHand) {
    book.writeFile("ecatalog5.html", "x");
    // The call to OpenUrl is still logged but reports failure by its result. That leads to the
    // notice, unlike an error thrown from OpenUrl, which ends the start-up as a missing document.
    window.browserStarts = false;
    Activate();
    const std::string url = "http://127.0.0.1:8093/ecatalog5.html";
    EXPECT_THAT(journal, ElementsAre("KeepAlive True", kStarting, "Binding 127.0.0.1:8093", "Active True",
                                     "Edit2 ver 2.0.3", "StaticText1", "OpenUrl " + url, "Edit1 URL : " + url,
                                     "Notice " + BrowserNotStartedMessage(url)));
    EXPECT_EQ(BrowserNotStartedMessage(url),
              "브라우저를 실행할 수 없습니다. 브라우저를 직접 실행하시고 다음 주소로 접속하십시오.\n" + url);
    EXPECT_TRUE(serverPtr->Active());
    EXPECT_FALSE(form->StartUpFailed());
}

TEST_F(StartUp, MissingStartDocumentIsReportedWithTheServerRunningThenEnds) {
    Activate();
    // The server starts before the document is looked for, so it is running while the box is open,
    // as the end of the MessageBox entry records. Terminate comes only after the box.
    EXPECT_THAT(journal, ElementsAre("KeepAlive True", kStarting, "Binding 127.0.0.1:8093", "Active True", "Edit2 ver 2.0.3", "StaticText1",
                                     "Edit1 ", "MessageBox " + NoDocumentMessage(book.folder(), "ecatalog5.html") + " (server active)",
                                     "Terminate"));
    // The fixed text first, then which document was looked for where.
    EXPECT_EQ(NoDocumentMessage(book.folder(), "ecatalog5.html"),
              "표시할 문서가 없습니다.\n시작 문서를 찾을 수 없습니다: ecatalog5.html\n(프로그램 폴더: " + book.folder() + ")");
    EXPECT_TRUE(form->StartUpFailed());
}

TEST_F(StartUp, StartDocumentIsFoundAsTheHandlerServesIt) {
    book.writeFile("ecatalog5.html", "x");
    // A folder with a document's name shows that the search looks at what the entry is, not just
    // at its ending.
    book.makeFolder("folder.html");
    book.writeFile(".hidden.html", "x");
    book.writeFile("pages/chapter1.html", "x");
    const std::pair<const char*, bool> cases[] = {
        // a wildcard or a folder would send the browser to a page that is not there
        {"ecat*.html", false}, {"?catalog5.html", false}, {"*", false},     {"folder.html", false},
        {"pages", false},      {"pages/", false},
        {".hidden.html", true}, {"x*.html", false},     {"ecatalog5.htm", false},
        {"", false},            {"missing/ecatalog5.html", false},
        // found as the handler finds what it serves: "\" separates, letter case may differ
        {"ECATALOG5.HTML", true}, {"pages\\chapter1.html", true}, {"Pages/Chapter1.HTML", true},
        {"pages\\CHAPTER1.html", true}, {"pages\\chapter2.html", false},
    };
    // The empty name counts as not found although ecatalog5.html exists: an empty cont_file value
    // does not fall back to the default document.
    for (const auto& [document, found] : cases) {
        SCOPED_TRACE(document);
        book.writeFile("run.txt", std::string("cont_file:") + document);
        journal.clear();
        Activate();
        // The URL carries the name as run.txt spells it, not as the disk does: "ECATALOG5.HTML"
        // stays in capitals and "pages\chapter1.html" keeps its backslash.
        const std::string url = std::string("http://127.0.0.1:8093/") + document;  // nothing to encode
        if (found) {
            EXPECT_EQ(journal.back(), "Edit1 URL : " + url);
            EXPECT_EQ(journal[journal.size() - 2], "OpenUrl " + url);
        } else {
            EXPECT_EQ(journal.back(), "Terminate");
        }
        // The rows share one form and one server, so each round must stop the server before the
        // next activation. A failed close ends the test here, since later rows would start from a
        // server still running.
        ASSERT_TRUE(RunEventHandler(window, [this] { form->FormClose(); }));
    }
}

TEST_F(StartUp, ErrorAfterTheSearchCountsAsMissingDocument) {
    book.writeFile("ecatalog5.html", "x");
    // The file exists, but an error thrown while opening the browser is handled like a missing
    // document: Edit1 is emptied and the box and Terminate follow, with no error box.
    window.openUrlFailure = std::make_exception_ptr(Exception("no desktop"));
    Activate();
    EXPECT_THAT(journal, ElementsAre("KeepAlive True", kStarting, "Binding 127.0.0.1:8093", "Active True", "Edit2 ver 2.0.3", "StaticText1",
                                     "OpenUrl http://127.0.0.1:8093/ecatalog5.html", "Edit1 ",
                                     "MessageBox " + NoDocumentMessage(book.folder(), "ecatalog5.html") + " (server active)",
                                     "Terminate"));
    EXPECT_TRUE(form->StartUpFailed());
}

TEST_F(StartUp, CloseStopsTheServerAndATimeoutKeepsTheWindow) {
    book.writeFile("ecatalog5.html", "x");
    Activate();
    serverPtr->deactivateFailure = std::make_exception_ptr(EIdTerminateThreadTimeout("Terminate Thread Timeout"));
    journal.clear();
    // The false result is what keeps the window open, as the Windows window destroys itself only
    // when FormClose ran without an error. The failure set above applies to one attempt, so the
    // second close succeeds with nothing reset.
    EXPECT_FALSE(RunEventHandler(window, [this] { form->FormClose(); }));
    EXPECT_TRUE(serverPtr->Active());
    // Closing again repeats the deactivation.
    EXPECT_TRUE(RunEventHandler(window, [this] { form->FormClose(); }));
    EXPECT_FALSE(serverPtr->Active());
    // Each attempt is logged, the failed one too, so "Active False" stands on both sides of the
    // error box.
    EXPECT_THAT(journal, ElementsAre("Active False", "ErrorBox Terminate Thread Timeout", "Active False"));
}

}  // namespace
}  // namespace tarvex

namespace tarvex::testing {
namespace {

TEST_F(StartUp, BookCheckOpensItsReportFirstAndServesItWhereNoBookFileCanBe) {
    // No start document: the report still opens, and names it as missing.
    book.writeFile("other.html", "<p>x</p>");
    std::size_t reports = 0;
    // The check has to be enabled before the activation, which runs it and hands over the report.
    // The counter proves that the callback came exactly once, as a callback that never ran would
    // let its own expectation pass unnoticed.
    form->EnableBookCheck([&reports](const BookCheckReport& report) {
        ++reports;
        EXPECT_TRUE(report.HasFaults());
    });
    Activate();
    EXPECT_EQ(reports, 1u);
    // The check page is opened in place of the start document, and the missing ecatalog5.html
    // brings neither a message box nor Terminate. The instruction caption is written a second time
    // at the end.
    EXPECT_THAT(journal, ::testing::ElementsAre("KeepAlive True", kStarting, "Binding 127.0.0.1:8093", "Active True",
                                                "Edit2 ver 2.0.3", "StaticText1", "OpenUrl http://127.0.0.1:8093/:check",
                                                "Edit1 URL : http://127.0.0.1:8093/:check", "StaticText1"));
    // Asks the handler for a page as a GET request would, but by a plain call with a hand-filled
    // request, and returns the status and body it left in the response.
    const auto answer = [this](const std::string& path) {
        TIdHTTPRequestInfo request;
        request.SetDocumentPath(path);
        request.SetRequestMethod("GET");
        TIdHTTPResponseInfo response(nullptr);
        TIdPeerThread thread;  // not consulted
        serverPtr->onCommandGet(thread, request, response);
        return std::make_pair(response.StatusCode(), response.BodyText());
    };
    const auto [status, body] = answer("/:check");
    EXPECT_EQ(status, 200);
    // The one missing file is the start document, ecatalog5.html; other.html exists and is linked
    // from the report.
    EXPECT_NE(body.find(">Missing files (1)</h2>"), std::string::npos) << body;
    EXPECT_NE(body.find("href=\"/other.html\""), std::string::npos) << body;
    // The book is served as before.
    EXPECT_EQ(answer("/other.html").first, 200);
}

}  // namespace
}  // namespace tarvex::testing
