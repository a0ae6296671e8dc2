// Uploads, downloads and remote deletions (remote_transfers.h).
//
// Index of this file:
// [SECTION] Helpers
// [SECTION] The progress ticker
// [SECTION] Planning
// [SECTION] Upload
// [SECTION] Download
// [SECTION] Remote deletion
#include "remote/remote_transfers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/text.h"
#include "core/unicode_text.h"
#include "quennelops/checksum.h"
#include "quennelops/conflict_question.h"
#include "quennelops/operation_task.h"
#include "remote/connect_remote.h"
#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"

namespace quennel {

using quennelops::OpCommand;
using quennelops::OpEvent;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

Result<std::unique_ptr<RemoteFileSystem>> open_connection(const RemoteConnector& connect, const ConnectionParams& params) {
    return connect ? connect(params) : connect_remote(params);
}

std::string_view last_name(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    return slash == PathString::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// The folder and every missing parent; 0 or the errno of the first failure.
int make_local_dirs(const LocalPath& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (std::optional<LocalPath> parent = folder.parent()) {
        if (const int error = make_local_dirs(*parent); error != 0) return error;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    return errno;
}

// A free name beside `target` for the data to arrive under: a random hidden name that nothing
// holds. The backend creates it; left as a name rather than an empty file, so that a backend that
// writes through a temporary of its own does not rename over an existing file (which makes ext4
// write the data out at once).
Result<LocalPath> temporary_beside(const LocalPath& target) {
    const std::optional<LocalPath> folder = target.parent();
    if (!folder) return make_error(os_error_text(EISDIR));
    for (int attempt = 0; attempt < 16; ++attempt) {
        LocalPath path = folder->join(sftp_transfer_temporary_name(last_name(target.str())));
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return path;
            return make_error(os_error_text(errno));
        }
    }
    return make_error(os_error_text(EEXIST));
}

bool exists_without_following(const LocalPath& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The sent events counted the way every transfer worker reports them.
struct Reporter {
    const Sender<OpEvent>& events;
    std::uint64_t errors = 0;

    void error(PathString path, std::string message) {
        events.send(OpEvent::Error{std::move(path), std::move(message)});
        ++errors;
    }
    void problems(const std::vector<PlanProblem>& list) {
        for (const PlanProblem& problem : list) error(problem.path, problem.message);
    }
};

// The local copy's conflict question (quennelops::ConflictQuestion), its answer read under the
// job's command lock; a Cancel holds for every later check.
class ConflictQuestion {
public:
    using Answer = quennelops::ConflictQuestion::Answer;

    ConflictQuestion(const Sender<OpEvent>& events, const TransferCancel& cancel) : events_(events), cancel_(cancel) {}

    Answer resolve(std::string& target, bool& replace, const std::function<bool(const std::string&)>& exists) {
        const Answer answer = question_.resolve(target, replace, exists, events_, cancel_->receiver, &cancel_->mutex);
        if (answer == Answer::Cancel) {
            std::lock_guard lock(cancel_->mutex);
            if (cancel_->keep_cancel) cancel_->canceled = true;
        }
        return answer;
    }

private:
    const Sender<OpEvent>& events_;
    const TransferCancel& cancel_;
    quennelops::ConflictQuestion question_;
};

//-----------------------------------------------------------------------------
// [SECTION] The progress ticker
//-----------------------------------------------------------------------------

// One helper per job sends the running file's Progress every 150 ms. end() returns only once no
// tick of that file can follow, so the worker's own Progress for the file comes last.
class JobTicker {
public:
    JobTicker(const Sender<OpEvent>& events, HelperTeam& helpers, std::uint64_t total_files, std::uint64_t total_bytes)
        : events_(events), helpers_(helpers), total_files_(total_files), total_bytes_(total_bytes) {}
    ~JobTicker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        helpers_.join();
    }
    JobTicker(const JobTicker&) = delete;
    JobTicker& operator=(const JobTicker&) = delete;

    void begin(PathString current, std::uint64_t done_files, std::uint64_t base_bytes, TransferProgress progress) {
        {
            std::lock_guard lock(mutex_);
            current_ = std::move(current);
            done_files_ = done_files;
            base_bytes_ = base_bytes;
            progress_ = std::move(progress);
            active_ = true;
            since_ = std::chrono::steady_clock::now();
        }
        // Without a helper there are no samples; the file's own Progress still comes.
        if (!started_) {
            started_ = true;
            (void)helpers_.start([this] { run(); });
        }
    }

    void end() {
        std::lock_guard lock(mutex_);
        active_ = false;
        progress_.reset();
    }

    // Also looks for a cancel while a file runs: a transfer that has not ended half a second after
    // it (a stalled server) has its connection closed. A cancel seen here holds for every later
    // check.
    void watch(const TransferCancel& cancel, RemoteFileSystem& server) {
        {
            std::lock_guard lock(cancel->mutex);
            cancel->keep_cancel = true;
        }
        std::lock_guard lock(mutex_);
        cancel_ = cancel;
        server_ = &server;
    }

    // True once the connection was closed under a running file (its failure is the cancel's).
    bool interrupted() const { return interrupted_.load(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, interval_, [&] { return stop_; });
            if (stop_) break;
            if (!active_) continue;
            const auto now = std::chrono::steady_clock::now();
            if (server_ && !interrupted_) {
                // A pause blocks here, as it blocks the transfer's own check; end() waits meanwhile.
                if (!canceled_at_ && is_transfer_canceled(cancel_)) canceled_at_ = now;
                if (canceled_at_ && now - *canceled_at_ >= interrupt_after_) {
                    interrupted_ = true;
                    server_->interrupt();
                }
            }
            if (now - since_ < interval_) continue;
            const std::uint64_t moved = progress_ ? progress_->load() : 0;
            events_.send(OpEvent::Progress{current_, done_files_, total_files_, base_bytes_ + moved, total_bytes_});
        }
    }

    static constexpr std::chrono::milliseconds interval_{150};
    static constexpr std::chrono::milliseconds interrupt_after_{500};
    const Sender<OpEvent>& events_;
    HelperTeam& helpers_;
    const std::uint64_t total_files_;
    const std::uint64_t total_bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    PathString current_;
    std::uint64_t done_files_ = 0;
    std::uint64_t base_bytes_ = 0;
    TransferProgress progress_;
    std::chrono::steady_clock::time_point since_{};
    bool active_ = false;
    bool stop_ = false;
    bool started_ = false;
    TransferCancel cancel_;
    RemoteFileSystem* server_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> canceled_at_;
    std::atomic<bool> interrupted_ = false;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Planning
//-----------------------------------------------------------------------------

bool is_plain_local_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

void collect_local_below(const LocalPath& folder, const std::string& remote, TransferPlan& plan) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        plan.problems.push_back({folder.str(), os_error_text(errno)});
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) plan.problems.push_back({folder.str(), os_error_text(read_error)});
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const LocalPath path = folder.join(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            plan.problems.push_back({path.str(), os_error_text(errno)});
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            plan.problems.push_back({path.str(), std::string(tr(remote_texts::link_not_followed))});
            continue;
        }
        const std::string remote_name = utf8_lossy(name);
        if (!is_safe_remote_name(remote_name)) {
            plan.problems.push_back({path.str(), fill(tr(remote_texts::unsafe_name_in_listing), {utf8_lossy(folder.str()), remote_name})});
            continue;
        }
        const std::string child = join_remote_child(remote, remote_name);
        const bool is_dir = S_ISDIR(info.st_mode);
        plan.items.push_back({child, path, is_dir ? 0 : static_cast<std::uint64_t>(info.st_size), is_dir});
        if (is_dir) collect_local_below(path, child, plan);
    }
}

}  // namespace

