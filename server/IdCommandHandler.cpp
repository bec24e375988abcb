// Line-command dispatch: a reply per matched command line (the program serves HTTP and
// never switches it on).

#include "server/IdTCPServer.h"

#include <optional>

#include <algorithm>
#include <new>
#include <chrono>
#include <thread>
#include <utility>

#include "connection/IdIOHandler.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "server/IdThreadMgrDefault.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/RunTime.h"

namespace tarvex {

// ---------------------------------------------------------------- commands

TIdCommand::TIdCommand(TIdCommandHandler& handler, TIdPeerThread& thread) : handler_(handler), thread_(thread) {
    // The reply is copied so that OnCommand can change it without altering what later commands of
    // this handler start from.
    handler.ReplyNormal.AssignTo(reply_);
}

// The flag is cleared before writing, so a reply sent from within OnCommand is not repeated by
// writeResponse. If the write itself raises, runCommand sees the cleared flag and rethrows instead
// of trying a second reply.
void TIdCommand::SendReply() {
    PerformReply = false;
    handler_.Collection().Server().ReplyTexts().FillReplyText(reply_);
    WriteReply(*thread_.PeerConnection(), reply_);
}

TIdCommandHandler::TIdCommandHandler(TIdCommandHandlers& collection, int id)
    : Name("TIdCommandHandler" + std::to_string(id)), collection_(collection) {}

// True means the line was matched, even if OnCommand failed and the exception reply went out. An
// error that runCommand rethrows leaves here before the Disconnect step.
bool TIdCommandHandler::TryCommand(const std::string& data, TIdPeerThread& thread) {
    const std::optional<std::string> params = matchedParams(data);
    if (!params) {
        return false;
    }
    TIdCommand command(*this, thread);
    command.RawLine = data;
    command.UnparsedParams = *params;
    if (ParseParams) {
        splitParams(*params, command.Params);
    }
    TIdTCPServerConnection& connection = *thread.PeerConnection();
    if (runCommand(command)) {
        writeResponse(command, connection);
    }
    if (Disconnect) {
        connection.DropConnection();
    }
    return true;
}

std::optional<std::string> TIdCommandHandler::matchedParams(const std::string& data) const {
    // The bare command is tested first because the prefix below includes the delimiter. With
    // Command "HELP" and a blank, "help me" yields "me", while "HELPER" does not match; with a
    // '\0' delimiter it would yield "ER".
    if (SameText(data, Command)) {
        return std::string();
    }
    const std::string prefix = CmdDelimiter != '\0' ? Command + CmdDelimiter : Command;
    if (data.size() >= prefix.size() && SameText(std::string_view(data).substr(0, prefix.size()), prefix)) {
        return data.substr(prefix.size());
    }
    return std::nullopt;
}

void TIdCommandHandler::splitParams(const std::string& params, TStringList& into) const {
    const bool atBlank = ParamDelimiter == ' ';
    const std::string text = atBlank ? params : Trim(params);
    std::size_t start = 0;
    // The bound is inclusive so that a trailing delimiter still yields its last empty piece:
    // "a,,b," split at commas gives "a", "", "b", "". Split at blanks, empty pieces are dropped,
    // so "a  b" gives two.
    while (start <= text.size() && !text.empty()) {
        std::size_t end = text.find(ParamDelimiter, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        if (atBlank) {
            if (!piece.empty()) {
                into.Add(piece);
            }
        } else {
            into.Add(Trim(piece));
        }
        start = end + 1;
    }
}

bool TIdCommandHandler::runCommand(TIdCommand& command) {
    try {
        if (OnCommand) {
            OnCommand(command);
        }
    } catch (const Exception& error) {
        std::int32_t code = ReplyExceptionCode;
        // A code below 1 means unset: the handler's own code goes first, then the server's. With
        // neither, or with the reply already sent, the error passes to the caller.
        if (code < 1) {
            code = collection_.Server().ReplyExceptionCode();
        }
        if (!command.PerformReply || code < 1) {
            throw;
        }
        command.Reply().SetCodeAndText(code, error.Message());
        command.SendReply();
        return false;
    }
    return true;
}

void TIdCommandHandler::writeResponse(TIdCommand& command, TIdTCPServerConnection& connection) const {
    if (command.PerformReply) {
        command.SendReply();
    }
    // Lines set on the command replace the handler's fixed ones; the two are not merged.
    const TStrings& lines = command.Response.Count() > 0 ? command.Response : Response;
    if (lines.Count() > 0) {
        for (const std::string& line : lines) {
            // A line that is just a dot is doubled, since a single dot ends the response.
            connection.WriteLine(line == "." ? ".." : line);
        }
        connection.WriteLine(".");
    }
}

TIdCommandHandler& TIdCommandHandlers::Add() {
    // Handlers are held by pointer, so returned references stay valid when the vector grows.
    items_.push_back(std::make_unique<TIdCommandHandler>(*this, nextId_++));
    return *items_.back();
}

}  // namespace tarvex
