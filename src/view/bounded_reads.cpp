#include "view/bounded_reads.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>

#include "platform/mounts.h"

namespace quennel {

namespace {

// A read left to the kernel holds no shared state the program's end frees.
constexpr std::chrono::milliseconds read_shutdown_wait{100};

// The disk of a path: its mount point.
std::string disk_of(const LocalPath& path) { return mount_point_of(read_mounts(), path.str()); }

}  // namespace

struct BoundedReads::Shared {
    mutable std::mutex mutex;
    std::map<std::string, std::size_t> stalled;  // disk -> reads past the limit still waiting
    std::size_t lost = 0;
    std::size_t waiting = 0;
};

namespace {

struct OneRead {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool lost = false;
    std::string disk;  // when lost
};

}  // namespace

BoundedReads::BoundedReads(TaskService& tasks, std::chrono::milliseconds limit)
    : tasks_(&tasks), limit_(limit), shared_(std::make_shared<Shared>()) {}

BoundedReads::~BoundedReads() = default;

std::size_t BoundedReads::lost() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->lost;
}

std::size_t BoundedReads::waiting() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->waiting;
}

bool BoundedReads::stalled(const LocalPath& path) const {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->stalled.empty()) return false;
    }
    const std::string disk = disk_of(path);
    const std::lock_guard lock(shared_->mutex);
    return shared_->stalled.contains(disk);
}

bool BoundedReads::run_bounded(const LocalPath& path, std::function<void()> work, const CancelToken& cancel) {
    if (cancel.stop_requested() || stalled(path)) return false;
    auto read = std::make_shared<OneRead>();
    TaskStart start;
    start.name = "file read";
    start.shutdown_wait = read_shutdown_wait;
    start.body = [work = std::move(work), read, shared = shared_](TaskContext&) {
        work();
        const std::lock_guard lock(read->mutex);
        read->done = true;
        read->changed.notify_all();
        if (!read->lost) return;
        const std::lock_guard shared_lock(shared->mutex);
        --shared->waiting;
        if (const auto it = shared->stalled.find(read->disk); it != shared->stalled.end() && --it->second == 0) shared->stalled.erase(it);
    };
    start.not_started = [read](const Error&) {
        const std::lock_guard lock(read->mutex);
        read->lost = true;  // never counted: nothing waits on the disk
        read->changed.notify_all();
    };
    if (tasks_->start(std::move(start)) == 0) return false;

    // Made before the lock is taken and ended after it is let go: its call takes the lock.
    const std::stop_callback wake(cancel, [read] {
        const std::lock_guard woken(read->mutex);
        read->changed.notify_all();
    });
    std::unique_lock lock(read->mutex);
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    read->changed.wait_until(lock, deadline, [&] { return read->done || read->lost || cancel.stop_requested(); });
    if (read->done) return true;
    if (read->lost || cancel.stop_requested()) return false;
    // Past the limit: its disk takes no further read until it returns.
    lock.unlock();
    std::string disk = disk_of(path);
    lock.lock();
    if (read->done) return true;
    read->lost = true;
    read->disk = disk;
    const std::lock_guard shared_lock(shared_->mutex);
    ++shared_->lost;
    ++shared_->waiting;
    ++shared_->stalled[std::move(disk)];
    return false;
}

}  // namespace quennel
