#pragma once

#include <string>

namespace tarvex {

class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

// Answers one GET, POST or HEAD request from the book's folder: the file named by the
// request's DocumentPath below contentFolder (which ends with the path separator), with
// the content type of its extension, the whole-file partial answer for audio, or 404.
// This is the whole of the main window's IdHTTPServer1CommandGet. It reads only
// contentFolder and the two records, so many threads may run it at once. Errors while
// opening an existing file leave it (the request cycle answers them with 500).
void AnswerDocumentRequest(const std::string& contentFolder, const TIdHTTPRequestInfo& request,
                           TIdHTTPResponseInfo& response);

}  // namespace tarvex
