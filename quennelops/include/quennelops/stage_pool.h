// Small files copied to their temporary files on a few helper threads while the caller goes on;
// the results come back in the order the files were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "quennelops/file_copy.h"

namespace quennelops {

class StagePool {
public:
    // `helpers` threads, started with the first file.
    StagePool(const FileSystemCalls& fs, std::size_t helpers);
    ~StagePool();  // waits for the copies under way; removes the temporary files of results not taken
    StagePool(const StagePool&) = delete;
    StagePool& operator=(const StagePool&) = delete;

    struct Result {
        StageResult staged;
        std::optional<CommitOutcome> committed;  // with `commit`: the outcome of its rename
    };

    // Queues a stage_copy (its options must not ask for an `interrupted` check). With `commit`, a
    // copy that needs no flush is renamed to its target by commit_unflushed right away.
    void submit(PathString source, PathString target, StageOptions options, bool commit);
    // The copies given and not yet taken.
    std::size_t size() const { return jobs_.size(); }
    // The result of the oldest copy not taken, once it is done. Only when size() > 0.
    Result take();

private:
    struct Job {
        PathString source;
        PathString target;
        StageOptions options;
        bool commit = false;
        Result result;
        bool done = false;
    };
    void help();

    const FileSystemCalls& fs_;
    std::size_t helpers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in the order given
    std::size_t started_ = 0;                // jobs_ before this one have a helper
    bool stopping_ = false;
};

}  // namespace quennelops
