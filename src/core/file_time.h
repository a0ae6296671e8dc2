// Instants of files: 100-ns ticks since 1601-01-01 UTC as a signed 64-bit number, the one time
// unit of every listing (local, remote, archive), so that all of them sort and show alike.
#pragma once

#include <cstdint>
#include <string>

namespace quennel {

using FileTime = std::int64_t;

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr FileTime file_time_unix_epoch = 116444736000000000LL;

FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);

// Whole seconds since 1970-01-01 UTC (rounded towards minus infinity).
std::int64_t unix_seconds_of(FileTime time);

// The time in local time as "%d/%m/%Y %H:%M".
std::string format_modified_time(FileTime time);

}  // namespace quennel
