/*
 * Converts between Unix time and file ticks by shifting the epoch and scaling by ten million.
 */
#include "core/file_time.h"

#include "core/format.h"

namespace quennel {

FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    return file_time_unix_epoch + seconds * 10000000LL + static_cast<FileTime>(nanoseconds / 100);
}

std::int64_t unix_seconds_of(FileTime time) {
    const FileTime since = time - file_time_unix_epoch;
    std::int64_t seconds = since / 10000000LL;
    // Division truncates towards zero: one tick before 1970 gives 0, corrected here to -1.
    if (since % 10000000LL < 0) --seconds;
    return seconds;
}

std::string format_modified_time(FileTime time) { return format_local_time(unix_seconds_of(time)); }

}  // namespace quennel