void collect_local_upload_items(const LocalPath& local, const std::string& remote, TransferPlan& plan) {
    struct stat info {};
    const bool known = ::stat(local.c_str(), &info) == 0;
    const bool is_dir = known && S_ISDIR(info.st_mode);
    plan.items.push_back({remote, local, known && !is_dir ? static_cast<std::uint64_t>(info.st_size) : 0, is_dir});
    if (is_dir) collect_local_below(local, remote, plan);
}

void collect_remote_download_items(RemoteFileSystem& connection, const std::string& remote, const LocalPath& local, bool is_dir,
                                   std::uint64_t size, TransferPlan& plan) {
    if (!is_dir) {
        plan.items.push_back({remote, local, size, false});
        return;
    }
    plan.items.push_back({remote, local, 0, true});
    Result<std::vector<RemoteEntry>> listing = connection.list_dir(remote);
    for (const std::string& refused : connection.take_refused_names()) {
        plan.problems.push_back({local.str(), fill(tr(remote_texts::unsafe_name_in_listing), {remote, refused})});
    }
    if (!listing) {
        plan.problems.push_back({local.str(), fill(tr(remote_texts::could_not_list), {listing.error()})});
        return;
    }
    for (const RemoteEntry& entry : *listing) {
        if (!is_plain_local_name(entry.name) || !is_safe_remote_name(entry.name)) {
            plan.problems.push_back({local.str(), fill(tr(remote_texts::unsafe_name_in_listing), {remote, entry.name})});
            continue;
        }
        collect_remote_download_items(connection, join_remote_child(remote, entry.name), local.join(entry.name), entry.is_dir, entry.size,
                                      plan);
    }
}

