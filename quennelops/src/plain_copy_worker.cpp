/*
 * Copies a list of files in order and reports each success or failure, then the totals. Each copy
 * is first staged, then committed in a batch whose callback counts it, so a file counts as copied
 * only after its commit. The task wrapper runs the same worker on the real system calls.
 */
#include "quennelops/plain_copy_worker.h"

#include <sys/stat.h>

#include <cerrno>

#include "quennelops/file_copy.h"

namespace quennelops {

namespace {

void make_parent_dirs(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    // A bare name or an entry directly under "/" has no parent to make.
    if (slash == PathString::npos || slash == 0) return;
    const PathString parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0777) == 0 || errno == EEXIST) return;
    // ENOENT means that a folder further up is missing too. Other failures are not reported here;
    // staging the copy then meets them.
    if (errno != ENOENT) return;
    make_parent_dirs(parent);
    ::mkdir(parent.c_str(), 0777);
}

}  // namespace

void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs, const FileSystemCalls* fs) {
    const FileSystemCalls& calls = fs ? *fs : real_file_system_calls();
    const std::uint64_t total = pairs.size();
    std::uint64_t copied = 0;
    std::uint64_t failed = 0;
    try {
        CommitBatch batch(calls);
        auto fail = [&](const PathString& path, const std::string& error) {
            ++failed;
            events.send(SyncCopyEvent::Failed{path, error});
        };
        for (const auto& [source, destination] : pairs) {
            make_parent_dirs(destination);
            StageOptions options;
            // Only an existing destination needs the flush that protects it.
            struct stat st;
            // lstat sees a dangling link as an existing destination too.
            options.replace = ::lstat(destination.c_str(), &st) == 0;
            options.durable = options.replace;
            StageResult staged = stage_copy(calls, source, destination, options);
            if (staged.status != StageResult::Status::Staged) {
                // Commits what is waiting first, so that the failure is reported after the files
                // that came before it.
                batch.commit();
                fail(source, staged.error);
                continue;
            }
            // Takes its path from the file handed back, not from the loop's current pair, because
            // a later round may commit it.
            batch.add(std::move(staged.file), [&](const StagedFile& file, const CommitOutcome& outcome) {
                if (!outcome.ok) return fail(file.source, outcome.error);
                ++copied;
                events.send(SyncCopyEvent::Progress{copied, total});
            });
            if (batch.due()) batch.commit();
        }
        // The last files may not have made the batch due.
        batch.commit();
    } catch (...) {
        // Only an exhausted memory gets here; what was not copied counts as failed.
        failed = total - copied;
    }
    events.send(SyncCopyEvent::Finished{copied, failed});
}

void spawn_plain_copy(quennel::TaskService& tasks, quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs) {
    // Counted before the pairs are moved into the body.
    const std::uint64_t count = pairs.size();
    quennel::TaskStart start;
    start.name = "plain copy";
    // Copies the sender, so this must come before the body moves it away. A task that cannot start
    // reports every pair as failed.
    start.not_started = [events, count](const quennel::Error&) { events.send(SyncCopyEvent::Finished{0, count}); };
    start.body = [events = std::move(events), pairs = std::move(pairs)](quennel::TaskContext&) mutable {
        plain_copy_worker(std::move(events), std::move(pairs), nullptr);
    };
    tasks.start(std::move(start));
}

}  // namespace quennelops
