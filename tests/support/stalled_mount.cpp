#include "support/stalled_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quennel::test {

StalledMount::StalledMount(const std::filesystem::path& at) : at_(at) {
    if (::geteuid() != 0) {
        reason_ = "needs root";
        return;
    }
    std::filesystem::create_directories(at_);
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        reason_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    // The kernel's first request (INIT) is never read: nothing on the mount is answered.
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("stalled", at_.c_str(), "fuse.stalled", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

StalledMount::~StalledMount() { release(); }

void StalledMount::release() {
    if (fd_ < 0) return;
    // Closing the device aborts the connection: every waiting call fails at once.
    ::close(fd_);
    fd_ = -1;
    ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace quennel::test
