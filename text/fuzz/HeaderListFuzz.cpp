// A header block as it arrives: lines, continuation lines folded into the value before
// them, names looked up, values replaced (and wrapped) and listed. The first byte picks
// the list's settings and the wrap width.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "text/CodePage.h"
#include "text/IdHeaderList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tarvex::LeadByteTable korean = tarvex::LeadBytesForCodeset("CP949");
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    tarvex::TIdHeaderList lines;
    lines.SetJoinContinuations((settings & 1) == 0);
    lines.SetWrapLongLines((settings & 2) == 0);
    lines.SetWrapWidth(static_cast<int>(settings >> 2) - 1);  // -1 .. 62, small widths included
    lines.SetText(text);

    // Every value once (linear in the block); lookups for the first few names only, so
    // the harness itself stays linear.
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        (void)lines.ValueAtLine(i);
    }
    tarvex::TStringList values;
    for (int i = 0; i < count && i < 4; ++i) {
        const std::string name = lines.NameAtLine(i);
        (void)lines.IndexOfHeader(name);
        const std::string value = lines.HeaderValue(name);
        lines.HeaderValues(name, &values);
        (void)tarvex::detail::WrapAtBreaks(value, "\r\n ", " ,;", lines.WrapWidth(), korean);
    }
    if (count > 0) {
        const std::string name = lines.NameAtLine(0);
        const std::string value = lines.ValueAtLine(count - 1);
        lines.SetHeaderValue(name, value);
        if (lines.Count() > 0) lines.SetHeaderValue(lines.NameAtLine(lines.Count() - 1), "");
    }
    (void)lines.WrapHeaderLine(text.substr(0, 4096));
    (void)lines.Text();
    return 0;
}
