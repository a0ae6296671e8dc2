// The copy of a list of (source, destination) file pairs for the compare window's synchronisation:
// no queue, no questions; an existing destination is replaced (through a temporary file).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "quennelops/file_system_calls.h"

namespace quennelops {

using quennel::PathString;

struct SyncCopyEvent {
    struct Progress {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    struct Failed {
        PathString path;
        std::string error;
    };
    struct Finished {
        std::uint64_t copied = 0;
        std::uint64_t failed = 0;
    };
    using Value = std::variant<Progress, Failed, Finished>;
    Value value;

    template <class T>
        requires std::is_constructible_v<Value, T&&>
    SyncCopyEvent(T&& v) : value(std::forward<T>(v)) {}
};

using CopyPair = std::pair<PathString, PathString>;

// The thread body: every pair in order, Progress or Failed for each, then Finished.
void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs,
                       const FileSystemCalls* fs = nullptr);

// Starts plain_copy_worker as a task of the service. Without a thread for it, every pair counts
// as failed: Finished{0, pairs}.
void spawn_plain_copy(quennel::TaskService& tasks, quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs);

}  // namespace quennelops
