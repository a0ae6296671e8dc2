/*
 * Checks the texts shown for sizes, durations and dates, with most cases placed where rounding or
 * a unit changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/format.h"

namespace quennel {
namespace {

TEST(FormatSize, Table) {
    // Exact multiples of a unit have no decimals, so "1.00 kB" tells 1025 bytes from 1024. The
    // unit is chosen before rounding: one byte under 1 MB stays "1024.00 kB".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 kB"},
        {1025, "1.00 kB"},
        {1536, "1.50 kB"},
        {2048, "2 kB"},
        {1024 * 1024 - 1, "1024.00 kB"},
        {5ull * 1024 * 1024, "5 MB"},
        {1610612736ull, "1.50 GB"},
        {1099511627776ull, "1 TB"},
        {1125899906842624ull, "1 PB"},
        {std::numeric_limits<std::uint64_t>::max(), "16 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(FormatDuration, Table) {
    // Seconds are rounded before they are split, so 59.5 becomes 60 and prints as "1 min". Minutes
    // are the largest unit.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0 s"},
        {-0.0, "0 s"},
        {59.4, "59 s"},
        {59.5, "1 min"},
        {60.0, "1 min"},
        {61.0, "1 min 01 s"},
        {125.0, "2 min 05 s"},
        {3599.0, "59 min 59 s"},
        {3600.0, "60 min"},
        {7200.0, "120 min"},
        {0.5, "1 s"},
        {-1.0, "?"},
        {std::numeric_limits<double>::infinity(), "?"},
        {std::numeric_limits<double>::quiet_NaN(), "?"},
    };
    for (const auto& [secs, text] : cases) EXPECT_EQ(format_duration(secs), text) << secs;
}

TEST(FormatLocalTime, UsesDayMonthYearHourMinute) {
    setenv("TZ", "UTC", 1);
    // Makes the C library read the changed TZ.
    tzset();
    EXPECT_EQ(format_local_time(0), "01/01/1970 00:00");
    EXPECT_EQ(format_local_time(1700000000), "14/11/2023 22:13");
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    EXPECT_EQ(format_local_time(1700000000), "14/11/2023 23:13");
    unsetenv("TZ");
    tzset();
}

TEST(FileTimes, UnixRoundTripAndLocalText) {
    EXPECT_EQ(file_time_from_unix(0), file_time_unix_epoch);
    EXPECT_EQ(unix_seconds_of(file_time_from_unix(1700000000, 999999999)), 1700000000);
    // This time is half a second before the epoch: rounding down gives -1, where truncation would
    // give 0.
    EXPECT_EQ(unix_seconds_of(file_time_from_unix(-1, 500000000)), -1);
    // Only the length is checked, as the text depends on the local zone.
    EXPECT_EQ(format_modified_time(file_time_from_unix(1700000000)).size(), 16u);  // "%d/%m/%Y %H:%M"
}

}  // namespace
}  // namespace quennel
