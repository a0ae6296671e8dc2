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

// What an open file holds from its current place to its end; none when a read fails or it holds
// more than limit bytes. `expected`, the size it likely holds, is reserved first.
std::optional<std::vector<std::uint8_t>> read_to_end_within(int fd, std::uint64_t limit, std::size_t expected = 0);

// At most limit bytes from the start, in one read; none when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_regular_file_start(const LocalPath& path, std::size_t limit);

}  // namespace quennel
