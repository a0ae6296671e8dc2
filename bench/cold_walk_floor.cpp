// The floor of a walk's metadata reads from the disk: a tree walked by THREADS threads that share a
// stack of folders, each folder opened and listed, and (with --stat) every entry that is not a
// folder given a statx, one at a time, or DEPTH at once through an io_uring of the thread's own
// (the kernel's workers run them side by side: that many inode reads in flight).
//   bench_cold_walk_floor DIR [--threads N] [--stat | --read] [--depth N] [--by-inode]
// --by-inode stats a folder's entries in the order of their inode numbers.
// With --read, every such entry's first 64 KiB are read instead, DEPTH files opened at once and
// their reads started together (POSIX_FADV_WILLNEED) before they are read.
// Prints the time in ms, the folders, the entries and the bytes the stats counted or read.
#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Walk {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> stack;
    std::size_t busy = 0;
    bool stat = false;
    bool read = false;
    bool by_inode = false;
    unsigned depth = 1;
    std::atomic<std::uint64_t> folders{0}, entries{0}, bytes{0};
};

struct Entry {
    std::string name;
    unsigned char type;
    std::uint64_t inode;
};

void list(int fd, std::vector<Entry>& out) {
    char buffer[64 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            out.push_back({d->d_name, d->d_type, d->d_ino});
        }
    }
}

void stat_all(Walk& walk, int fd, const std::vector<const Entry*>& files, io_uring* ring) {
    std::vector<struct statx> results(walk.depth);
    for (std::size_t from = 0; from < files.size(); from += walk.depth) {
        const std::size_t count = std::min<std::size_t>(walk.depth, files.size() - from);
        if (!ring) {
            struct statx sx;
            if (::statx(fd, files[from]->name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BLOCKS | STATX_SIZE, &sx) == 0)
                walk.bytes += sx.stx_blocks * 512;
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            io_uring_sqe* sqe = io_uring_get_sqe(ring);
            io_uring_prep_statx(sqe, fd, files[from + i]->name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BLOCKS | STATX_SIZE, &results[i]);
            io_uring_sqe_set_data64(sqe, i);
        }
        io_uring_submit_and_wait(ring, static_cast<unsigned>(count));
        for (std::size_t seen = 0; seen < count;) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(ring, &cqe) != 0) return;
            if (cqe->res == 0) walk.bytes += results[io_uring_cqe_get_data64(cqe)].stx_blocks * 512;
            io_uring_cqe_seen(ring, cqe);
            ++seen;
        }
    }
}

// Each file's first 64 KiB; DEPTH files at a time are opened and their reads started together
// (readahead), then read.
void read_all(Walk& walk, int fd, const std::vector<const Entry*>& files) {
    static thread_local std::vector<char> buffer(64 * 1024);
    std::vector<int> open(walk.depth);
    for (std::size_t from = 0; from < files.size(); from += walk.depth) {
        const std::size_t count = std::min<std::size_t>(walk.depth, files.size() - from);
        for (std::size_t i = 0; i < count; ++i) {
            open[i] = ::openat(fd, files[from + i]->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (open[i] >= 0 && walk.depth > 1) ::posix_fadvise(open[i], 0, static_cast<off_t>(buffer.size()), POSIX_FADV_WILLNEED);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (open[i] < 0) continue;
            const ssize_t n = ::pread(open[i], buffer.data(), buffer.size(), 0);
            if (n > 0) walk.bytes += static_cast<std::uint64_t>(n);
            ::close(open[i]);
        }
    }
}

void work(Walk& walk) {
    io_uring ring{};
    const bool use_ring = walk.stat && walk.depth > 1 && io_uring_queue_init(walk.depth, &ring, 0) == 0;
    std::vector<Entry> entries;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(walk.mutex);
            walk.changed.wait(lock, [&] { return !walk.stack.empty() || walk.busy == 0; });
            if (walk.stack.empty()) {
                walk.changed.notify_all();
                break;
            }
            path = std::move(walk.stack.back());
            walk.stack.pop_back();
            ++walk.busy;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        entries.clear();
        std::vector<std::string> folders;
        if (fd >= 0) {
            list(fd, entries);
            std::vector<const Entry*> files;
            for (const Entry& e : entries) {
                if (e.type == DT_DIR) folders.push_back(path + "/" + e.name);
                else files.push_back(&e);
            }
            if (walk.by_inode) std::sort(files.begin(), files.end(), [](const Entry* a, const Entry* b) { return a->inode < b->inode; });
            if (walk.stat) stat_all(walk, fd, files, use_ring ? &ring : nullptr);
            if (walk.read) read_all(walk, fd, files);
            ::close(fd);
        }
        walk.folders += 1;
        walk.entries += entries.size();
        {
            std::lock_guard lock(walk.mutex);
            --walk.busy;
            for (auto& f : folders) walk.stack.push_back(std::move(f));
        }
        walk.changed.notify_all();
    }
    if (use_ring) io_uring_queue_exit(&ring);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [--threads N] [--stat] [--depth N]\n", argv[0]);
        return 2;
    }
    Walk walk;
    unsigned threads = 4;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--depth" && i + 1 < argc) walk.depth = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--stat") walk.stat = true;
        else if (a == "--read") walk.read = true;
        else if (a == "--by-inode") walk.by_inode = true;
        else return 2;
    }
    walk.stack.push_back(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> team;
    for (unsigned t = 0; t < threads; ++t) team.emplace_back([&] { work(walk); });
    for (std::thread& t : team) t.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f ms, %llu folders, %llu entries, %llu bytes\n", ms, static_cast<unsigned long long>(walk.folders.load()),
                static_cast<unsigned long long>(walk.entries.load()), static_cast<unsigned long long>(walk.bytes.load()));
    return 0;
}
