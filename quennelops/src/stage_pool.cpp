/*
 * Stages copies on a few helper threads while the results are taken in the order of submission.
 * Jobs wait in one queue: those before started_ have been picked up by a helper, the rest are
 * still waiting. The mutex guards the queue and the flags, but not the copying itself. The thread
 * list has no lock, so submit belongs to one thread.
 */
#include "quennelops/stage_pool.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quennelops {

// At least one helper, since take waits for work that only helpers do.
StagePool::StagePool(const FileSystemCalls& fs, std::size_t helpers) : fs_(fs), helpers_(helpers == 0 ? 1 : helpers) {}

StagePool::~StagePool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a helper between its check and its wait cannot miss the
        // wake-up.
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    // All helpers have ended, so no lock is needed. Temporary files of results nobody took are
    // deleted here.
    for (const auto& job : jobs_) {
        const StageResult& staged = job->result.staged;
        if (job->done && staged.status == StageResult::Status::Staged && !staged.file.temp_path.empty()) {
            ::unlink(staged.file.temp_path.c_str());
        }
    }
}

void StagePool::submit(PathString source, PathString target, StageOptions options, bool commit) {
    auto job = std::make_unique<Job>();
    job->source = std::move(source);
    job->target = std::move(target);
    job->options = std::move(options);
    job->commit = commit;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    work_.notify_one();
    // One thread is added per submit until the limit: with three helpers, the first three submits
    // start one each.
    if (threads_.size() < helpers_) {
        try {
            threads_.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // With no helper at all take would wait forever; with some, the pool goes on with
            // those it has.
            if (threads_.empty()) {
                std::fputs("failed to spawn thread\n", stderr);
                std::abort();
            }
            helpers_ = threads_.size();
        }
    }
}

StagePool::Result StagePool::take() {
    std::unique_lock lock(mutex_);
    // Waits for the oldest job even if later ones are done. There must be a submitted job that was
    // not taken yet.
    finished_.wait(lock, [this] { return jobs_.front()->done; });
    Result result = std::move(jobs_.front()->result);
    jobs_.pop_front();
    // Removing the front shifts every index: 3 started of 5 jobs becomes 2 of 4.
    --started_;
    return result;
}

void StagePool::help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || started_ < jobs_.size(); });
        if (stopping_) return;
        // The reference outlives changes to the queue, because the job has its own allocation and
        // take removes it only once it is done.
        Job& job = *jobs_[started_++];
        lock.unlock();
        Result result{stage_copy(fs_, job.source, job.target, job.options), std::nullopt};
        StagedFile& file = result.staged.file;
        // Copies that replace a file or remove their source are left staged for whoever takes
        // them.
        if (job.commit && result.staged.status == StageResult::Status::Staged && !file.replace && !file.remove_source) {
            result.committed = commit_unflushed(fs_, file);
        }
        lock.lock();
        job.result = std::move(result);
        job.done = true;
        finished_.notify_one();
    }
}

}  // namespace quennelops