namespace {

std::uint64_t file_count(const std::vector<TransferItem>& items) {
    return static_cast<std::uint64_t>(std::count_if(items.begin(), items.end(), [](const TransferItem& item) { return !item.is_dir; }));
}

std::uint64_t byte_count(const std::vector<TransferItem>& items) {
    std::uint64_t total = 0;
    for (const TransferItem& item : items) total += item.is_dir ? 0 : item.size;
    return total;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Upload
//-----------------------------------------------------------------------------

namespace {

// Where a file of an upload goes, once a target that exists on the server has been asked about.
struct UploadTarget {
    std::string remote_path;
    bool replace = false;
};

// The folders an upload makes and the question about each file's target: a file in a folder the
// job made itself is known to be free; any other target is looked at with one stat.
class UploadTargets {
public:
    UploadTargets(UploadJob& job, RemoteFileSystem& server, const TransferCancel& cancel) : server_(server), question_(job.events, cancel) {}

    // An existing folder is reused.
    void make_folder(const std::string& remote_path) {
        if (server_.make_dir(remote_path)) made_.insert(remote_path);
    }

    ConflictQuestion::Answer decide(const TransferItem& item, UploadTarget& target) {
        target = {item.remote_path, false};
        const std::size_t slash = item.remote_path.rfind('/');
        if (slash != std::string::npos && made_.count(item.remote_path.substr(0, slash)) > 0) return ConflictQuestion::Answer::Go;
        return question_.resolve(target.remote_path, target.replace, [&](const std::string& path) { return server_.stat(path).ok(); });
    }

private:
    RemoteFileSystem& server_;
    ConflictQuestion question_;
    std::set<std::string> made_;
};

// One file to a temporary name beside its target, renamed once whole (over an existing target only
// with `replace`); the temporary is removed after a failure or a cancel.
TransferResult upload_through_temporary(RemoteFileSystem& server, const LocalPath& local, const UploadTarget& target,
                                        const TransferProgress& progress, const TransferCancel& cancel, std::string& temporary) {
    temporary = remote_temporary_beside(target.remote_path);
    TransferResult result = server.upload(local, temporary, progress, cancel);
    if (result.outcome == TransferOutcome::Completed) {
        Status placed = commit_remote_temporary(server, temporary, target.remote_path, target.replace);
        if (placed) return result;
        result = TransferResult::failed(placed.error());
    }
    // A server may still hold the temporary open for a moment after a stopped transfer (a WebDAV
    // server finishing the request): removed again until it is gone, for at most about a second.
    for (int attempt = 0; attempt < 10; ++attempt) {
        (void)server.remove_file(temporary);
        if (!server.stat(temporary)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return result;
}

// Several files of an upload in flight at once, each lane with a connection of its own (the first
// lane on the job's). The job's thread makes the folders and hands the files out in the plan's
// order, at most one per lane waiting, so a folder is always made before its files go; it alone
// sends the events, with a Progress of everything moved every 150 ms that never goes down while files
// run (the last, exact, leaves out what a failed file had sent). A file's cancel and pause checks
// stay the backend's, between its chunks; a cancel seen by one file is seen by every other at its
// next chunk.
class ParallelUpload {
public:
    ParallelUpload(UploadJob& job, RemoteFileSystem& server, const TransferCancel& cancel, Reporter& report, UploadTargets& targets,
                   std::uint64_t total_files, std::uint64_t total_bytes)
        : job_(job), server_(server), cancel_(cancel), report_(report), targets_(targets), total_files_(total_files),
          total_bytes_(total_bytes) {}

    enum class End { Finished, Canceled, NotStarted };

    // NotStarted, with nothing done, when not even the first lane could be started.
    End run(const std::vector<TransferItem>& items, std::size_t lanes, HelperTeam& helpers) {
        items_ = &items;
        decided_.resize(items.size());
        {
            std::lock_guard lock(cancel_->mutex);
            cancel_->keep_cancel = true;
        }
        for (std::size_t number = 0; number < lanes; ++number) {
            {
                std::lock_guard lock(mutex_);
                ++lanes_;
            }
            if (!helpers.start([this, number] { lane(number); })) {
                std::lock_guard lock(mutex_);
                --lanes_;
                if (number == 0) return End::NotStarted;
                break;
            }
        }
        const bool canceled = dispatch();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            ready_.clear();
        }
        changed_.notify_all();
        helpers.join();
        std::lock_guard lock(mutex_);
        take_in_results();  // files that ended while the others stopped
        if (sent_bytes_ != base_bytes_) {
            // A sample may have counted part of a file that then failed: the last count is exact.
            sent_bytes_ = base_bytes_;
            job_.events.send(OpEvent::Progress{(*items_)[latest_].local_path.str(), done_files_, total_files_, sent_bytes_, total_bytes_});
        }
        return canceled || saw_cancel_ ? End::Canceled : End::Finished;
    }

    std::uint64_t done_files() const { return done_files_; }

private:
    struct Ended {
        std::size_t index;
        TransferResult result;
    };

    // True when the job was canceled.
    bool dispatch() {
        const std::vector<TransferItem>& items = *items_;
        std::size_t next = 0;
        std::unique_lock lock(mutex_);
        auto tick_at = Clock::now() + tick_interval;
        for (;;) {
            take_in_results();
            if (saw_cancel_) return true;
            if (next == items.size() && outstanding_ == 0) return false;
            if (next < items.size() && ready_.size() < lanes_) {
                const TransferItem& item = items[next];
                lock.unlock();
                bool stop = is_transfer_canceled(cancel_);
                ConflictQuestion::Answer answer = ConflictQuestion::Answer::Go;
                if (!stop && item.is_dir) targets_.make_folder(item.remote_path);
                if (!stop && !item.is_dir) {
                    answer = targets_.decide(item, decided_[next]);
                    stop = answer == ConflictQuestion::Answer::Cancel;
                }
                lock.lock();
                if (stop) return true;
                if (!item.is_dir && answer == ConflictQuestion::Answer::Skip) {
                    ++done_files_;
                    base_bytes_ += item.size;
                    send_progress(item.local_path.str(), base_bytes_);
                } else if (!item.is_dir) {
                    ready_.push_back(next);
                    ++outstanding_;
                }
                if (++next == items.size()) no_more_ = true;
                lock.unlock();
                changed_.notify_all();
                lock.lock();
                continue;
            }
            const bool woken = changed_.wait_until(lock, tick_at, [&] {
                return !ended_.empty() || (next < items.size() && ready_.size() < lanes_);
            });
            if (!woken) {
                tick();
                tick_at = Clock::now() + tick_interval;
            }
        }
    }

    // The results that came, in the order the files ended; the lock is held.
    void take_in_results() {
        while (!ended_.empty()) {
            const Ended ended = std::move(ended_.front());
            ended_.pop_front();
            running_.erase(ended.index);
            --outstanding_;
            const TransferItem& item = (*items_)[ended.index];
            switch (ended.result.outcome) {
                case TransferOutcome::Completed:
                    ++done_files_;
                    base_bytes_ += item.size;
                    send_progress(item.local_path.str(), base_bytes_);
                    break;
                case TransferOutcome::Canceled: saw_cancel_ = true; break;
                case TransferOutcome::Failed: report_.error(item.local_path.str(), ended.result.error); break;
            }
        }
    }

    // The files running and their bytes so far, sampled; the lock is held.
    void tick() {
        if (running_.empty()) return;
        std::uint64_t moved = base_bytes_;
        for (const auto& [index, progress] : running_) moved += progress->load(std::memory_order_relaxed);
        send_progress((*items_)[latest_].local_path.str(), moved);
    }

    void send_progress(PathString current, std::uint64_t bytes) {
        // A failed file's bytes leave the sum: the count shown stays where it was.
        sent_bytes_ = std::max(sent_bytes_, std::min(bytes, total_bytes_));
        job_.events.send(OpEvent::Progress{std::move(current), done_files_, total_files_, sent_bytes_, total_bytes_});
    }

    void lane(std::size_t number) {
        std::unique_ptr<RemoteFileSystem> own;
        RemoteFileSystem* connection = &server_;
        if (number > 0) {
            Result<std::unique_ptr<RemoteFileSystem>> opened = open_connection(job_.connect, job_.params);
            if (!opened) {
                // One lane fewer; the others take its share.
                {
                    std::lock_guard lock(mutex_);
                    --lanes_;
                }
                changed_.notify_all();
                return;
            }
            own = std::move(*opened);
            connection = own.get();
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || no_more_ || !ready_.empty(); });
            if (stop_ || ready_.empty()) break;
            const std::size_t index = ready_.front();
            ready_.pop_front();
            TransferProgress progress = new_transfer_progress();
            running_[index] = progress;
            latest_ = index;
            lock.unlock();
            changed_.notify_all();  // room for the next file
            const TransferItem& item = (*items_)[index];
            std::string temporary;
            TransferResult result = upload_through_temporary(*connection, item.local_path, decided_[index], progress, cancel_, temporary);
            lock.lock();
            if (result.outcome == TransferOutcome::Canceled) {
                // No file starts after a cancel.
                stop_ = true;
                ready_.clear();
            }
            ended_.push_back({index, std::move(result)});
            changed_.notify_all();
        }
        lock.unlock();
        own.reset();  // closed on this thread, beside the others
    }

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds tick_interval{150};

    UploadJob& job_;
    RemoteFileSystem& server_;
    const TransferCancel& cancel_;
    Reporter& report_;
    UploadTargets& targets_;
    const std::uint64_t total_files_;
    const std::uint64_t total_bytes_;
    const std::vector<TransferItem>* items_ = nullptr;
    std::vector<UploadTarget> decided_;  // by the job's thread, before the file is handed out

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t lanes_ = 0;               // lanes started and connected (or connecting)
    std::deque<std::size_t> ready_;       // files handed out, not taken by a lane yet
    std::map<std::size_t, TransferProgress> running_;
    std::size_t latest_ = 0;              // the file a lane took last
    std::deque<Ended> ended_;
    std::size_t outstanding_ = 0;         // files handed out whose result is not taken in
    bool no_more_ = false;
    bool stop_ = false;
    bool saw_cancel_ = false;
    std::uint64_t done_files_ = 0;
    std::uint64_t base_bytes_ = 0;
    std::uint64_t sent_bytes_ = 0;
};

}  // namespace

void upload_worker(UploadJob job, HelperTeam& helpers) {
    const TransferCancel cancel = make_transfer_cancel(std::move(job.commands));
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(job.connect, job.params);
    if (!connection) {
        job.events.send(OpEvent::Error{job.remote_folder, remote_connect_failure_text(connection.error())});
        job.events.send(OpEvent::Finished{0, 1});
        return;
    }
    RemoteFileSystem& server = **connection;

    TransferPlan plan;
    for (const LocalPath& source : job.sources) {
        const std::string_view name = last_name(source.str());
        if (!is_plain_local_name(name)) continue;  // "/" itself
        const std::string remote_name = utf8_lossy(name);
        if (!is_safe_remote_name(remote_name)) {
            plan.problems.push_back({source.str(), fill(tr(remote_texts::unsafe_path), {remote_name})});
            continue;
        }
        collect_local_upload_items(source, join_remote_child(job.remote_folder.empty() ? "/" : job.remote_folder, remote_name), plan);
    }
    const std::uint64_t total_files = file_count(plan.items);
    const std::uint64_t total_bytes = byte_count(plan.items);
    job.events.send(OpEvent::Totals{total_files, total_bytes});
    Reporter report{job.events};
    report.problems(plan.problems);

    UploadTargets targets(job, server, cancel);
    if (const std::size_t lanes = std::min<std::size_t>(server.upload_files_at_once(), total_files); lanes > 1) {
        ParallelUpload upload(job, server, cancel, report, targets, total_files, total_bytes);
        switch (upload.run(plan.items, lanes, helpers)) {
            case ParallelUpload::End::Canceled: job.events.send(OpEvent::Canceled{}); return;
            case ParallelUpload::End::Finished: job.events.send(OpEvent::Finished{upload.done_files(), report.errors}); return;
            case ParallelUpload::End::NotStarted: break;  // one file at a time, on this thread
        }
    }

    JobTicker ticker(job.events, helpers, total_files, total_bytes);
    ticker.watch(cancel, server);
    std::uint64_t done_files = 0;
    std::uint64_t base_bytes = 0;
    for (const TransferItem& item : plan.items) {
        if (is_transfer_canceled(cancel)) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        if (item.is_dir) {
            targets.make_folder(item.remote_path);
            continue;
        }
        UploadTarget target;
        const ConflictQuestion::Answer answer = targets.decide(item, target);
        if (answer == ConflictQuestion::Answer::Cancel) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        TransferResult result = TransferResult::completed();
        if (answer == ConflictQuestion::Answer::Go) {
            TransferProgress progress = new_transfer_progress();
            ticker.begin(item.local_path.str(), done_files, base_bytes, progress);
            std::string temporary;
            result = upload_through_temporary(server, item.local_path, target, progress, cancel, temporary);
            ticker.end();
            if (ticker.interrupted()) {
                // The job's connection is closed: the temporary goes over a new one.
                if (Result<std::unique_ptr<RemoteFileSystem>> fresh = open_connection(job.connect, job.params)) (void)(*fresh)->remove_file(temporary);
                result = TransferResult::canceled();
            }
        }
        switch (result.outcome) {
            case TransferOutcome::Completed:
                ++done_files;
                base_bytes += item.size;
                job.events.send(OpEvent::Progress{item.local_path.str(), done_files, total_files, base_bytes, total_bytes});
                break;
            case TransferOutcome::Canceled: job.events.send(OpEvent::Canceled{}); return;
            case TransferOutcome::Failed: report.error(item.local_path.str(), result.error); break;
        }
    }
    job.events.send(OpEvent::Finished{done_files, report.errors});
}

//-----------------------------------------------------------------------------
// [SECTION] Download
//-----------------------------------------------------------------------------

namespace {

// A sidecar larger than this is no sidecar.
constexpr off_t sidecar_limit = 64 * 1024;

class Downloader {
public:
    Downloader(DownloadJob& job, RemoteFileSystem& server, const TransferCancel& cancel, Reporter& report)
        : server_(server), cancel_(cancel), report_(report), question_(job.events, cancel) {}

