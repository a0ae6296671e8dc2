// Reading a user's file off the window's thread with a bound that covers its open: the open and
// the read run on a task of their own, outside every group's slots, and the caller waits at most a
// time limit. Past it the read is counted lost and left to the kernel (its task is left to the
// process at shutdown), and its disk (the mount point that holds the file) takes no further read
// until that read returns: a disk that stops answering costs its own files, never another disk's
// nor the slots of the caller's group. Thumbnails, the hover preview and the quick view read
// through one BoundedReads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/operation_control.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

inline constexpr std::chrono::milliseconds file_read_time_limit{2000};

class BoundedReads {
public:
    explicit BoundedReads(TaskService& tasks, std::chrono::milliseconds limit = file_read_time_limit);
    ~BoundedReads();
    BoundedReads(const BoundedReads&) = delete;
    BoundedReads& operator=(const BoundedReads&) = delete;

    // What `work` (the open and read of the file at path) gives, or none: it gave none, it ran past
    // the limit, the call was canceled, the file's disk has a read past the limit still waiting,
    // or no task could be started. Blocks the caller at most the limit; never on the UI thread.
    template <class T>
    std::optional<T> run(const LocalPath& path, std::function<std::optional<T>()> work, const CancelToken& cancel) {
        auto answer = std::make_shared<std::optional<T>>();
        if (!run_bounded(
                path, [work = std::move(work), answer] { *answer = work(); }, cancel))
            return std::nullopt;
        return std::move(*answer);
    }

    // Reads past the limit so far, and those of them still waiting.
    std::size_t lost() const;
    std::size_t waiting() const;
    // The path's disk has a read past the limit still waiting.
    bool stalled(const LocalPath& path) const;

    struct Shared;

private:
    bool run_bounded(const LocalPath& path, std::function<void()> work, const CancelToken& cancel);

    TaskService* tasks_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quennel
