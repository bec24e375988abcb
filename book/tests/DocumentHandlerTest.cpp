#include "book/DocumentHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "book/tests/DocumentHandlerFixture.h"
#include "test_support/LoopbackClient.h"

namespace tarvex {
namespace {

TEST_F(DocumentHandlerTest, ServesFilesWithTheContentTypeOfTheirExtension) {
    struct Row {
        const char* path;
        const char* contentType;
        const char* body;
    };
    const Row rows[] = {
        {"/", "text/html", "<p>index</p>"},
        {"/index.html", "text/html", "<p>index</p>"},
        {"/pics/a.jpg", "image/jpeg", "jpeg bytes"},
        {"\\pics\\a.jpg", "image/jpeg", "jpeg bytes"},
        {"/book/page.html", "text/html", "page"},
        {"/a..b.html", "text/html", "dots inside a name"},
    };
    for (const Row& row : rows) {
        const Answer a = answer(row.path);
        EXPECT_EQ(a.status, 200) << row.path;
        EXPECT_EQ(a.contentType, row.contentType) << row.path;
        EXPECT_TRUE(a.stream) << row.path;
        EXPECT_EQ(a.body, row.body) << row.path;
        EXPECT_EQ(a.contentLength, -1) << row.path;
        EXPECT_EQ(a.customHeaders, "Accept-Ranges: bytes\r\n") << row.path;
        EXPECT_FALSE(a.entityTag.empty()) << row.path;
        EXPECT_FALSE(a.lastModified.empty()) << row.path;
        EXPECT_FALSE(a.date.empty()) << row.path;
    }
}

// song.mp3 holds 1000 bytes: byte i is the letter 'a' + i % 26, so every slice shows where it came from.
TEST_F(DocumentHandlerTest, AudioAnswersTheOneRangeAskedForOrTheWholeFile) {
    std::string song;
    for (int i = 0; i < 1000; ++i) {
        song += static_cast<char>('a' + i % 26);
    }
    write("song.mp3", song);
    struct Row {
        const char* range;
        std::int32_t status;
        const char* contentRange;  // empty: none
        std::int64_t first;
        std::int64_t length;
    };
    const Row rows[] = {
        {"", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
        {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
        {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"bytes=999-", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=-300", 206, "bytes 700-999/1000", 700, 300},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},  // a last byte past the end is clamped
        {"Bytes = 10-19", 206, "bytes 10-19/1000", 10, 10},
        // forms not served: the whole file, as without a Range
        {"bytes=0-1,5-9", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=abc", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=20-10", 206, "bytes 0-999/1000", 0, 1000},
        {"items=0-10", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=-", 206, "bytes 0-999/1000", 0, 1000},
        // nothing of the file can be sent
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        const Answer a = answer("/song.mp3", row.range);
        EXPECT_EQ(a.status, row.status);
        EXPECT_EQ(a.contentType, row.status == 206 ? "audio/mpeg" : "text/html");
        EXPECT_EQ(a.customHeaders, std::string("Accept-Ranges: bytes\r\nContent-Range: ") + row.contentRange + "\r\n");
        if (row.status == 206) {
            EXPECT_EQ(a.contentLength, row.length);
            EXPECT_TRUE(a.stream);
            EXPECT_EQ(a.body, song.substr(static_cast<std::size_t>(row.first), static_cast<std::size_t>(row.length)));
        } else {
            EXPECT_FALSE(a.stream);
            EXPECT_FALSE(a.body.empty());
        }
    }
}

TEST_F(DocumentHandlerTest, EmptyAudioIsAnOrdinaryEmptyAnswer) {
    write("silence.mp3", "");
    for (const std::string range : {"", "bytes=0-", "bytes=-10"}) {
        const Answer a = answer("/silence.mp3", range);
        EXPECT_EQ(a.status, 200) << range;
        EXPECT_EQ(a.contentType, "audio/mpeg") << range;
        EXPECT_EQ(a.customHeaders, "Accept-Ranges: bytes\r\n") << range;
        EXPECT_EQ(a.contentLength, 0) << range;
        EXPECT_EQ(a.body, "") << range;
    }
}

TEST_F(DocumentHandlerTest, MissingAudioIsAPlainNotFound) {
    const Answer a = answer("/gone.mp3");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.contentType, "text/html");  // the not-found page's type
    EXPECT_EQ(a.customHeaders, "");
    EXPECT_EQ(a.body, notFound("/gone.mp3"));
    EXPECT_FALSE(a.stream);
}

TEST_F(DocumentHandlerTest, NamesOutsideTheFolderFoldersAndMissingFilesAre404) {
    const char* paths[] = {
        "", "/missing.html", "/folder.html", "/pics", "/pics/",
        // parent segments, also as Windows reads them
        "/../secret.txt", "..", "/..", "/pics/..", "/pics/../../secret.txt", "\\..\\secret.txt", "/.. /secret.txt",
        "/.../secret.txt",
        // drive prefixes and other colons, network paths
        "/C:/secret.txt", "C:secret.txt", "/a:b.html", "//server/share/x.html", "\\\\server\\share\\x.html",
        // device names, with or without extension, in any folder and any case
        "/CON", "/con.html", "/pics/nul", "/AUX.txt", "/COM1", "/lpt9.html", "/prn", "/CONOUT$",
    };
    for (const char* path : paths) {
        const Answer a = answer(path);
        EXPECT_EQ(a.status, 404) << "path: " << path;
        EXPECT_FALSE(a.stream) << "path: " << path;
        EXPECT_EQ(a.body, notFound(path)) << "path: " << path;
    }
    // A NUL byte would cut the name short underneath.
    const std::string withNul("/index.html\0.mp3", 16);
    const Answer a = answer(withNul);
    EXPECT_EQ(a.status, 404);
    EXPECT_FALSE(a.stream);
}

// A look is kept for a while, but a file removed meanwhile is a missing file, not a file
// that cannot be opened; one put back is found again.
TEST_F(DocumentHandlerTest, AFileRemovedWhileItsLookIsKeptIsMissing) {
    DocumentFiles::Limits limits;
    limits.lookInterval = std::chrono::hours(1);
    DocumentFiles files(limits);
    write("gone.html", "soon gone");  // just written: read each time, never kept in memory
    EXPECT_EQ(answerWith(files, "/gone.html").status, 200);
    std::filesystem::remove(content_ + "gone.html");
    const Answer gone = answerWith(files, "/gone.html");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, notFound("/gone.html"));
    EXPECT_EQ(gone.contentType, answer("/missing.html").contentType);
    write("gone.html", "back");
    EXPECT_EQ(answerWith(files, "/gone.html").body, "back");
}

TEST_F(DocumentHandlerTest, NotFoundTextEscapesMarkup) {
    const Answer a = answer("/<b>&\"x\"'.html");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, notFound("/&lt;b&gt;&amp;&quot;x&quot;'.html"));
    EXPECT_EQ(a.contentType, "text/html");
}

// A 404 is the not-found page whatever the name's extension, with no encoding.
TEST_F(DocumentHandlerTest, NotFoundIsHtmlForEveryExtension) {
    for (const char* path : {"/gone.vtt", "/gone.wasm", "/gone.svgz", "/gone.txt", "/gone.exe", "/gone"}) {
        const Answer a = answer(path);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_EQ(a.contentType, "text/html") << path;
        EXPECT_EQ(a.contentEncoding, "") << path;
        EXPECT_EQ(a.body, notFound(path)) << path;
    }
}

// A text is sent as UTF-8 when its bytes are UTF-8 beyond ASCII, BOM or none; else the
// reader's code page reads it. Other types, HTML among them, never name a charset.
TEST_F(DocumentHandlerTest, PlainTextNamesUtf8OnlyWhenItIsUtf8) {
    const std::string korean = "<CD \xEB\x93\x9C\xEB\x9D\xBC\xEC\x9D\xB4\xEB\xB8\x8C> <Enter>\r\n";  // 드라이브
    const std::string large(100 * 1024, 'a');  // past what is kept in memory
    struct Row {
        const char* name;
        std::string bytes;
        const char* contentType;
    };
    const Row rows[] = {
        {"readme.txt", korean, "text/plain; charset=utf-8"},
        {"bom.txt", "\xEF\xBB\xBF" + korean, "text/plain; charset=utf-8"},
        {"ascii.txt", "<b>plain</b>", "text/plain"},
        {"euc-kr.txt", "\xC7\xD1\xB1\xDB <b>", "text/plain"},
        {"cut.txt", korean.substr(0, 6), "text/plain"},  // a sequence cut short at the end
        {"empty.txt", "", "text/plain"},
        {"large.txt", large + korean, "text/plain; charset=utf-8"},
        {"large-euc-kr.txt", large + "\xC7\xD1", "text/plain"},
        {"subtitles.srt", korean, "text/plain; charset=utf-8"},
        {"page.htm", korean, "text/html"},
        {"notes.md", korean, "text/markdown"},
    };
    DocumentFiles files(keptAtOnce());
    for (const Row& row : rows) {
        write(row.name, row.bytes);
    }
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            const Answer a = answerWith(files, std::string("/") + row.name);
            EXPECT_EQ(a.status, 200) << row.name;
            EXPECT_EQ(a.contentType, row.contentType) << row.name;
            EXPECT_EQ(a.body, row.bytes) << row.name;
        }
    }
    // Each file opened once for its verdict and bytes; the two large ones also for each
    // answer, as their bytes are not kept.
    EXPECT_EQ(files.FilesOpened(), std::size(rows) + 2 * 2);
}

// A compressed picture is sent as stored, with the encoding that lets it show; a range
// counts the stored bytes.
TEST_F(DocumentHandlerTest, CompressedPicturesCarryTheirEncoding) {
    write("art/Figure.SVGZ", "\x1f\x8b stored bytes");
    struct Row {
        const char* range;
        std::int32_t status;
        const char* body;
        const char* encoding;
    };
    const Row rows[] = {
        {"", 200, "\x1f\x8b stored bytes", "gzip"},
        {"bytes=3-8", 206, "stored", "gzip"},
        {"bytes=100-", 416, "The requested range is not satisfiable.", ""},
    };
    for (const Row& row : rows) {
        const Answer a = answer("/art/Figure.SVGZ", row.range);
        EXPECT_EQ(a.status, row.status) << row.range;
        EXPECT_EQ(a.body, row.body) << row.range;
        EXPECT_EQ(a.contentEncoding, row.encoding) << row.range;
        EXPECT_EQ(a.contentType, row.status == 416 ? "text/html" : "image/svg+xml") << row.range;
    }
}

TEST_F(DocumentHandlerTest, LetterCaseFallbackFindsTheOneMatchingEntry) {
    struct Row {
        const char* path;
        int status;
        const char* contentType;
        const char* body;
    };
    const Row rows[] = {
        {"/Images/Logo.GIF", 200, "image/gif", "GIF89a"},  // type from the requested name
        {"/IMAGES/logo.gif", 200, "image/gif", "GIF89a"},
        {"/Folder.HTML", 404, "text/html", nullptr},  // a folder is still not a file
        {"/Images/../Index.html", 404, "text/html", nullptr},
        {"/SONG.MP3", 206, "audio/mpeg", nullptr},
    };
    for (const Row& row : rows) {
        const Answer a = answer(row.path);
        EXPECT_EQ(a.status, row.status) << row.path;
        EXPECT_EQ(a.contentType, row.contentType) << row.path;
        if (row.body != nullptr) {
            EXPECT_EQ(a.body, row.body) << row.path;
        }
    }
    const Answer song = answer("/Song.mp3");
    EXPECT_EQ(song.status, 206);
    EXPECT_EQ(song.contentLength, 1000);
    EXPECT_EQ(song.body.size(), 1000u);
}

TEST_F(DocumentHandlerTest, NamesOfTheSameLettersAreTwoFilesWhereLetterCaseCounts) {
    if (!letterCaseCounts(content_)) {
        GTEST_SKIP() << "this file system ignores letter case: a folder cannot hold two such names";
    }
    struct Row {
        const char* path;
        int status;
        const char* body;
    };
    const Row rows[] = {
        {"/pics/a.JPG", 200, "JPEG BYTES"},
        {"/Page.html", 200, "upper"},  // exact names win
        {"/page.html", 200, "lower"},
        {"/PAGE.html", 404, nullptr},  // two entries match: no guess
    };
    for (const Row& row : rows) {
        const Answer a = answer(row.path);
        EXPECT_EQ(a.status, row.status) << row.path;
        if (row.body != nullptr) {
            EXPECT_EQ(a.body, row.body) << row.path;
        }
    }
}

TEST_F(DocumentHandlerTest, ManyThreadsReadTheSameFilesAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    DocumentFiles files(keptAtOnce());
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (answerWith(files, "/song.mp3").body != std::string(1000, 'm') ||
                    answerWith(files, "/").body != "<p>index</p>" ||
                    answerWith(files, "/Images/Logo.GIF").body != "GIF89a" || answerWith(files, "/none").status != 404 ||
                    answer("/song.mp3", "bytes=10-19").body != std::string(10, 'm')) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// A browser keeps an answer by its validators and asks again with them: only a copy of
// the file as it is now is answered 304, without a body.
TEST_F(DocumentHandlerTest, ConditionalRequestsAre304OnlyForTheFileAsItIs) {
    DocumentFiles files(keptAtOnce());
    const Answer first = answerWithHeaders(files, "/pics/a.jpg", "");
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.entityTag;
    const std::string date = first.lastModified;
    struct Row {
        const char* what;
        std::string headers;
        const char* method;
        std::int32_t status;
    };
    const Row rows[] = {
        {"the tag kept", "If-None-Match: " + tag, "GET", 304},
        {"the tag among others, weak", "If-None-Match: \"x\", W/" + tag, "GET", 304},
        {"any copy", "If-None-Match: *", "GET", 304},
        {"HEAD", "If-None-Match: " + tag, "HEAD", 304},
        {"another tag", "If-None-Match: \"other\"", "GET", 200},
        {"a tag cut short", "If-None-Match: " + tag.substr(0, tag.size() - 2) + "\"", "GET", 200},
        {"a tag that does not match outweighs a date that does",
         "If-None-Match: \"other\"\r\nIf-Modified-Since: " + date, "GET", 200},
        {"the date kept", "If-Modified-Since: " + date, "GET", 304},
        {"an earlier date", "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT", "GET", 200},
        {"an unreadable date", "If-Modified-Since: yesterday", "GET", 200},
        {"POST is answered in full", "If-None-Match: " + tag, "POST", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Answer a = answerWithHeaders(files, "/pics/a.jpg", row.headers, row.method);
        EXPECT_EQ(a.status, row.status);
        EXPECT_EQ(a.stream, row.status == 200);
        EXPECT_EQ(a.body, row.status == 200 ? "jpeg bytes" : "");
        EXPECT_EQ(a.entityTag, tag);
        EXPECT_EQ(a.lastModified, date);
        EXPECT_EQ(a.contentType, "image/jpeg");
    }
}

// The same size, the same second: only the tag can tell the two versions apart.
TEST_F(DocumentHandlerTest, AFileChangedWithinTheSameSecondIsNever304) {
    DocumentFiles files(keptAtOnce());
    const std::string path = content_ + "same.css";
    const auto second = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now()) -
                        std::chrono::hours(1);
    write("same.css", "a{b:c}");
    std::filesystem::last_write_time(path, second + std::chrono::milliseconds(100));
    // Some run-times (mingw's) set file times in whole seconds only: a rewrite within the
    // second then cannot be staged, as the system itself would stamp it.
    const bool fractionsSet = std::filesystem::last_write_time(path) == second + std::chrono::milliseconds(100);
    const Answer first = answerWith(files, "/same.css");

    struct Step {
        const char* what;
        bool needsFractions;
        std::function<void()> change;
        const char* body;
    };
    const Step steps[] = {
        {"rewritten in place", true,
         [&] {
             write("same.css", "x{y:z}");
             std::filesystem::last_write_time(path, second + std::chrono::milliseconds(600));
         },
         "x{y:z}"},
        {"replaced by another file of the same size and time", false,
         [&] {
             write("same.tmp", "q{r:s}");
             std::filesystem::last_write_time(content_ + "same.tmp", std::filesystem::last_write_time(path));
             std::filesystem::rename(content_ + "same.tmp", path);
         },
         "q{r:s}"},
    };
    std::string kept = first.entityTag;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.needsFractions && !fractionsSet) {
            continue;
        }
        step.change();
        const Answer again = answerWithHeaders(files, "/same.css", "If-None-Match: " + kept + "\r\nIf-Modified-Since: " +
                                                                        first.lastModified);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, step.body);
        EXPECT_EQ(again.lastModified, first.lastModified);
        EXPECT_NE(again.entityTag, kept);
        kept = again.entityTag;
    }
    if (!fractionsSet) {
        GTEST_SKIP() << "the rewrite within the second was left out: this run-time sets file times in whole seconds";
    }
}

