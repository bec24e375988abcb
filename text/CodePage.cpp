#include "text/CodePage.h"

#include "text/RunTime.h"
#include "text/SystemFiles.h"

#include <cstdlib>
#include <string>

namespace tarvex {

namespace {

std::string normalisedName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out.push_back(UpperAscii(c));
    }
    return out;
}

}  // namespace

LeadByteTable LeadBytesForCodeset(std::string_view codeset) {
    const std::string name = normalisedName(codeset);
    LeadByteTable table;
    if (name == "EUCKR" || name == "CP949" || name == "UHC" || name == "GBK" || name == "CP936" ||
        name == "GB2312" || name == "EUCCN" || name == "BIG5" || name == "CP950" || name == "BIG5HKSCS") {
        table.SetRange(0x81, 0xFE);
    } else if (name == "SJIS" || name == "SHIFTJIS" || name == "CP932") {
        table.SetRange(0x81, 0x9F);
        table.SetRange(0xE0, 0xFC);
    }
    return table;
}

LeadByteTable LeadBytesForLocale(std::string_view localeName) {
    const auto dot = localeName.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view codeset = localeName.substr(dot + 1);
    // Without an '@' find returns npos and substr keeps the whole code set.
    return LeadBytesForCodeset(codeset.substr(0, codeset.find('@')));
}

const LeadByteTable& ActiveLeadBytes() {
    static const LeadByteTable active = detail::SystemLeadBytes();
    return active;
}

bool IsLeadByte(char c) {
    return ActiveLeadBytes().IsLeadByte(c);
}

}  // namespace tarvex