    enum class End { Done, Skipped, Failed, Canceled };

    // The remote paths of the plan: a sidecar that is downloaded as an item of its own is not
    // written again by the check.
    void plan_holds(const std::vector<TransferItem>& items) {
        for (const TransferItem& item : items) planned_.insert(item.remote_path);
    }

    // The file into a temporary beside its target, placed once complete; an existing target is
    // asked about first and replaced only on the answer.
    End file(const TransferItem& item, JobTicker& ticker, std::uint64_t done_files, std::uint64_t base_bytes, LocalPath& placed) {
        LocalPath target = item.local_path;
        bool replace = false;
        if (Answer answer = resolve(target, replace); answer != Answer::Go) return answer == Answer::Skip ? End::Skipped : End::Canceled;
        // Consecutive files mostly share their folder, made by its own item just before.
        if (std::optional<LocalPath> parent = target.parent(); parent && parent != last_parent_) {
            (void)make_local_dirs(*parent);
            last_parent_ = std::move(parent);
        }
        Result<LocalPath> temporary = temporary_beside(target);
        if (!temporary) {
            report_.error(target.str(), temporary.error());
            return End::Failed;
        }
        TransferProgress progress = new_transfer_progress();
        ticker.begin(target.str(), done_files, base_bytes, progress);
        TransferResult result = server_.download(item.remote_path, *temporary, progress, cancel_);
        ticker.end();
        if (ticker.interrupted()) result = TransferResult::canceled();
        if (result.outcome != TransferOutcome::Completed) {
            ::unlink(temporary->c_str());
            if (result.outcome == TransferOutcome::Canceled) return End::Canceled;
            report_.error(target.str(), result.error);
            return End::Failed;
        }
        // Another program may have taken the name meanwhile: asked again, the data kept.
        for (;;) {
            const int placed_ok = replace ? ::rename(temporary->c_str(), target.c_str()) : rename_no_replace(temporary->c_str(), target.c_str());
            if (placed_ok == 0) break;
            const int error = errno;
            if (error == EEXIST && !replace) {
                if (Answer answer = resolve(target, replace); answer != Answer::Go) {
                    ::unlink(temporary->c_str());
                    return answer == Answer::Skip ? End::Skipped : End::Canceled;
                }
                continue;
            }
            ::unlink(temporary->c_str());
            report_.error(target.str(), os_error_text(error));
            return End::Failed;
        }
        placed = target;
        return End::Done;
    }

