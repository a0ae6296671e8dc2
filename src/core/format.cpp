// Index of this file:
// [SECTION] File times
// [SECTION] Texts of sizes, durations and dates

#include "core/format.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] File times
//-----------------------------------------------------------------------------

FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    // The division drops anything finer than a tick: 1 s and 250 ns give the epoch plus
    // 10,000,002.
    return file_time_unix_epoch + seconds * 10000000LL + static_cast<FileTime>(nanoseconds / 100);
}

std::int64_t unix_seconds_of(FileTime time) {
    const FileTime since = time - file_time_unix_epoch;
    std::int64_t seconds = since / 10000000LL;
    // A negative remainder means truncation rounded up: -15,000,000 ticks give -1, then -2
    // seconds.
    if (since % 10000000LL < 0) --seconds;
    return seconds;
}

std::string format_modified_time(FileTime time) { return format_local_time(unix_seconds_of(time)); }

//-----------------------------------------------------------------------------
// [SECTION] Texts of sizes, durations and dates
//-----------------------------------------------------------------------------

std::string format_size(std::uint64_t bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The bound keeps the index inside the seven-entry table; the largest 64-bit size stops at
    // about 16 EB.
    while (value >= 1024.0 && unit < 6) {
        value /= 1024.0;
        ++unit;
    }
    char buf[48];
    if (value == std::floor(value)) {
        std::snprintf(buf, sizeof buf, "%.0f %s", value, units[unit]);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f %s", value, units[unit]);
    }
    return buf;
}

std::string format_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) return "?";
    // Rounding comes before the choice of form, so 59.6 becomes 60 and reads "1 min", not "60 s".
    const double rounded = std::round(seconds);  // halves away from zero
    // Must precede the cast, since converting a double too large for the integer type is
    // undefined.
    if (rounded >= 9.2e18) return "?";
    const auto s = static_cast<std::uint64_t>(rounded);
    char buf[64];
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "%llu s", static_cast<unsigned long long>(s));
    } else if (s % 60 == 0) {
        std::snprintf(buf, sizeof buf, "%llu min", static_cast<unsigned long long>(s / 60));
    } else {
        // Seconds are padded to two digits, so 125 gives "2 min 05 s"; minutes are not split into
        // hours, so 3725 gives "62 min 05 s".
        std::snprintf(buf, sizeof buf, "%llu min %02llu s", static_cast<unsigned long long>(s / 60), static_cast<unsigned long long>(s % 60));
    }
    return buf;
}

std::string format_local_time(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // Fills the caller's own struct, so threads share no buffer; null means the date cannot be
    // represented.
    if (localtime_r(&t, &local) == nullptr) return "?";
    char buf[64];
    // Zero means the text did not fit, and the buffer's contents are then unspecified.
    if (std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &local) == 0) return "?";
    return buf;
}

}  // namespace quennel
