/*
 * Reads files into memory under a byte limit. read_regular_file checks the reported size first,
 * then read_to_end_within counts what really arrives, since a file can grow in between.
 * read_regular_file_start settles for a single successful read.
 */
#include "view/file_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quennel {

std::optional<std::vector<std::uint8_t>> read_regular_file(const LocalPath& path, std::uint64_t limit) {
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd) return std::nullopt;
    struct stat st {};
    // A negative size is ruled out before the cast would turn it into a huge one.
    if (::fstat(fd->get(), &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
    return read_to_end_within(fd->get(), limit, static_cast<std::size_t>(st.st_size));
}

std::optional<std::vector<std::uint8_t>> read_to_end_within(int fd, std::uint64_t limit, std::size_t expected) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(expected);
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // Checked before the append: at a limit of 100 with 90 held, 10 more pass and 11 give
        // none.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> read_regular_file_start(const LocalPath& path, std::size_t limit) {
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit, 0);
    ssize_t n = -1;
    do {
        n = ::read(fd->get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    // Drops the zero-filled tail that the read did not reach.
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace quennel
