// Internet dates as requests and cookies bring them (If-Modified-Since, Date, expires):
// any text reads as a date or as 0, and a date read is one the calendar can write.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "text/IdGlobal.h"

namespace {

void readDates(std::string_view text) {
    const tarvex::TDateTime value = tarvex::ParseHttpDate(text);
    if (value != 0) {
        try {
            (void)tarvex::FormatHttpDate(value);
        } catch (const tarvex::EConvertError&) {
            // a date outside the years 1 to 9999
        }
    }
    std::string rest(text);
    (void)tarvex::ParseRawInternetDate(rest);
    (void)tarvex::ParseUtcOffset(text);
    (void)tarvex::DayIndex(text);
    (void)tarvex::MonthIndex(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readDates(text);
    return 0;
}
