/*
 * Speaks the kernel's FUSE protocol by hand over /dev/fuse, to mount a flat folder whose files can
 * be listed and looked up but not opened. The constructor mounts it and starts one thread, which
 * reads a request at a time and answers it by its unique number; an open is only counted.
 * release(), which the destructor calls too, wakes that thread through the pipe `stop_`, joins it
 * and then closes the device and unmounts. `fd_` marks a live mount: it stays -1 when a setup step
 * fails, with `reason_` set.
 */
#include "support/listed_stalled_mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace quennel::test {

namespace {

constexpr std::uint64_t root_node = FUSE_ROOT_ID;
constexpr std::uint64_t valid_seconds = 3600;

// Header and body go out in a single write, since the kernel takes each write to the device as one
// whole reply. `error` is a positive errno value, negated here as the protocol wants it; an error
// reply has no body, so its length is the header's alone.
void reply(int fd, std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (size > 0) std::memcpy(out.data() + sizeof header, body, size);
    (void)::write(fd, out.data(), out.size());
}

}  // namespace

ListedStalledMount::ListedStalledMount(const std::filesystem::path& at, std::vector<std::string> names, std::uint64_t file_size)
    : at_(at), names_(std::move(names)), file_size_(file_size) {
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
    // The descriptor ties the mount to the device opened above. rootmode is octal, 40000 being the
    // bits of a folder, and allow_other lets processes of other users in.
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("listed-stalled", at_.c_str(), "fuse.listed-stalled", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    // Without the pipe the thread could not be woken from its poll, so a failure here takes the
    // mount down again.
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
        reason_ = "no pipe";
        ::close(fd);
        ::umount2(at_.c_str(), MNT_DETACH);
        return;
    }
    // Set only when every step has succeeded, and before the thread starts, since serve() reads
    // it.
    fd_ = fd;
    server_ = std::thread([this] { serve(); });
}

ListedStalledMount::~ListedStalledMount() {
    // Joins the thread first, as it polls one end of the pipe closed below.
    release();
    for (int& end : stop_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

void ListedStalledMount::release() {
    // Nothing was mounted, or an earlier call released it: calling twice does no harm.
    if (fd_ < 0) return;
    const char byte = 1;
    (void)::write(stop_[1], &byte, 1);
    // Joined before the device is closed, so that the thread never polls or reads a descriptor
    // that is gone.
    if (server_.joinable()) server_.join();
    // Closing the device aborts the connection: every waiting call fails at once.
    ::close(fd_);
    fd_ = -1;
    ::umount2(at_.c_str(), MNT_DETACH);
}

// Answers INIT, lookups, attributes and the top folder's listing; holds every open unanswered.
void ListedStalledMount::serve() {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // The top folder is the one folder; any other node is a file of `file_size_` bytes. Blocks
    // count 512 bytes each, rounded up: 4096 bytes give 8, 4097 give 9.
    const auto attributes = [&](std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mtime = attr.ctime = attr.atime = now;
        attr.blksize = 4096;
        if (node == root_node) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        } else {
            attr.mode = S_IFREG | 0644;
            attr.nlink = 1;
            attr.size = file_size_;
            attr.blocks = (file_size_ + 511) / 512;
        }
        return attr;
    };
    // The kernel refuses a read into a buffer too small for its largest request, so this leaves
    // ample room above the 64 KiB max_write agreed on in INIT.
    std::vector<char> request(FUSE_MIN_READ_BUFFER + (1 << 20));
    for (;;) {
        pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the device, so a stop wins over requests still queued. The byte is left
        // in the pipe.
        if (ready[1].revents != 0) return;
        const ssize_t got = ::read(fd_, request.data(), request.size());
        // ENOENT means the request was withdrawn before it could be read; the next one may be
        // fine.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        // The cast keeps the comparison signed: a failed read gives -1, which as an unsigned
        // number would pass for a long request.
        if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
        fuse_in_header in{};
        std::memcpy(&in, request.data(), sizeof in);
        const char* body = request.data() + sizeof in;
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_in init{};
                std::memcpy(&init, body, sizeof init);
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                // Both sides then speak the lower minor version of the two.
                out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_readahead = init.max_readahead;
                // Of the features the kernel offers, only parallel lookups and listings within a
                // folder are taken up.
                out.flags = init.flags & FUSE_PARALLEL_DIROPS;
                out.max_background = 16;
                out.congestion_threshold = 12;
                out.max_write = 65536;
                out.time_gran = 1;
                reply(fd_, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_LOOKUP: {
                const std::string name(body);
                const auto it = std::find(names_.begin(), names_.end(), name);
                // Only the top folder has children, so a lookup under any other node finds
                // nothing.
                if (in.nodeid != root_node || it == names_.end()) {
                    reply(fd_, in.unique, ENOENT);
                    break;
                }
                fuse_entry_out out{};
                // Node numbers follow the place in `names_`: the root is 1, names_[0] is 2,
                // names_[2] is 4. The listing gives the same numbers.
                out.nodeid = root_node + 1 + static_cast<std::uint64_t>(it - names_.begin());
                out.generation = 1;
                out.entry_valid = out.attr_valid = valid_seconds;
                out.attr = attributes(out.nodeid);
                reply(fd_, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                fuse_attr_out out{};
                out.attr_valid = valid_seconds;
                out.attr = attributes(in.nodeid);
                reply(fd_, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_OPENDIR: {
                fuse_open_out out{};
                out.fh = 1;
                reply(fd_, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_READDIR: {
                fuse_read_in read{};
                std::memcpy(&read, body, sizeof read);
                std::vector<char> out;
                // The offset is the index of the next name to list, as each entry's `off` hands it
                // out: after names_[0] the kernel goes on from 1. Past the last name the loop adds
                // nothing, and the empty reply ends the listing.
                for (std::size_t i = static_cast<std::size_t>(read.offset); i < names_.size(); ++i) {
                    const std::string& name = names_[i];
                    // Entries are padded with zeros to a multiple of 8 bytes: a name of 5 bytes
                    // takes 24 + 8 = 32.
                    std::vector<char> entry(FUSE_NAME_OFFSET + FUSE_DIRENT_ALIGN(name.size()), 0);
                    fuse_dirent dirent{};
                    dirent.ino = root_node + 1 + i;
                    dirent.off = i + 1;
                    dirent.namelen = static_cast<std::uint32_t>(name.size());
                    dirent.type = DT_REG;
                    std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
                    std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.data(), name.size());
                    // An entry that does not fit is left out whole; the next read starts at its
                    // index.
                    if (out.size() + entry.size() > read.size) break;
                    out.insert(out.end(), entry.begin(), entry.end());
                }
                reply(fd_, in.unique, 0, out.data(), out.size());
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
                out.st.bsize = out.st.frsize = 4096;
                out.st.namelen = 255;
                reply(fd_, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_RELEASEDIR:
            case FUSE_RELEASE:
            case FUSE_FLUSH: reply(fd_, in.unique, 0); break;
            // The caller waits in the kernel from here on. The count is atomic because the test
            // reads it from another thread.
            case FUSE_OPEN: ++opens_; break;  // never answered
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT: break;  // no answer is expected
            case FUSE_GETXATTR:
            case FUSE_LISTXATTR: reply(fd_, in.unique, ENODATA); break;
            // Other requests still get an answer, or their callers would hang as an open does.
            default: reply(fd_, in.unique, ENOSYS); break;
        }
    }
}

}  // namespace quennel::test
