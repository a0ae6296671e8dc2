#include "support/stalled_mount.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("stalled", at_.c_str(), "fuse.stalled", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
    if (!answer_init()) {
        reason_ = "the kernel's first request could not be answered";
        release();
    }
}

// Only the kernel's first request (INIT) is answered, as a daemon that stopped after it started
// would have: later requests stay unread, so each waits killably. Lookups in a folder run side by
// side (FUSE_PARALLEL_DIROPS), as with today's daemons: without it the kernel makes a lookup wait,
// in a sleep no signal ends, for another process's lookup on the mount to end, and the end of a
// program under test would hang on another test's call.
bool StalledMount::answer_init() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return false;
    std::vector<char> request(FUSE_MIN_READ_BUFFER + 65536);
    const ssize_t got = ::read(fd_, request.data(), request.size());
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header) + sizeof(fuse_init_in))) return false;
    fuse_in_header in{};
    std::memcpy(&in, request.data(), sizeof in);
    if (in.opcode != FUSE_INIT) return false;
    fuse_init_in init{};
    std::memcpy(&init, request.data() + sizeof in, sizeof init);
    struct {
        fuse_out_header header;
        fuse_init_out init;
    } reply{};
    reply.header.len = sizeof reply;
    reply.header.unique = in.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
    reply.init.max_readahead = init.max_readahead;
    reply.init.flags = init.flags & FUSE_PARALLEL_DIROPS;
    reply.init.max_background = 16;
    reply.init.congestion_threshold = 12;
    reply.init.max_write = 65536;
    reply.init.time_gran = 1;
    return ::write(fd_, &reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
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
