// Work on the files of several disks that must not wait for good on one that does not answer (a
// network server gone, a stalled FUSE daemon): each disk's share runs on a task of its own beside
// the caller's, and the caller waits for them until a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/task_service.h"

namespace quennel {

struct DiskShare {
    std::string mount_point;
    // Once `left` is set the caller no longer waits: the share changes nothing more. A share holds
    // shared state only (its task may be left to end with the process).
    std::function<void(const std::atomic<bool>& left)> work;
};

// Runs the shares and returns the indices of those that did not end within `time_limit` (or got no
// thread), once the others have; a cancel of the context ends the wait at once, the shares not
// ended counted as not answering. Outside a task service the shares run one after the other on
// the calling thread.
std::vector<std::size_t> run_disk_shares(const TaskContext& context, std::vector<DiskShare> shares, std::chrono::milliseconds time_limit);

}  // namespace quennel
