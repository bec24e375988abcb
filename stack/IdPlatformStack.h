#pragma once
// The socket stack class of the system being built, for code that extends the stack
// the same way everywhere (tests' stand-ins, for one).

#ifdef _WIN32
#include "stack/IdStackWindows.h"
#else
#include "stack/IdStackPosix.h"
#endif

namespace tarvex {

#ifdef _WIN32
using TIdPlatformStack = TIdStackWindows;
#else
using TIdPlatformStack = TIdStackPosix;
#endif

}  // namespace tarvex
