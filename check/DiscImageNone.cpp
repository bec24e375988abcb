/*
 * Stands in for the image reader where there is no ISO 9660 library: both functions raise
 * EInOutError without looking at their arguments, so CheckDiscImage ends at its first call, before
 * it makes a temporary folder.
 */
#include "check/DiscImage.h"

#include "errors/IdException.h"

namespace tarvex {

namespace {

constexpr const char* kNoImageReader =
    "The check of a disc image runs in the Linux program (autorun --check IMAGE.iso); this program checks the "
    "book beside it (--check alone).";

}  // namespace

DiscImageTrees ReadDiscImageTrees(const std::string& /*imagePath*/) { throw EInOutError(kNoImageReader); }

std::vector<DiscImageEntry> ExtractDiscImageTree(const std::string& /*imagePath*/, NameTree /*tree*/,
                                                 PlainNameCase /*plainCase*/, const std::string& /*targetFolder*/) {
    throw EInOutError(kNoImageReader);
}


}  // namespace tarvex