    // The downloaded file against the server's "<file>.sha256", read into memory; false when the
    // job was canceled meanwhile.
    bool check(const TransferItem& item, const LocalPath& placed) {
        const std::string remote_sidecar = item.remote_path + ".sha256";
        const LocalPath local_sidecar = *LocalPath::from_text(quennelops::sha256_sidecar_path(placed.str()));
        std::optional<std::string> published;
        if (Result<LocalPath> temporary = temporary_beside(local_sidecar)) {
            const TransferResult fetched = server_.download(remote_sidecar, *temporary, new_transfer_progress(), cancel_);
            if (fetched.outcome == TransferOutcome::Completed) published = read_small_file(*temporary);
            ::unlink(temporary->c_str());
            if (fetched.outcome == TransferOutcome::Canceled) return false;
        }
        const std::optional<quennelops::Digest> expected = published ? quennelops::parse_sha256_sidecar(*published) : std::nullopt;

        Result<quennelops::Digest> digest = quennelops::sha256_file(placed.str());
        if (!digest) {
            report_.error(placed.str(), fill(tr(remote_texts::could_not_verify), {digest.error()}));
            return true;
        }
        if (expected && *expected != *digest) report_.error(placed.str(), std::string(tr(remote_texts::sidecar_mismatch)));
        // The sidecar beside the file: the server's when it has one, else one from the digest;
        // never over a local file, nor when the job downloads the server's sidecar itself.
        if (planned_.count(remote_sidecar) > 0) return true;
        const std::string content = expected ? *published : quennelops::sha256_hex(*digest) + "  " + std::string(last_name(placed.str())) + "\n";
        if (const int error = write_new_file(local_sidecar, content); error != 0 && error != EEXIST) {
            report_.error(placed.str(), fill(tr(remote_texts::could_not_write_sidecar), {os_error_text(error)}));
        }
        return true;
    }

private:
    using Answer = ConflictQuestion::Answer;

