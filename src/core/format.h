// Texts of sizes, durations and local dates, the same everywhere in the program.
#pragma once

#include <cstdint>
#include <string>

namespace quennel {

// Divided by 1024 per step, units B kB MB GB TB PB EB, two decimals unless whole:
// 1536 -> "1.50 kB", 2048 -> "2 kB", 500 -> "500 B".
std::string format_size(std::uint64_t bytes);

// Remaining-time text of a number of seconds: "{s} s", "{m} min", "{m} min {ss} s"; "?" when not
// finite or negative.
std::string format_duration(double seconds);

// Local date and time "%d/%m/%Y %H:%M" of an instant in seconds since 1970-01-01 UTC.
std::string format_local_time(std::int64_t unix_seconds);

}  // namespace quennel
