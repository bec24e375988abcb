#pragma once
// The publisher's check of a disc image: each name tree is read as the system that reads it
// will (Windows the Joliet names, Linux the Rock Ridge names, either the plain ISO 9660
// names where the image has no other), written to a temporary folder as that system sees
// it, and checked there by the book check; what the trees cut, change or drop, the links
// that lead out, the Linux program's mode bits and each program's reading of run.txt are
// added to the same report.

#include <string>

#include "check/BookCheckReport.h"

namespace tarvex {

[[nodiscard]] BookCheckReport CheckDiscImage(const std::string& imagePath);

}  // namespace tarvex
