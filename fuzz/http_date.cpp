// HTTP dates of "getlastmodified": any text gives no time or a time from 1970 on, and a date
// written back in the fixed form reads as the same time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "core/format.h"
#include "remote/webdav_propfind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<quennel::FileTime> t = quennel::parse_http_date(text);
    if (!t) return 0;
    const std::int64_t seconds = quennel::unix_seconds_of(*t);
    if (seconds < 0) std::abort();
    if (seconds > 253402300799) return 0;  // written back only up to the year 9999
    const std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&tt, &utc);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char again[64];
    std::snprintf(again, sizeof again, "Xxx, %02d %s %04d %02d:%02d:%02d GMT", utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    const std::optional<quennel::FileTime> back = quennel::parse_http_date(again);
    if (!back || quennel::unix_seconds_of(*back) != seconds) std::abort();
    return 0;
}
