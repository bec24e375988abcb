#include "book/RunFile.h"

#include "book/RunFileDecoder.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

constexpr std::string_view kServerPortKey = "server_port";
constexpr std::string_view kStartDocumentKey = "cont_file";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks and tabs off both ends.
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

namespace detail {

std::string ReadRunFileSettings(const std::string& contentFolder, int& serverPort, std::string& startDocument) {
    const std::string runFile = contentFolder + std::string(kRunFileName);
    // Anything but a regular file (a FIFO would hold start-up for ever) cannot be read:
    // the reading raises EInOutError at once.
    if (!FileExists(runFile)) {
        return {};
    }
    std::vector<std::string> lines;
    try {
        lines = RunFileLines(ReadTextFileLines(runFile, kRunFileMostBytes));
    } catch (const EInOutError& error) {
        throw EInOutError("run.txt 파일을 읽을 수 없습니다.\n" + error.Message(), error.ErrorCode());
    }
    int number = 0;
    // Each text decoded once: the search, the window and the browser use the same name.
    RunFileDecoder decoder;
    for (const std::string& line : lines) {
        ++number;
        const std::string text = decoder.Text(line);
        try {
            ApplyRunFileLine(text, serverPort, startDocument);
        } catch (const EConvertError& error) {
            // Which line is wrong, in Korean, above the conversion's own text.
            throw EConvertError("run.txt의 " + std::to_string(number) + "번째 줄 \"" + text +
                                "\"의 포트 번호가 올바르지 않습니다. server_port에는 1부터 65535까지의 숫자를 "
                                "적으십시오.\n" +
                                error.Message());
        }
    }
    return decoder.EncodingText();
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
    // Blanks an editor leaves around a value are no part of it, after it as before it.
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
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
