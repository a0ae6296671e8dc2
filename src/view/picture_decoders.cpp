// Index of this file:
// [SECTION] Requests
// [SECTION] The wire
// [SECTION] The helpers
// [SECTION] Inside a helper
#include "view/picture_decoders.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "core/sanitizers.h"
#include "platform/process.h"
#include "view/pdf_rendering.h"
#include "view/raw_decoding.h"
#include "view/shell_thumbnails.h"

// The helper is started with the program's own environment.
extern char** environ;

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Requests
//-----------------------------------------------------------------------------

std::optional<RgbaImage> decode_request_here(const DecodeRequest& request, int fd) {
    // The wire allows a side of 0, so the lower bound is set here, where both a helper and a
    // direct caller pass.
    const int side = std::max(request.side, 1);
    const PictureBox box{side, request.max_source_pixels};
    switch (request.road) {
        case DecodeRoad::Picture: return decode_picture_fd(fd, request.format, box);
        case DecodeRoad::Pdf: return render_pdf_first_page_fd(fd, side);
        case DecodeRoad::Raw: return render_raw_fd(fd, static_cast<unsigned>(side), static_cast<unsigned>(side));
        // The document itself is not drawn: the thumbnail stored in it is taken out, its format is
        // found from its bytes, and request.format is not used.
        case DecodeRoad::Document: {
            const std::optional<std::vector<std::uint8_t>> bytes = embedded_thumbnail_bytes_fd(fd);
            if (!bytes) return std::nullopt;
            return decode_picture_bytes(*bytes, embedded_thumbnail_format(*bytes), box);
        }
    }
    // Reached when the road holds a value that is none of the enumerators above.
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] The wire
//-----------------------------------------------------------------------------

