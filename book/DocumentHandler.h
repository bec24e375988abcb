#pragma once

#include <string>

#include "book/DocumentFiles.h"

namespace tarvex {

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// Answers one GET, POST or HEAD request from the book's folder: the file named by the
// request's DocumentPath below contentFolder (which ends with the path separator), with
// the content type of its extension, its validators (a GET or HEAD for a copy the client
// still has is answered 304), one byte range when one is asked for, audio as a partial
// answer of the whole file otherwise; or 404.
// This is the whole of the main window's IdHTTPServer1CommandGet. It reads only
// contentFolder, the two records and files (safe to share between threads), so many
// threads may run it at once. Errors while opening an existing file leave it (the request
// cycle answers them with 500).
void AnswerDocumentRequest(DocumentFiles& files, const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response);
// The same with nothing kept from one request to the next.
void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response);

}  // namespace tarvex
