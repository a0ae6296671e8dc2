// Reading a local file for a preview: only a regular file is opened (never a FIFO, socket or
// device), and never more than a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/local_files.h"

namespace quennel {

// The whole content; none when the file is not a regular file, cannot be read, or holds more than
// limit bytes (by its size, or by what it turns out to hold while it is read).
std::optional<std::vector<std::uint8_t>> read_regular_file(const LocalPath& path, std::uint64_t limit);

// At most limit bytes from the start, in one read; none when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_regular_file_start(const LocalPath& path, std::size_t limit);

}  // namespace quennel
