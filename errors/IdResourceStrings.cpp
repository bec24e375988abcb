/*
 * Turns socket error numbers into messages and fills printf-style templates. SocketErrorMessage
 * looks the number up in a constant table and passes number and text to Format, which wraps its
 * arguments and calls FormatArgs. That walks the template once, takes one argument per placeholder
 * in order and pads each through appendPadded, after integerBody has spelled out the integers. A
 * template that does not fit its arguments ends in EConvertError.
 */
#include "errors/IdResourceStrings.h"

#include <array>
#include <utility>

#include "errors/IdException.h"

namespace tarvex {

namespace {

// The size is written out: a row beyond 38 does not compile, but a missing one leaves a {0, ""}
// pair at the end.
constexpr std::array<std::pair<std::int32_t, std::string_view>, 38> kSocketErrorTexts{{
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},  // the trailing blank belongs to the text
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},  // no final period
}};

// The width is a minimum, so a longer body goes out whole. Left-aligned text is filled with blanks
// whatever pad says: "42" at width 5 gives "42" and three blanks.
void appendPadded(std::string& out, std::string_view body, bool leftAlign, char pad, std::size_t width) {
    if (leftAlign || body.size() >= width) {
        out.append(body);
        if (body.size() < width) out.append(width - body.size(), ' ');
        return;
    }
    out.append(width - body.size(), pad);
    out.append(body);
}

std::string integerBody(long long value, std::size_t minDigits, bool zeroPad, std::size_t width, bool leftAlign) {
    const bool negative = value < 0;
    // Work in unsigned so the most negative value has a magnitude.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits;
    // The loop runs at least once, so 0 still yields "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    // The minimum counts digits without the sign: -5 with a minimum of 2 becomes "-05".
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    std::string sign = negative ? "-" : "";
    // Zeros go between sign and digits. For -42 at width 5, 5 - 1 - 2 = 2 zeros give "-0042",
    // which leaves appendPadded nothing to fill.
    if (zeroPad && !leftAlign && sign.size() + digits.size() < width) {
        digits.insert(0, width - sign.size() - digits.size(), '0');
    }
    return sign + digits;
}

}  // namespace

// The returned view points into string literals, so it stays valid for the whole run.
std::string_view SocketErrorTableText(std::int32_t errorNumber) {
    for (const auto& [number, text] : kSocketErrorTexts) {
        if (number == errorNumber) return text;
    }
    return {};
}

std::string SocketErrorMessage(std::int32_t errorNumber) {
    return Format(kSocketErrorFormat, errorNumber, SocketErrorTableText(errorNumber));
}

namespace detail {

std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    // This nested Format cannot fail in turn, since kInvalidFormat has a single %s and gets a text
    // for it.
    const auto fail = [&] { throw EConvertError(Format(kInvalidFormat, format)); };
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        bool leftAlign = false;
        bool zeroPad = false;
        // Flags are read before the width, so a leading 0 is a flag: "%05d" means zero padding at
        // width 5, while the 0 in "%50d" belongs to the width.
        while (i < format.size() && (format[i] == '-' || format[i] == '0')) {
            (format[i] == '-' ? leftAlign : zeroPad) = true;
            ++i;
        }
        std::size_t width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            width = width * 10 + static_cast<std::size_t>(format[i] - '0');
            ++i;
        }
        bool hasPrecision = false;
        std::size_t precision = 0;
        if (i < format.size() && format[i] == '.') {
            hasPrecision = true;
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                precision = precision * 10 + static_cast<std::size_t>(format[i] - '0');
                ++i;
            }
        }
        // Both ends are checked before format[i] and *next are read. A lone % at the end of the
        // template also stops here.
        if (i >= format.size() || next == args.end()) fail();
        const char kind = format[i];
        ++i;
        // Arguments left over once the template ends are ignored.
        const FormatArg& arg = *next++;
        if ((kind == 'd' || kind == 'D') && !arg.isText) {
            appendPadded(out, integerBody(arg.number, hasPrecision ? precision : 1, zeroPad, width, leftAlign),
                         leftAlign, ' ', width);
        } else if ((kind == 's' || kind == 'S') && arg.isText) {
            std::string_view body = arg.text;
            // The precision counts bytes and is applied before padding, so the width is measured
            // on the shortened text.
            if (hasPrecision && body.size() > precision) body = body.substr(0, precision);
            appendPadded(out, body, leftAlign, ' ', width);
        } else {
            fail();
        }
    }
    return out;
}

}  // namespace detail

}  // namespace tarvex
