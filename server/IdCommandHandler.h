#pragma once
// Line-command dispatch of the TCP server: handlers that match a command line, run their
// event and send a numeric reply. The program serves HTTP and never switches it on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/IdRFCReply.h"
#include "text/StringList.h"

namespace tarvex {

class TIdTCPServer;
class TIdPeerThread;
class TIdTCPServerConnection;
class TIdCommand;
class TIdCommandHandler;
class TIdCommandHandlers;

using TIdCommandEvent = std::function<void(TIdCommand& ASender)>;

// One matched command line handed to a handler's OnCommand.
class TIdCommand {
public:
    TIdCommand(TIdCommandHandler& handler, TIdPeerThread& thread);

    [[nodiscard]] TIdCommandHandler& CommandHandler() const { return handler_; }
    [[nodiscard]] TIdPeerThread& Thread() const { return thread_; }
    // The line as read.
    std::string RawLine;
    // The text after the command.
    std::string UnparsedParams;
    TStringList Params;
    // Starts as a copy of the handler's ReplyNormal.
    [[nodiscard]] TIdRFCReply& Reply() { return reply_; }
    TStringList Response;
    // The reply is still to be sent.
    bool PerformReply = true;

    // Sends the reply (its text filled from the server's ReplyTexts first).
    void SendReply();

private:
    TIdCommandHandler& handler_;
    TIdPeerThread& thread_;
    TIdRFCReply reply_;
};

class TIdCommandHandler {
public:
    TIdCommandHandler(TIdCommandHandlers& collection, int id);
    virtual ~TIdCommandHandler() = default;
    TIdCommandHandler(const TIdCommandHandler&) = delete;
    TIdCommandHandler& operator=(const TIdCommandHandler&) = delete;

    // Runs OnCommand when the line is this handler's command; false otherwise.
    virtual bool TryCommand(const std::string& data, TIdPeerThread& thread);

    [[nodiscard]] TIdCommandHandlers& Collection() const { return collection_; }

    std::string Command;
    char CmdDelimiter = ' ';
    bool Disconnect = false;
    bool Enabled = true;
    std::string Name;
    TIdCommandEvent OnCommand;
    char ParamDelimiter = ' ';
    bool ParseParams = true;
    std::int32_t ReplyExceptionCode = 0;
    TIdRFCReply ReplyNormal;
    TStringList Response;
    std::int32_t Tag = 0;

private:
    // The text after the command when the line is this handler's command.
    [[nodiscard]] std::optional<std::string> matchedParams(const std::string& data) const;
    void splitParams(const std::string& params, TStringList& into) const;
    // OnCommand; false when its error was answered with the exception reply instead.
    bool runCommand(TIdCommand& command);
    // The reply still due and the response lines, ended by a line holding a dot.
    void writeResponse(TIdCommand& command, TIdTCPServerConnection& connection) const;

    TIdCommandHandlers& collection_;
};

class TIdCommandHandlers {
public:
    explicit TIdCommandHandlers(TIdTCPServer& server) : server_(server) {}
    TIdCommandHandlers(const TIdCommandHandlers&) = delete;
    TIdCommandHandlers& operator=(const TIdCommandHandlers&) = delete;

    TIdCommandHandler& Add();
    [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
    [[nodiscard]] TIdCommandHandler& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] TIdTCPServer& Server() const { return server_; }

private:
    TIdTCPServer& server_;
    std::vector<std::unique_ptr<TIdCommandHandler>> items_;
    int nextId_ = 0;
};

}  // namespace tarvex
