#pragma once
// The window's animated logo, built into the program from launcher/assets/logo.gif.

#include <cstddef>

namespace tarvex::detail {

extern const unsigned char kLogoGif[];
extern const std::size_t kLogoGifSize;

}  // namespace tarvex::detail
