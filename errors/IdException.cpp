/*
 * Composes the text of a socket library loading error. The public constructor looks the system
 * text up once and hands it to the private one, which stores it.
 */
#include "errors/IdException.h"

#include <utility>

#include "errors/IdResourceStrings.h"

namespace tarvex {

namespace {

std::string stubErrorText(std::int32_t code) {
    return code == 0 ? std::string() : SystemErrorMessage(code);
}

std::string stubMessage(std::string_view title, std::int32_t code, const std::string& systemText) {
    if (code == 0) return std::string(title);
    return std::string(title) + ": " + systemText;
}

}  // namespace

EIdWS2StubError::EIdWS2StubError(std::string_view title, std::int32_t systemErrorCode)
    : EIdWS2StubError(title, systemErrorCode, stubErrorText(systemErrorCode)) {}

// The base is constructed before the members, so the message has already copied the text when the
// member below moves it out.
EIdWS2StubError::EIdWS2StubError(std::string_view title, std::int32_t systemErrorCode, std::string systemErrorText)
    : EIdException(stubMessage(title, systemErrorCode, systemErrorText)),
      systemErrorCode_(systemErrorCode),
      systemErrorText_(std::move(systemErrorText)),
      errorTitle_(title) {}

}  // namespace tarvex
