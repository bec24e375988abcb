// Cookie texts: the values of a request's Cookie lines (one per input line) split into
// cookies, and the first line also read as a Set-Cookie text with its attributes
// (path, domain, expires, max-age ...), written back in both directions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "http/IdCookie.h"
#include "text/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    tarvex::TStringList values;
    values.SetText(text);
    tarvex::TIdServerCookies cookies;
    tarvex::ParseRequestCookies(values, cookies);
    if (cookies.Count() > 0) {
        (void)cookies.IndexOfCookie(0, cookies.CookieAt(cookies.Count() - 1).PairName());
        (void)cookies.CookieAt(0).ClientCookieText();
    }

    const std::string first = values.Count() > 0 ? values[0] : std::string();
    tarvex::TIdCookies set;
    try {
        tarvex::TIdCookieRFC2109& cookie = set.AddCookie(first);
        (void)cookie.ServerCookieText();
        (void)cookie.ClientCookieText();
        tarvex::TIdServerCookie& copy = set.AddServerCookie();
        copy.Assign(cookie);
        (void)copy.ServerCookieText();
    } catch (const tarvex::EConvertError&) {
        // a max-age or lifetime that reaches past the year 9999 has no date text
    }
    set.Clear();
    return 0;
}
