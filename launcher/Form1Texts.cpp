// The window's and the boxes' texts: the instructions, the URL and its line, and what the
// reader is told when the start-up cannot go on as planned.

#include <string>
#include <string_view>

#include "launcher/Unit1.h"

#include "search/SearchPage.h"
#include "text/IdURI.h"

namespace tarvex {

namespace {

constexpr char kCR = '\r';
// What a start document's name keeps in its URL: every printable ASCII character but "%",
// "+" and "#", which the server would read as an escape, a blank or the start of a
// fragment, and so not find the file the start-up found.
constexpr std::string_view kPlainInStartTarget = "!\"$&'()*,/:;<=>?@[\\]^`{|}";

}  // namespace

std::string InstructionText(int serverPort, std::string_view supportSiteAddress) {
    // Each line after a CR, an empty one between the two groups.
    const std::string lines[] = {
        "",
        "- 프로그램 시작시 기본적으로 " + std::to_string(serverPort) + " 포트를 이용하여 웹서버가 실행됩니다.",
        "- 방화벽 경고가 발생하면 허용하셔야 합니다.",
        "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.",
        "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.",
        "",
        "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.",
        "  제3자에게 배포/판매할 수 없습니다.",
        "* 자세한 내용은 " + std::string(supportSiteAddress) + " 홈페이지를 통해 문의하여주시기 바랍니다.",
    };
    std::string text = lines[0];
    for (std::size_t i = 1; i < std::size(lines); ++i) text.append(1, kCR).append(lines[i]);
    return text;
}

std::string SearchUrl(int serverPort) {
    return "http://" + std::string(kLoopbackAddress) + ":" + std::to_string(serverPort) + SearchTarget("");
}

std::string StartUrl(int serverPort, std::string_view startDocument) {
    return "http://" + std::string(kLoopbackAddress) + ":" + std::to_string(serverPort) + StartTarget(startDocument);
}

std::string StartTarget(std::string_view startDocument) {
    std::string target = "/";
    target += detail::PercentEncode(startDocument, kPlainInStartTarget);
    return target;
}

std::string PortsHeldMessage(int firstPort, int lastPort, std::string_view serverMessage) {
    const std::string ports = firstPort == lastPort ? std::to_string(firstPort) + "번 포트를"
                                                    : std::to_string(firstPort) + "번부터 " + std::to_string(lastPort) +
                                                          "번까지의 포트를 모두";
    return "다른 프로그램이 " + ports + " 사용하고 있어 웹서버를 실행할 수 없습니다.\n"
           "그 프로그램을 닫은 뒤 다시 실행하시거나, run.txt의 server_port를 다른 포트로 바꾸십시오.\n" +
           std::string(serverMessage);
}

std::string NoDocumentMessage(std::string_view contentFolder, std::string_view startDocument) {
    return std::string(kNoDocumentMessage) + "\n시작 문서를 찾을 수 없습니다: " + std::string(startDocument) +
           "\n(프로그램 폴더: " + std::string(contentFolder) + ")";
}

std::string BrowserNotStartedMessage(std::string_view url) {
    return "브라우저를 실행할 수 없습니다. 브라우저를 직접 실행하시고 다음 주소로 접속하십시오.\n" + std::string(url);
}

std::string AlreadyOpenLine(std::string_view url) {
    return "이북이 이미 실행 중입니다: " + std::string(url);
}

std::string DisplayLine(int serverPort, std::string_view startDocument) {
    // The name as the reader wrote it, readable; browsers encode it themselves when typed in.
    return "URL : http://127.0.0.1:" + std::to_string(serverPort) + "/" + std::string(startDocument);
}

}  // namespace tarvex
