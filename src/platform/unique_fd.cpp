/*
 * Closes held descriptors; close() lets go first, so the destructor never closes twice.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace quennel {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace quennel
