#include "book/DocumentHandler.h"

#include <optional>

#include "errors/IdException.h"
#include "http/IdHTTPHeaderInfo.h"
#include "book/ByteRanges.h"
#include "book/ContentTypes.h"
#include "book/DocumentNames.h"
#include "book/DocumentValidators.h"
#include "text/HttpDates.h"
#include "text/IdGlobal.h"
#include "text/Streams.h"

namespace tarvex {

namespace {

using detail::ByteRange;

// No range lines: a missing file has no bytes a range could name.
void answerNotFound(TIdHTTPResponseInfo& response, const std::string& documentPath) {
    response.SetStatusCode(404);
    response.SetBodyText("The requested URL " + detail::EscapeHtmlText(documentPath) + " was not found on this server.");
}

// The request's conditional and range lines, found in one walk over its lines.
struct AskedLines {
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    std::string ifRange;
    std::string range;
};

AskedLines askedLines(const TIdHeaderList& headers) {
    static constexpr std::string_view kNames[] = {"If-None-Match", "If-Modified-Since", "If-Range", "Range"};
    int at[std::size(kNames)];
    headers.IndexOfHeaders(kNames, at);
    return {headers.ValueAtLine(at[0]), headers.ValueAtLine(at[1]), headers.ValueAtLine(at[2]),
            headers.ValueAtLine(at[3])};
}

// The range to send: the one asked for when it still names this version of the file;
// audio goes as a partial answer of the whole file when no range is served.
ByteRange rangeToSend(const AskedLines& asked, const detail::DocumentValidators& validators, std::int64_t size,
                      bool audio, std::int64_t now) {
    // An empty file has no byte to name in a range.
    if (size == 0) {
        return {};
    }
    ByteRange range;
    if (detail::IfRangeHolds(asked.ifRange, validators, now)) {
        range = detail::ParseSingleByteRange(asked.range, size);
    }
    if (range.kind == ByteRange::Kind::whole && audio) {
        range = ByteRange{ByteRange::Kind::part, 0, size - 1};
    }
    return range;
}

void answerBytes(TIdHTTPResponseInfo& response, std::unique_ptr<TStream> body, const ByteRange& range,
                 std::int64_t size, bool audio) {
    if (range.kind == ByteRange::Kind::unsatisfiable) {
        response.SetStatusCode(416);
        response.SetContentType("text/html");
        response.SetContentRange(TIdContentRange{-1, -1, size});
        response.SetBodyText("The requested range is not satisfiable.");
    } else if (range.kind == ByteRange::Kind::part) {
        response.SetStatusCode(206);
        response.SetContentRange(TIdContentRange{range.first, range.last, size});
        response.SetContentLength(range.Length());
        response.SetBodyStream(range.Length() == size ? std::move(body)
                                                      : detail::SliceOfStream(std::move(body), range.first, range.Length()));
    } else {
        if (audio) {
            response.SetContentLength(0);
        }
        response.SetBodyStream(std::move(body));
    }
}

void answerFile(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, const DocumentFiles::Found& file,
                std::unique_ptr<TStream> body, bool audio) {
    const HttpDateText& date = CurrentHttpDate();
    const std::int64_t now = date.second;
    const detail::DocumentValidators& validators = file.validators;
    response.SetAcceptRanges("bytes");
    const std::string& method = request.RequestMethod();
    const AskedLines asked = askedLines(request.HeaderLines());
    if ((method == "GET" || method == "HEAD") &&
        detail::ClientCopyIsCurrent(asked.ifNoneMatch, asked.ifModifiedSince, validators)) {
        response.SetStatusCode(304);
    } else {
        const std::int64_t size = body->Size();
        answerBytes(response, std::move(body), rangeToSend(asked, validators, size, audio, now), size, audio);
    }
    // No Cache-Control: the browser keeps the answer by its date and asks again on reload.
    response.SetETag(validators.entityTag);
    response.SetLastModifiedDate(file.lastModified);
    response.SetDateSecond(now);
}

}  // namespace

void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response) {
    DocumentFiles files;
    AnswerDocumentRequest(files, contentFolder, request, response);
}

void AnswerDocumentRequest(DocumentFiles& files, const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response) {
    const std::string& documentPath = request.DocumentPath();
    const std::string name = documentPath == "/" ? std::string("index.html") : documentPath;
    const std::string extension = detail::DocumentExtension(name);
    const bool audio = SameText(extension, ".mp3");
    // A name that could reach outside the folder is a missing file; nothing is looked up for it.
    const std::shared_ptr<const DocumentFiles::Found> file =
        detail::IsConfinedDocumentName(name) ? files.Resolve(contentFolder, name) : nullptr;
    if (!file) {
        // The answer is the not-found page, whatever type the name would have had.
        answerNotFound(response, documentPath);
        return;
    }
    const std::string_view contentType = detail::ContentTypeOfExtension(extension);
    // A file that cannot be opened is answered 500 by the request cycle, with no range lines.
    std::unique_ptr<TStream> body;
    try {
        body = files.Open(*file);
    } catch (const EFOpenError& error) {
        // The look was kept from a moment ago: a file removed since is a missing file.
        if (!files.ResolveAfresh(contentFolder, name)) {
            answerNotFound(response, documentPath);
            return;
        }
        if (!contentType.empty()) {
            response.SetContentType(contentType);
        }
        // The 500 answer names the document as it was asked for: the reader's folder
        // (a user name, often) is nobody's business.
        std::string message = error.Message();
        if (const std::size_t at = message.find(file->path); at != std::string::npos) {
            message.replace(at, file->path.size(), detail::EscapeHtmlText(documentPath));
        }
        throw EFOpenError(message);
    }
    if (!contentType.empty()) {
        response.SetContentType(contentType);
    }
    // A text without a byte-order mark is read in the reader's code page unless the
    // answer names UTF-8; a text in that code page is left to it.
    if (contentType == "text/plain" && files.IsUtf8Text(*file)) {
        response.SetContentType("text/plain; charset=utf-8");
    }
    answerFile(request, response, *file, std::move(body), audio);
    // A compressed picture is shown only when the browser is told to unpack it; its
    // ranges count the stored bytes.
    if (SameText(extension, ".svgz") && response.StatusCode() != 416) {
        response.SetContentEncoding("gzip");
    }
}

}  // namespace tarvex
