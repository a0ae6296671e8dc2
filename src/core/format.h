// The instants of files, and the texts of sizes, durations and local dates, the same everywhere in
// the program.
//
// Index of this file:
// [SECTION] File times
// [SECTION] Texts of sizes, durations and dates
#pragma once

#include <cstdint>
#include <string>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] File times
//-----------------------------------------------------------------------------

// Instants of files: 100-ns ticks since 1601-01-01 UTC as a signed 64-bit number, the one time
// unit of every listing (local, remote, archive), so that all of them sort and show alike.
using FileTime = std::int64_t;

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr FileTime file_time_unix_epoch = 116444736000000000LL;

FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);

// Whole seconds since 1970-01-01 UTC (rounded towards minus infinity).
std::int64_t unix_seconds_of(FileTime time);

// The time in local time as "%d/%m/%Y %H:%M".
std::string format_modified_time(FileTime time);

//-----------------------------------------------------------------------------
// [SECTION] Texts of sizes, durations and dates
//-----------------------------------------------------------------------------

// Divided by 1024 per step, units B kB MB GB TB PB EB, two decimals unless whole:
// 1536 -> "1.50 kB", 2048 -> "2 kB", 500 -> "500 B".
std::string format_size(std::uint64_t bytes);

// Remaining-time text of a number of seconds: "{s} s", "{m} min", "{m} min {ss} s"; "?" when not
// finite or negative.
std::string format_duration(double seconds);

// Local date and time "%d/%m/%Y %H:%M" of an instant in seconds since 1970-01-01 UTC.
std::string format_local_time(std::int64_t unix_seconds);

}  // namespace quennel