    Answer resolve(LocalPath& target, bool& replace) {
        std::string text = target.str();
        const Answer answer = question_.resolve(text, replace, [](const std::string& path) {
            const std::optional<LocalPath> local = LocalPath::from_text(path);
            return !local || exists_without_following(*local);
        });
        if (std::optional<LocalPath> renamed = LocalPath::from_text(text)) target = std::move(*renamed);
        return answer;
    }

    static std::optional<std::string> read_small_file(const LocalPath& path) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > sidecar_limit) return std::nullopt;
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return text;
    }

    static int write_new_file(const LocalPath& path, std::string_view content) {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) return errno;
        if (const int error = write_all(fd.get(), content); error != 0) {
            fd.reset();
            ::unlink(path.c_str());
            return error;
        }
        return fd.close() == 0 ? 0 : errno;
    }

    RemoteFileSystem& server_;
    const TransferCancel& cancel_;
    Reporter& report_;
    std::set<std::string> planned_;
    std::optional<LocalPath> last_parent_;
    ConflictQuestion question_;
};

}  // namespace

void download_worker(DownloadJob job, HelperTeam& helpers) {
    const TransferCancel cancel = make_transfer_cancel(std::move(job.commands));
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(job.connect, job.params);
    if (!connection) {
        job.events.send(OpEvent::Error{job.destination.str(), remote_connect_failure_text(connection.error())});
        job.events.send(OpEvent::Finished{0, 1});
        return;
    }
    RemoteFileSystem& server = **connection;

    TransferPlan plan;
    for (const DownloadSource& source : job.sources) {
        if (!is_plain_local_name(source.name) || !is_safe_remote_name(source.name)) {
            plan.problems.push_back({source.remote_path, fill(tr(remote_texts::unsafe_path), {source.name})});
            continue;
        }
        collect_remote_download_items(server, source.remote_path, job.destination.join(source.name), source.is_dir, source.size, plan);
    }
    const std::uint64_t total_files = file_count(plan.items);
    const std::uint64_t total_bytes = byte_count(plan.items);
    job.events.send(OpEvent::Totals{total_files, total_bytes});
    Reporter report{job.events};
    report.problems(plan.problems);

    Downloader downloader(job, server, cancel, report);
    if (job.verify) downloader.plan_holds(plan.items);
    JobTicker ticker(job.events, helpers, total_files, total_bytes);
    ticker.watch(cancel, server);
    std::uint64_t done_files = 0;
    std::uint64_t base_bytes = 0;
    for (const TransferItem& item : plan.items) {
        if (is_transfer_canceled(cancel)) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        if (item.is_dir) {
            if (const int error = make_local_dirs(item.local_path); error != 0) report.error(item.local_path.str(), os_error_text(error));
            continue;
        }
        LocalPath placed = item.local_path;
        switch (downloader.file(item, ticker, done_files, base_bytes, placed)) {
            case Downloader::End::Canceled: job.events.send(OpEvent::Canceled{}); return;
            case Downloader::End::Failed: continue;
            case Downloader::End::Skipped: break;
            case Downloader::End::Done:
                // A sidecar itself gets no sidecar.
                if (job.verify && !placed.str().ends_with(".sha256") && !downloader.check(item, placed)) {
                    job.events.send(OpEvent::Canceled{});
                    return;
                }
                break;
        }
        ++done_files;
        base_bytes += item.size;
        job.events.send(OpEvent::Progress{placed.str(), done_files, total_files, base_bytes, total_bytes});
    }
    job.events.send(OpEvent::Finished{done_files, report.errors});
}

//-----------------------------------------------------------------------------
// [SECTION] Remote deletion
//-----------------------------------------------------------------------------

void remote_delete_worker(RemoteDeleteJob job) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(job.connect, job.params);
    if (!connection) {
        job.events.send(OpEvent::Error{PathString(), remote_connect_failure_text(connection.error())});
        job.events.send(OpEvent::Finished{0, 1});
        return;
    }
    const std::uint64_t count = job.items.size();
    job.events.send(OpEvent::Totals{count, 0});
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    bool canceled = false;
    const auto stop = [&] { return canceled || (canceled = quennelops::check_operation_control(job.commands)); };
    for (const RemoteDeleteItem& item : job.items) {
        if (stop()) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        const bool removed = remove_remote_tree(
            **connection, item.remote_path, item.is_dir,
            [&](const std::string& path, std::string message) {
                job.events.send(OpEvent::Error{path, std::move(message)});
                ++errors;
            },
            stop);
        if (canceled) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        if (removed) {
            ++done;
            job.events.send(OpEvent::Progress{item.remote_path, done, count, 0, 0});
        }
    }
    job.events.send(OpEvent::Finished{done, errors});
}

}  // namespace quennel