// A range is served only of the version the client already holds part of.
TEST_F(DocumentHandlerTest, IfRangeNamingAnotherVersionGetsTheWholeFile) {
    DocumentFiles files(keptAtOnce());
    write("movie.webm", "0123456789");
    std::filesystem::last_write_time(content_ + "movie.webm",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const Answer first = answerWith(files, "/movie.webm");
    struct Row {
        const char* what;
        std::string ifRange;
        std::int32_t status;
        const char* body;
    };
    const Row rows[] = {
        {"no If-Range", "", 206, "56789"},
        {"the tag", "If-Range: " + first.entityTag, 206, "56789"},
        {"the date of a file changed before now", "If-Range: " + first.lastModified, 206, "56789"},
        {"another tag", "If-Range: \"old\"", 200, "0123456789"},
        {"a weak tag", "If-Range: W/" + first.entityTag, 200, "0123456789"},
        {"another date", "If-Range: Thu, 01 Jan 1970 00:00:00 GMT", 200, "0123456789"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string headers = row.ifRange.empty() ? "Range: bytes=5-" : "Range: bytes=5-\r\n" + row.ifRange;
        const Answer a = answerWithHeaders(files, "/movie.webm", headers);
        EXPECT_EQ(a.status, row.status);
        EXPECT_EQ(a.body, row.body);
        EXPECT_EQ(a.customHeaders, row.status == 206 ? "Accept-Ranges: bytes\r\nContent-Range: bytes 5-9/10\r\n"
                                                     : "Accept-Ranges: bytes\r\n");
    }
}

// An answer's header block with the values of its validator lines, which differ from run
// to run, shown as "*", then bodySize bytes of body.
std::string receiveAnswer(LoopbackClient& client, std::size_t bodySize) {
    std::string head = client.receiveUntil("\r\n\r\n");
    for (const std::string name : {"\r\nETag: ", "\r\nLast-Modified: ", "\r\nDate: "}) {
        const std::size_t at = head.find(name);
        if (at != std::string::npos) {
            const std::size_t value = at + name.size();
            // Built anew, not replaced in place: mingw's GCC 12 warns falsely of overlapping copies there.
            head = head.substr(0, value) + "*" + head.substr(head.find("\r\n", value));
        }
    }
    return head + client.receiveExactly(bodySize);
}

constexpr const char* kValidatorLines = "ETag: *\r\nLast-Modified: *\r\nDate: *\r\n";

// The head of a file's answer on a kept connection, its validators as receiveAnswer leaves them.
std::string fileHead(const std::string& status, const std::string& type, std::int64_t length,
                     const std::string& range = "") {
    return "HTTP/1.1 " + status + "\r\nConnection: keep-alive\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n" +
           (range.empty() ? std::string() : "Content-Range: bytes " + range + "\r\n") + kValidatorLines +
           "Server: Tarvex/2.0.3\r\n\r\n";
}

// The program's answers on the wire, byte for byte, over one keep-alive connection.
TEST(DocumentServingTest, WireFormOfPageAudioAndMissingFile) {
    TempFolder book;
    const std::string page(1234, 'p');
    book.writeFile("index.html", page);
    book.writeFile("song.mp3", std::string(1000, 'm'));
    LoopbackServer<TIdHTTPServer> loopback;
    TIdHTTPServer& server = loopback.server;
    TIdSocketHandle& binding = serveBook(loopback, book);
    server.SetActive(true);
    {
        LoopbackClient client(binding.Port());
        const std::string pageAnswer = fileHead("200 OK", "text/html", 1234) + page;
        client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, page.size()), pageAnswer);

        const std::string audioHead = fileHead("206 Partial Content", "audio/mpeg", 1000, "0-999/1000");
        client.send("GET /song.mp3 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, 1000), audioHead + std::string(1000, 'm'));
        client.send("HEAD /song.mp3 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, 0), audioHead);
        const std::string rangeHead = fileHead("206 Partial Content", "audio/mpeg", 400, "600-999/1000");
        client.send("GET /song.mp3 HTTP/1.1\r\nRange: bytes=600-\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, 400), rangeHead + std::string(400, 'm'));
        const std::string unsatisfiable = "The requested range is not satisfiable.";
        const std::string refusedHead = fileHead("416 Requested Range Not Satisfiable", "text/html",
                                                  static_cast<std::int64_t>(unsatisfiable.size()), "*/1000");
        client.send("GET /song.mp3 HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, unsatisfiable.size()), refusedHead + unsatisfiable);

        const std::string text = "The requested URL /gone.mp3 was not found on this server.";
        client.send("GET /gone.mp3 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.receiveAll(),
                  "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: " +
                      std::to_string(text.size()) +
                      "\r\nServer: Tarvex/2.0.3\r\n\r\n" + text);
        EXPECT_FALSE(client.timedOut());
    }
    server.SetActive(false);
}

// Bodies too large to keep go from the file to the socket: the whole of a page and the
// range asked for of any file, byte for byte.
TEST(DocumentServingTest, LargeFilesWholeAndInRange) {
    TempFolder book;
    std::string bytes(300000, '\0');
    std::mt19937 generator(7);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    book.writeFile("big.pdf", bytes);
    book.writeFile("big.mp3", bytes);
    book.writeFile("big.webm", bytes);
    LoopbackServer<TIdHTTPServer> loopback;
    TIdHTTPServer& server = loopback.server;
    TIdSocketHandle& binding = serveBook(loopback, book);
    server.SetActive(true);
    {
        LoopbackClient client(binding.Port());
        const std::string pageHead = fileHead("200 OK", "application/pdf", 300000);
        client.send("GET /big.pdf HTTP/1.1\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, bytes.size()), pageHead + bytes);
        const std::string rangeHead = fileHead("206 Partial Content", "audio/mpeg", 149001, "1000-150000/300000");
        client.send("GET /big.mp3 HTTP/1.1\r\nRange: bytes=1000-150000\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, 149001), rangeHead + bytes.substr(1000, 149001));
        // The connection still carries the next answer: no byte too many went before.
        client.send("GET /big.mp3 HTTP/1.1\r\nRange: bytes=-10\r\n\r\n");
        const std::string tailHead = fileHead("206 Partial Content", "audio/mpeg", 10, "299990-299999/300000");
        EXPECT_EQ(receiveAnswer(client, 10), tailHead + bytes.substr(299990));
        // A video seeks the same way, far past what a player has buffered.
        client.send("GET /big.webm HTTP/1.1\r\nRange: bytes=250000-\r\n\r\n");
        const std::string videoHead = fileHead("206 Partial Content", "video/webm", 50000, "250000-299999/300000");
        EXPECT_EQ(receiveAnswer(client, 50000), videoHead + bytes.substr(250000));
        client.send("HEAD /big.webm HTTP/1.1\r\nRange: bytes=250000-\r\n\r\n");
        EXPECT_EQ(receiveAnswer(client, 0), videoHead);
    }
    server.SetActive(false);
}

}  // namespace
}  // namespace tarvex
