#include "connection/IdIOHandlerSocket.h"

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
    // The base destructor cannot reach this override.
    ShutIO();
}

void TIdIOHandlerSocket::ShutIO() {
    if (socketBinding_) socketBinding_->ReleaseSocket(true);
}

void TIdIOHandlerSocket::ConnectToHost(const std::string& host, int port, const std::string& boundIP, int boundPort,
                                       int boundPortMin, int boundPortMax, std::int32_t /*timeout*/) {
    PrepareIO();
    TIdSocketHandle& binding = *socketBinding_;
    binding.OpenSocket(kSockStream, 0);
    binding.SetIP(boundIP);
    binding.SetPort(boundPort);
    binding.SetClientPortMin(boundPortMin);
    binding.SetClientPortMax(boundPortMax);
    binding.BindSocket();
    TIdStack& stack = Stack();
    if (!TIdStack::IsIPv4Text(host)) ReportStatus(TIdStatus::hsResolving, host);
    binding.SetRemote(stack.LookupHost(host), port);
    if (!useNagle_) binding.SetTcpNoDelay(true);
    ReportStatus(TIdStatus::hsConnecting, binding.RemoteAddress());
    stack.CheckSocketResult(binding.ConnectTo(kAfInet));
}

bool TIdIOHandlerSocket::IOActive() { return socketBinding_ && socketBinding_->HandleOpen(); }

void TIdIOHandlerSocket::PrepareIO() {
    if (socketBinding_) {
        socketBinding_->ResetBinding(true);
    } else {
        socketBinding_ = std::make_unique<TIdSocketHandle>();
    }
}

bool TIdIOHandlerSocket::WaitReadable(std::int32_t ms) {
    if (!socketBinding_) throw EIdClosedSocket(kDisconnected);
    return socketBinding_->WaitReadable(ms);
}

std::int32_t TIdIOHandlerSocket::ReceiveBytes(void* address, std::int32_t n) {
    if (!IOActive()) throw EIdClosedSocket(kDisconnected);
    return socketBinding_->ReceiveBytes(address, n, 0);
}

std::optional<std::int32_t> TIdIOHandlerSocket::ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) {
    if (!socketBinding_) throw EIdClosedSocket(kDisconnected);
    return socketBinding_->ReceiveWithin(address, n, ms);
}

std::int32_t TIdIOHandlerSocket::SendBytes(const void* address, std::int32_t n) {
    if (!IOActive()) throw EIdClosedSocket(kDisconnected);
    return socketBinding_->SendBytes(address, n, 0);
}

bool TIdIOHandlerSocket::CanSendFromFile() { return Stack().StackCanSendFile(); }

std::int32_t TIdIOHandlerSocket::SendFromFile(int fileFd, std::int64_t offset, std::int32_t n) {
    if (!IOActive()) throw EIdClosedSocket(kDisconnected);
    return socketBinding_->SendFromFile(fileFd, offset, n);
}

std::string TIdIOHandlerSocket::RemoteAddress() const {
    return socketBinding_ ? socketBinding_->RemoteAddress() : std::string();
}

void TIdIOHandlerSocket::SetUseNagle(bool value) {
    useNagle_ = value;
    if (socketBinding_ && socketBinding_->HandleOpen()) socketBinding_->SetTcpNoDelay(!value);
}

void TIdIOHandlerSocket::SetSendTimeout(std::int32_t ms) {
    if (socketBinding_ && socketBinding_->HandleOpen()) {
        socketBinding_->SetSendTimeout(ms);
    }
}

}  // namespace tarvex
