#include <string>
#include <system_error>

#include "errors/IdResourceStrings.h"

namespace tarvex {

std::string SystemErrorMessage(int code) { return std::system_category().message(code); }

// errno is the system's own number space here.
std::string RunTimeErrorMessage(int errorNumber) { return SystemErrorMessage(errorNumber); }

}  // namespace tarvex
