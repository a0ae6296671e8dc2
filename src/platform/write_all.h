// Writing a whole buffer to a descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace quennel {

// Writes the size bytes at data, again after a short write or an interruption, through `write`: a
// callable of write(2)'s form (tests hand in one that fails a chosen write). 0, or the errno value
// of the write that failed (EIO for one that wrote nothing), which errno also holds.
template <class Write>
int write_all(Write&& write, int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The same through write(2) itself.
inline int write_all(int fd, std::string_view data) { return write_all(::write, fd, data.data(), data.size()); }

}  // namespace quennel
