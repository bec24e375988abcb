#pragma once
// A small book and the document handler's answers from it, shared by the portable and
// the per-system tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "http/IdCustomHTTPServer.h"
#include "http/IdHTTPServer.h"
#include "book/DocumentFiles.h"
#include "book/DocumentHandler.h"
#include "book/tests/ChangingFiles.h"
#include "test_support/LoopbackServer.h"
#include "test_support/TempFolder.h"
#include "text/Streams.h"

namespace tarvex {

inline std::string readAll(TStream& stream) {
    stream.SetPosition(0);
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

// A small book: the content folder inside a parent that also holds a file the
// handler must never reach.
class DocumentHandlerTest : public ::testing::Test {
protected:
    DocumentHandlerTest() : content_(parent_.folder() + "book/") {
        parent_.writeFile("secret.txt", "outside");
        write("index.html", "<p>index</p>");
        write("book/page.html", "page");
        write("pics/a.jpg", "jpeg bytes");
        write("a..b.html", "dots inside a name");
        write("song.mp3", std::string(1000, 'm'));
        write("images/logo.gif", "GIF89a");
        write("page.html", "lower");
        std::filesystem::create_directories(content_ + "folder.html");
        // Names that differ only in letter case, where the file system tells them apart.
        if (letterCaseCounts(content_)) {
            write("pics/a.JPG", "JPEG BYTES");
            write("Page.html", "upper");
        }
    }

    void write(const std::string& relative, const std::string& bytes) { parent_.writeFile("book/" + relative, bytes); }

    struct Answer {
        std::int32_t status;
        std::string contentType;
        std::int64_t contentLength;
        std::string body;  // the text, or the stream's bytes
        bool stream;
        std::string customHeaders;  // without the validator lines below
        std::string entityTag;
        std::string lastModified;
        std::string date;
        std::string contentEncoding;
    };

    Answer answer(const std::string& documentPath, const std::string& range = {}) {
        DocumentFiles files;
        return answerWith(files, documentPath, range);
    }

    Answer answerWith(DocumentFiles& files, const std::string& documentPath, const std::string& range = {}) {
        return answerWithHeaders(files, documentPath, range.empty() ? std::string() : "Range: " + range);
    }

    // headers: request header lines, each ending with CR LF but the last.
    Answer answerWithHeaders(DocumentFiles& files, const std::string& documentPath, const std::string& headers,
                             const std::string& method = "GET") {
        TIdHTTPRequestInfo request;
        request.SetDocumentPath(documentPath);
        request.SetRequestMethod(method);
        if (!headers.empty()) {
            request.HeaderLines().SetText(headers);
            request.ParseHeaderLines();
        }
        TIdHTTPResponseInfo response(nullptr);
        AnswerDocumentRequest(files, content_, request, response);
        Answer result{response.StatusCode(), response.ContentType(), response.ContentLength(), response.BodyText(),
                      response.BodyStream() != nullptr, {}, {}, {}, {}, response.ContentEncoding()};
        // The lines as the answer writes them: the range lines (and any custom ones) apart
        // from the validators.
        response.BuildHeaderLines();
        const TIdHeaderList& lines = response.HeaderLines();
        result.entityTag = lines.HeaderValue("ETag");
        result.lastModified = lines.HeaderValue("Last-Modified");
        result.date = lines.HeaderValue("Date");
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string& line = lines[i];
            if (line.starts_with("Accept-Ranges:") || line.starts_with("Content-Range:")) {
                result.customHeaders += line + "\r\n";
            }
        }
        result.customHeaders += response.CustomHeaders().Text();
        if (result.stream) {
            result.body = readAll(*response.BodyStream());
        }
        return result;
    }

    std::string notFound(const std::string& shown) {
        return "The requested URL " + shown + " was not found on this server.";
    }

    TempFolder parent_;
    std::string content_;
};

// A keep-alive server, not yet active, on a free loopback port, answering from book as the
// program does (one file cache for all its requests). Gives the listening binding.
inline TIdSocketHandle& serveBook(LoopbackServer<TIdHTTPServer>& loopback, const TempFolder& book) {
    TIdHTTPServer& server = loopback.server;
    TIdSocketHandle& binding = server.Bindings().AddBinding();
    binding.SetIP("127.0.0.1");
    binding.SetPort(0);
    server.SetKeepAlive(true);
    const std::string& contentFolder = loopback.keep<const std::string>(book.folder());
    DocumentFiles& files = loopback.keep<DocumentFiles>();
    server.OnCommandGet = [&contentFolder, &files](TIdPeerThread&, TIdHTTPRequestInfo& request,
                                                  TIdHTTPResponseInfo& response) {
        AnswerDocumentRequest(files, contentFolder, request, response);
    };
    return binding;
}

}  // namespace tarvex
