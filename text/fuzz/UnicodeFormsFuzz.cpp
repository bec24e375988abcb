// A name as a book's files and links carry it: a text that is not UTF-8 has no canonical
// form; one that is has both, and they behave as canonical forms do: each is its own form
// again (NFC of NFC is itself), either leads to the other (NFC of NFD is NFC, NFD of NFC is
// NFD), and both are UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/UnicodeText.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "unicode forms: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvex::NormalizedText;
    using tarvex::UnicodeForm;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> nfc = NormalizedText(text, UnicodeForm::nfc);
    const std::optional<std::string> nfd = NormalizedText(text, UnicodeForm::nfd);
    if (!tarvex::IsValidUtf8(text)) {
        require(!nfc && !nfd, "a form of a text that is not UTF-8");
        return 0;
    }
    require(nfc && nfd, "no form of valid UTF-8");
    require(tarvex::IsValidUtf8(*nfc) && tarvex::IsValidUtf8(*nfd), "a form that is not UTF-8");
    require(NormalizedText(*nfc, UnicodeForm::nfc) == nfc, "NFC of NFC is not itself");
    require(NormalizedText(*nfd, UnicodeForm::nfd) == nfd, "NFD of NFD is not itself");
    require(NormalizedText(*nfd, UnicodeForm::nfc) == nfc, "NFC of NFD is not NFC");
    require(NormalizedText(*nfc, UnicodeForm::nfd) == nfd, "NFD of NFC is not NFD");
    return 0;
}
