/*
 * Judges and takes apart document names purely as text, without looking at the disk. The
 * confinement check cuts a name at either separator and refuses it when a segment climbs or names
 * a device. The splitter and the joiner use the same separators, so a lookup can walk the pieces
 * folder by folder. Extension, HTML escaping and wildcard matching stand on their own. No state is
 * kept between calls, and the segments handed out are views into the caller's text, which must
 * outlive them.
 */
#include "book/DocumentNames.h"

#include "text/SystemFiles.h"
#include "text/RunTime.h"

namespace tarvex::detail {

namespace {

// Windows drops trailing dots and blanks from a segment, so ".. " and "..." climb as
// ".." does.
bool isParentSegment(std::string_view segment) {
    if (segment.size() < 2 || segment.substr(0, 2) != "..") {
        return false;
    }
    // Only dots and blanks may follow the first two dots: ".. ." is a parent, while "..notes" is
    // an ordinary name.
    return segment.find_first_not_of(". ") == std::string_view::npos;
}

// Reserved device names are devices in every folder and with any extension.
bool isDeviceSegment(std::string_view segment) {
    // Cut at the first dot, not the last: "nul.tar.gz" leaves "nul". Blanks before that dot go
    // next, so "con .txt" leaves "con".
    std::string_view base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    // By length first: most segments are no device name's length.
    switch (base.size()) {
        case 3:
            return SameText(base, "CON") || SameText(base, "PRN") || SameText(base, "AUX") || SameText(base, "NUL");
        case 4:
            // The length of four makes base[3] readable. "com1" is a device here, "com0" an
            // ordinary name.
            return base[3] >= '1' && base[3] <= '9' && (SameText(base.substr(0, 3), "COM") || SameText(base.substr(0, 3), "LPT"));
        case 6:
            return SameText(base, "CONIN$") || SameText(base, "CLOCK$");
        case 7:
            return SameText(base, "CONOUT$");
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string_view> DocumentSegments(std::string_view name) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The extra step at i == name.size() closes the last segment, which no separator ends. "a//b"
    // gives "a", "" and "b"; an empty name gives one empty segment.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsDocumentSeparator(name[i])) {
            segments.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return segments;
}

std::string JoinDocumentPath(const std::string& folder, std::string_view segment) {
    std::string path = folder;
    if (!path.empty() && !IsDocumentSeparator(path.back())) {
        path += '/';
    }
    path += segment;
    return path;
}

bool IsDeviceName(std::string_view segment) {
    return isDeviceSegment(segment);
}

bool IsConfinedDocumentName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || (!NamesMayHoldColon() && name.find(':') != std::string_view::npos)) {
        return false;
    }
    // Two leading separators make a network path ("\\server\share") on Windows.
    if (name.size() >= 2 && IsDocumentSeparator(name[0]) && IsDocumentSeparator(name[1])) {
        return false;
    }
    // Segment by segment in place: no list of them is made for a check run on every request.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsDocumentSeparator(name[i])) {
            const std::string_view segment = name.substr(start, i - start);
            // Empty and single-dot segments pass, so "/a/./b" is accepted, and so is an empty
            // name.
            if (isParentSegment(segment) || isDeviceSegment(segment)) {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

std::string DocumentExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    // The dot and the letter case stay: "A.MP3" gives ".MP3", so a comparison has to disregard
    // case.
    const std::string_view extension = name.substr(dot);
    if (extension.find_first_of("\\:") != std::string_view::npos) {
        return {};
    }
    return std::string(extension);
}

std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of a reference just written is not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the last "*" takes one more byte and matching resumes behind it. With
            // "*ab" and "aab", "b" fails against the second "a"; the star then takes the first "a"
            // and "ab" fits.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern match nothing, so "a*" fits "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace tarvex::detail