namespace {

constexpr std::uint32_t request_magic = 0x51504431;  // "QPD1"
constexpr std::uint32_t reply_magic = 0x51505231;    // "QPR1"
// Bounds the requested side and the sides in a reply. The largest picture allowed, 65,536 x 65,536
// x 4, is 2^34 bytes, which a 64-bit size_t holds without overflow.
constexpr int max_side = 1 << 16;

// Sent as raw memory, so the program and the helper must be built with the same layout: a change
// here needs both rebuilt. The file to decode travels beside it as a descriptor.
struct WireRequest {
    std::uint32_t magic = request_magic;
    std::uint8_t road = 0;
    std::uint8_t format = 0;
    std::uint16_t unused = 0;
    std::int32_t side = 0;
    std::uint64_t max_source_pixels = 0;
};

// Without a picture the sides stay 0 and no descriptor is attached; with one, the pixels are in a
// memory file sent along.
struct WireReply {
    std::uint32_t magic = reply_magic;
    std::uint32_t has_picture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Sends the message with one descriptor (fd >= 0) or none.
bool send_with_fd(int channel, const void* data, std::size_t size, int fd) {
    iovec io{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Ancillary data must be aligned as a cmsghdr, which a plain char array is not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed other end into an ordinary EPIPE failure; without it SIGPIPE
        // could end the program when a helper has died.
        const ssize_t n = ::sendmsg(channel, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(size);
    }
}

// Receives one message of exactly `size` bytes and the descriptor it carries, if any. The size
// read (0: the other end is closed), or -1.
ssize_t receive_with_fd(int channel, void* data, std::size_t size, UniqueFd& fd) {
    iovec io{data, size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // There is room for more descriptors than the one expected, so that surplus ones arrive and
    // can be closed. The zeroes matter as well: if recvmsg fails, the loop below finds no
    // SCM_RIGHTS header in them.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = -1;
    do {
        // Received descriptors are close-on-exec from the start, so a program started meanwhile by
        // another thread does not inherit them.
        n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The header's own length is taken off first: with a 16-byte header, a cmsg_len of 20
        // leaves 4 bytes, one descriptor.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            // One descriptor is expected; any other is closed at once.
            if (i == 0 && !fd.valid()) {
                fd.reset(received);
            } else {
                ::close(received);
            }
        }
    }
    // Descriptors are collected before this check, so those of a rejected message are owned by fd
    // and closed with it. A length of 0 is passed on as the closed end, not as an error.
    if (n >= 0 && ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || static_cast<std::size_t>(n) != size) && n != 0) return -1;
    return n;
}

// Copies the bytes into an anonymous file that can be handed over as a descriptor. An invalid
// descriptor means that creating, writing or sealing failed.
UniqueFd memory_file_of(std::span<const std::uint8_t> bytes) {
    UniqueFd fd(::memfd_create("quennel-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid()) return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    // Sealed, so that the reader's mapping can neither shrink under it nor change.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return {};
    return fd;
}

// The pixels of a sealed memory file holding exactly width x height x 4 bytes.
std::optional<RgbaImage> pixels_of_memory_file(int fd, int width, int height) {
    // The sides come from the helper, so they are checked before they are multiplied or used as a
    // size.
    if (width < 1 || height < 1 || width > max_side || height > max_side) return std::nullopt;
    // The seals are checked before the size: once shrinking is sealed off, the size measured next
    // holds, and reading the mapping cannot run past the end of the file and raise SIGBUS.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || (seals & F_SEAL_WRITE) == 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    struct stat st {};
    // The size must match exactly: a 2 x 3 picture needs 24 bytes, and both 23 and 25 are refused.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size) return std::nullopt;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    // The pixels are copied out, so the picture does not depend on the mapping or on the helper's
    // file.
    image.rgba.assign(static_cast<const std::uint8_t*>(mapped), static_cast<const std::uint8_t*>(mapped) + size);
    ::munmap(mapped, size);
    return image;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The helpers
//-----------------------------------------------------------------------------

namespace {

constexpr const char* helper_name = "quennel-picture-decoder";
// The longest wait between two looks at the cancel token.
constexpr std::chrono::milliseconds poll_slice{50};
// A new helper loads the decoders before it reads its first request: that start does not count
// against the picture's time limit (the helper's own alarm starts at the request, too).
constexpr std::chrono::seconds helper_start_allowance{5};

// Called by number rather than through a C library wrapper. A failure stays -1, and the Helper
// then holds no valid process descriptor.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// Owns one helper process: destroying the object kills and reaps it. decode relies on this, since
// each of its early returns drops the helper instead of giving it back.
struct PictureDecoders::Helper {
    pid_t pid = -1;
    UniqueFd process;  // the process descriptor: signals never reach a number reused by another process
    UniqueFd channel;
    bool fresh = true;  // has not answered yet: still starting

    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { kill(); }

    void kill() {
        if (pid <= 0) return;
        if (process.valid()) ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
        // Closed before the wait: if there was no process descriptor to signal through, the hangup
        // still makes the helper exit, and waitpid does not block forever.
        channel.reset();
        int status = 0;
        // Reaps the child, which would otherwise stay a zombie; a signal arriving meanwhile just
        // restarts the wait.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        process.reset();
    }
};

// A program named in the options wins and is not checked here; if it cannot be started,
// take_helper fails instead. Next comes an executable beside the program's own.
std::optional<LocalPath> picture_decoder_program(const PictureDecoderOptions& options) {
    if (options.program) return options.program;
    if (std::optional<LocalPath> folder = own_executable_folder()) {
        const LocalPath beside = folder->join(helper_name);
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
#ifdef QUENNEL_PICTURE_DECODER_BUILT
    // Programs of the build tree (tests, benchmarks) find the helper the build made.
    if (::access(QUENNEL_PICTURE_DECODER_BUILT, X_OK) == 0) return LocalPath::from_text(QUENNEL_PICTURE_DECODER_BUILT);
#endif
    return std::nullopt;
}

// Members are initialised in the order of their declaration, so options_ has to be declared before
// program_, which is found from it.
PictureDecoders::PictureDecoders(PictureDecoderOptions options) : options_(std::move(options)), program_(picture_decoder_program(options_)) {}

// Clearing the list kills each idle helper and waits for its end. No decode may still be running
// on this object.
PictureDecoders::~PictureDecoders() {
    std::lock_guard lock(mutex_);
    idle_.clear();
}

// Hands out the idle helper returned last, or starts a new one. The caller owns it alone until
// give_back. Null when there is no program or the start fails. The lock covers the list and not
// the start, so a slow start does not hold up other threads.
std::unique_ptr<PictureDecoders::Helper> PictureDecoders::take_helper() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Helper> helper = std::move(idle_.back());
            idle_.pop_back();
            return helper;
        }
    }
    if (!program_) return nullptr;
    int pair[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one receive yields one whole request or reply,
    // and a closed end reads as 0.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    constexpr int helper_channel = 3;
    if (theirs.get() == helper_channel) {
        // dup2 onto itself would keep the close-on-exec flag.
        theirs.reset(::fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
        if (!theirs.valid()) return nullptr;
    }
    std::vector<std::string> argv = {program_->str(),
                                     "--channel",
                                     std::to_string(helper_channel),
                                     "--address-space",
                                     std::to_string(options_.address_space_bytes),
                                     "--time-limit-ms",
                                     std::to_string(options_.time_limit.count())};
    // The extra arguments come last, and number_after takes the first match, so they cannot
    // replace the values given above.
    argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must not change from here until the
    // spawn.
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The actions run in the child in this order: stream 2 is copied from 1 after 1 was opened,
    // and closefrom comes last, once the channel is in place as descriptor 3.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), helper_channel);
    posix_spawn_file_actions_addclosefrom_np(&actions, helper_channel + 1);
    // A blocked or ignored signal would stay so across the start of a program. With an empty mask
    // and default actions, the helper's alarm really ends it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return nullptr;
    auto helper = std::make_unique<Helper>();
    helper->pid = pid;
    helper->process.reset(pidfd_open(pid));
    // The program's copy of the other end closes when this function returns, which leaves the
    // helper as its holder; its death then shows up here as a hangup.
    helper->channel = std::move(ours);
    ++started_;
    return helper;
}

// Takes back a helper that has answered properly. With max_idle helpers already waiting, this one
// is killed when the parameter is destroyed.
void PictureDecoders::give_back(std::unique_ptr<Helper> helper) {
    helper->fresh = false;
    std::lock_guard lock(mutex_);
    if (idle_.size() < options_.max_idle) idle_.push_back(std::move(helper));
}

// Lends a helper one request and waits for its reply. The helper goes back to the idle list after
// a well-formed reply; on a cancel, a timeout or a malformed reply it is destroyed, because a late
// answer left in its channel would be taken for the next picture's.
std::optional<RgbaImage> PictureDecoders::decode(const DecodeRequest& request, int fd, const CancelToken& cancel) {
    WireRequest wire;
    wire.road = static_cast<std::uint8_t>(request.road);
    wire.format = static_cast<std::uint8_t>(request.format);
    // Keeps the side within what the wire allows: -5 becomes 0, which the helper then raises to 1.
    wire.side = std::clamp(request.side, 0, max_side);
    wire.max_source_pixels = request.max_source_pixels;

    std::unique_ptr<Helper> helper = take_helper();
    if (!helper) return std::nullopt;
    if (!send_with_fd(helper->channel.get(), &wire, sizeof wire, fd)) {
        // An idle helper that has died since: once more with a new one.
        helper = take_helper();
        if (!helper || !send_with_fd(helper->channel.get(), &wire, sizeof wire, fd)) return std::nullopt;
    }
    // With a time limit of 10 s, a new helper has 15 s for its first picture and a reused one 10
    // s.
    const auto deadline = std::chrono::steady_clock::now() + options_.time_limit +
                          (helper->fresh ? std::chrono::milliseconds(helper_start_allowance) : std::chrono::milliseconds(0));
    for (;;) {
        if (cancel.stop_requested()) return std::nullopt;  // the helper is killed as it goes
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{helper->channel.get(), POLLIN, 0};
        // The cast above cuts off fractions, so one millisecond is added: with 7.6 ms left the
        // wait is 8 ms, not 7. With more time left it is 51 ms, after which the cancel token is
        // looked at again.
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min(left, poll_slice).count()) + 1);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        // A helper that died also wakes the poll, by its hangup; the receive below then returns 0
        // and the decode fails.
        if (ready > 0) break;
    }
    WireReply reply;
    UniqueFd pixels;
    if (receive_with_fd(helper->channel.get(), &reply, sizeof reply, pixels) != static_cast<ssize_t>(sizeof reply) ||
        reply.magic != reply_magic) {
        return std::nullopt;
    }
    std::optional<RgbaImage> image;
    // A reply without a picture is a proper answer for a file that could not be decoded, so the
    // helper is kept and the result is empty.
    if (reply.has_picture != 0) {
        if (!pixels.valid()) return std::nullopt;
        image = pixels_of_memory_file(pixels.get(), reply.width, reply.height);
        if (!image) return std::nullopt;
    }
    give_back(std::move(helper));
    return image;
}

// For pictures held in memory: they travel as a sealed memory file, so the helper sees a
// descriptor as it does for a file on disk.
std::optional<RgbaImage> PictureDecoders::decode_bytes(const DecodeRequest& request, std::span<const std::uint8_t> bytes,
                                                       const CancelToken& cancel) {
    if (bytes.empty()) return std::nullopt;
    const UniqueFd file = memory_file_of(bytes);
    if (!file.valid()) return std::nullopt;
    return decode(request, file.get(), cancel);
}

//-----------------------------------------------------------------------------
// [SECTION] Inside a helper
//-----------------------------------------------------------------------------

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t native_audit_arch = 0;
#endif

// No socket can be made and no program started; any other architecture's system calls end the helper.
bool refuse_sockets_and_programs() {
    // On an architecture not listed above no filter is installed.
    if (native_audit_arch == 0) return false;
    // The architecture is tested first, since call numbers mean something else on another one.
    // Jumps count from the next instruction: a match on SYS_socket skips 3, the two other tests
    // and ALLOW, and lands on the EACCES return. An instruction added in between needs these
    // counts changed. A refused call fails with an error and does not end the helper.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_audit_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // The x32 numbering of the same architecture.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The kernel accepts a filter from an unprivileged process only after this flag is set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Must run while the helper has a single thread: a user namespace cannot be entered from a process
// with several, and the filter covers the calling thread and those it starts later.
void confine_helper(std::uint64_t address_space) {
    // A core dump of an aborted decoder is of no use and slow to write.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Sanitizers reserve far more address space than any sensible limit, so a build with them
    // would not run under one.
    if (!address_space_is_sanitized) {
        const rlimit memory{address_space, address_space};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    // A network namespace of its own holds no interface but a loopback that is down; allowed to
    // unprivileged users through a user namespace, to root directly.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::unshare(CLONE_NEWNET);
    refuse_sockets_and_programs();
}

// Reads at offset 0 without moving the file's position, so a decoder that runs afterwards finds it
// unchanged. A file shorter than the prefix does not match; prefixes may have up to 32 bytes.
bool file_starts_with(int fd, std::string_view prefix) {
    char start[32] = {};
    const ssize_t n = ::pread(fd, start, std::min(sizeof start, prefix.size()), 0);
    return n == static_cast<ssize_t>(prefix.size()) && std::string_view(start, prefix.size()) == prefix;
}

// The tests' probe: what the confinement allows.
RgbaImage probe_picture() {
    // One pixel for each question, answered in its red byte with 255 for confined and 0 for not: a
    // refused socket, no inherited descriptor, a limited address space. The other bytes stay 255.
    RgbaImage image{3, 1, std::vector<std::uint8_t>(12, 0xFF)};
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    image.rgba[0] = s < 0 ? 255 : 0;
    if (s >= 0) ::close(s);
    // The tests leave a descriptor of /dev/null open in the program.
    bool inherited = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const int number = std::atoi(entry.path().filename().c_str());
        // The standard streams are /dev/null themselves, so the numbers up to 2 are left out.
        inherited = inherited || (number > 2 && std::filesystem::read_symlink(entry.path(), error) == "/dev/null");
    }
    image.rgba[4] = inherited ? 0 : 255;
    rlimit limit{};
    image.rgba[8] = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? 255 : 0;
    return image;
}

// Turns the raw request into a DecodeRequest and decodes it. The faults for the tests need both
// the --test-faults option and a file that begins with the matching text.
std::optional<RgbaImage> answer(const WireRequest& wire, int fd, bool test_faults) {
    if (test_faults) {
        if (file_starts_with(fd, "QUENNEL-TEST-ABORT")) std::abort();
        if (file_starts_with(fd, "QUENNEL-TEST-LOOP")) {
            // Being volatile, the counter keeps the compiler from dropping the endless loop.
            volatile unsigned spin = 0;
            for (;;) spin = spin + 1;
        }
        if (file_starts_with(fd, "QUENNEL-TEST-PROBE")) return probe_picture();
    }
    // The byte is tested before it becomes an enum. A road added with a value above Document is
    // refused until this bound is moved, and the same holds for formats above Ico.
    if (wire.road < static_cast<std::uint8_t>(DecodeRoad::Picture) || wire.road > static_cast<std::uint8_t>(DecodeRoad::Document)) {
        return std::nullopt;
    }
    if (wire.format > static_cast<std::uint8_t>(PictureFormat::Ico)) return std::nullopt;
    DecodeRequest request;
    request.road = static_cast<DecodeRoad>(wire.road);
    request.format = static_cast<PictureFormat>(wire.format);
    request.side = wire.side;
    request.max_source_pixels = wire.max_source_pixels;
    // An exception counts as no picture: the helper answers and goes on to the next request
    // instead of terminating.
    try {
        return decode_request_here(request, fd);
    } catch (...) {
        return std::nullopt;
    }
}

// The number following the first argument equal to name; nothing when the name is missing or is
// the last argument. Text that is not a number gives 0.
std::optional<std::uint64_t> number_after(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return std::strtoull(argv[i + 1], nullptr, 10);
    }
    return std::nullopt;
}

}  // namespace

// The helper's main loop: one request, one reply, until the program closes the channel. It returns
// 0 for that end, 2 for a bad channel number, 3 for a malformed request or one without a file, and
// 4 when the reply cannot be sent.
int run_picture_decoder_helper(int argc, char** argv) {
    const std::optional<std::uint64_t> channel_number = number_after(argc, argv, "--channel");
    // Numbers below 3 are the standard streams.
    if (!channel_number || *channel_number < 3 || *channel_number > 1000) return 2;
    const int channel = static_cast<int>(*channel_number);
    const std::uint64_t address_space = number_after(argc, argv, "--address-space").value_or(4ull << 30);
    const std::uint64_t limit_ms = number_after(argc, argv, "--time-limit-ms").value_or(10'000);
    bool test_faults = false;
    for (int i = 1; i < argc; ++i) test_faults = test_faults || std::string_view(argv[i]) == "--test-faults";

    // Nothing but the standard streams and the channel stays open.
    ::close_range(static_cast<unsigned>(channel) + 1, ~0u, 0);
    // Closes what lies between the standard streams and the channel; with channel 3 there is
    // nothing to do.
    for (int fd = 3; fd < channel; ++fd) ::close(fd);
    confine_helper(address_space);
    // Each picture allocates and frees the same buffers again: kept in the heap rather than mapped
    // and unmapped each time, they are not faulted in and zeroed by the kernel for every picture.
    // What stays held after a picture is bounded by the trim threshold.
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
    // The program's end closes the channel: the helper ends with it, also in the middle of a picture.
    std::thread([channel] {
        // No events are asked for: a hangup is reported regardless, while arriving requests do not
        // wake this thread.
        pollfd hangup{channel, 0, 0};
        while (::poll(&hangup, 1, -1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }).detach();
    prepare_picture_decoding();

    // A request is over before its time limit in the program, which kills the helper then; the
    // alarm ends a helper that outlives it for any reason.
    const unsigned alarm_seconds = static_cast<unsigned>(limit_ms / 1000 + 2);
    for (;;) {
        WireRequest wire;
        UniqueFd file;
        // Waits here between pictures with no alarm running, so an idle helper can stay for as
        // long as the channel is open.
        const ssize_t n = receive_with_fd(channel, &wire, sizeof wire, file);
        if (n == 0) return 0;
        if (n != static_cast<ssize_t>(sizeof wire) || wire.magic != request_magic || !file.valid()) return 3;
        ::alarm(alarm_seconds);
        const std::optional<RgbaImage> image = answer(wire, file.get(), test_faults);
        file.reset();
        WireReply reply;
        UniqueFd pixels;
        // If the memory file cannot be made, the reply keeps has_picture at 0 and the program sees
        // a picture that could not be decoded.
        if (image && image->valid()) {
            pixels = memory_file_of(image->rgba);
            if (pixels.valid()) {
                reply.has_picture = 1;
                reply.width = image->width;
                reply.height = image->height;
            }
        }
        end_picture_decoding_on_thread();
        // The message carries its own reference to the memory file, so closing pixels at the end
        // of this round does not take it from the program.
        if (!send_with_fd(channel, &reply, sizeof reply, pixels.valid() ? pixels.get() : -1)) return 4;
        ::alarm(0);
    }
}

}  // namespace quennel
