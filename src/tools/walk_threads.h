#pragma once
// How many threads the tools' walks keep on folders and item data.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "core/task_service.h"

namespace quennel {

// Threads reading folders and item data (names, sizes, times) at once, at most. From the disk each
// mostly waits for one read (a folder's block, a block of inodes), and the disk serves many at once
// far better than one at a time: a walk of a million files from a cold cache takes about half the
// time with 16 threads as with 4.
inline std::size_t metadata_walk_threads() { return std::clamp<std::size_t>(4 * hardware_threads(), 16, 32); }

// Whether the calling thread went to sleep in the kernel since the meter was made: for a walk, a
// read that waited for the disk. Threads past the processors are started only for such a walk: on
// data in memory they would only take the processors' time from the window's thread.
class WaitMeter {
public:
    WaitMeter() : start_(sleeps()) {}
    bool waited() const { return sleeps() != start_; }

private:
    static long sleeps() {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }
    long start_;
};

// For a thread started past the processors' count to wait for the disk: the lowest weight (nice
// 19), so that when its reads are in and it runs, it takes the processors' time neither from the
// window's thread nor from the walk's first threads, and it still has every processor left idle.
inline void lower_own_weight() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

}  // namespace quennel
