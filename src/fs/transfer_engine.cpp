// The transfer engine (transfer_engine.h).
//
// Index of this file:
// [SECTION] Paths and names
// [SECTION] Planning
// [SECTION] Reports, questions and targets
// [SECTION] One file
// [SECTION] The progress ticker
// [SECTION] Several files at once
// [SECTION] Verification
// [SECTION] The run
#include "fs/transfer_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/fs_texts.h"
#include "fs/whole_writes.h"
#include "quennelops/checksum.h"
#include "quennelops/conflict_question.h"
#include "quennelops/operation_task.h"
#include "remote/remote_file_system.h"
#include "remote/remote_texts.h"

namespace quennel {

using quennelops::OpAnswer;
using quennelops::OpEvent;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Paths and names
//-----------------------------------------------------------------------------

std::string parent_text(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    return slash == PathString::npos ? PathString() : path.substr(0, slash);
}

//-----------------------------------------------------------------------------
// [SECTION] Planning
//-----------------------------------------------------------------------------

using Step = PlannedItem;

// A folder's listing in the order it came, refused names in their places.
class ChildList final : public ListingSink {
public:
    struct Child {
        std::string name;
        ItemType type = ItemType::File;
        std::uint64_t size = 0;
        bool link_to_folder = false;
        bool refused = false;
    };
    std::vector<Child> children;

    void item(const ListedItem& item) override {
        children.push_back({std::string(item.name), item.type, item.size, item.link_to_folder, false});
    }
    void refused(std::string_view name) override { children.push_back({std::string(name), ItemType::File, 0, false, true}); }
};

// The chosen items and everything below their folders, in pre-order (a folder before its
// contents); a local folder's names in byte order, others in the order the source gives them. The
// names and paths of each side are those its folders' kinds take. Listings run in the run's task
// (their helpers are its).
class Planner {
public:
    Planner(FileSystem& source, const LocationPath& destination_folder, bool links_as_files, bool name_targets, const TaskContext& task)
        : task_(task), source_(source), destination_folder_(destination_folder), links_as_files_(links_as_files), name_targets_(name_targets) {}

    std::vector<Step> steps;
    std::vector<PlannedProblem> problems;

    void chosen(const TransferSource& source) {
        const LocationPath target = child_path(destination_folder_, source.name);
        if (!location_takes_name(destination_folder_, source.name)) {
            problems.push_back({path_text(source.path), fill(tr(remote_texts::unsafe_path), {utf8_lossy(source.name)})});
            return;
        }
        std::optional<ItemInfo> info = source.info;
        if (!info) {
            Result<ItemInfo> looked = source_.stat(source.path);
            if (!looked) {
                problems.push_back({shown(source.path, target), looked.error()});
                return;
            }
            info = *looked;
        }
        const bool is_dir = info->type == ItemType::Folder;
        steps.push_back({source.path, target, is_dir ? 0 : info->size, is_dir});
        if (is_dir) below(source.path, target);
    }

private:
    PathString shown(const LocationPath& source, const LocationPath& target) const {
        return name_targets_ ? path_text(target) : path_text(source);
    }
    LocationPath child_path(const LocationPath& folder, std::string_view name) const {
        return location_child(folder, location_name(folder, name));
    }

    void below(const LocationPath& folder, const LocationPath& target) {
        ChildList list;
        const Status listed = source_.list_dir(folder, ListOptions{.task = task_}, list);
        if (location_lists_in_any_order(folder)) {
            std::sort(list.children.begin(), list.children.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        }
        const std::string folder_text = utf8_lossy(path_text(folder));
        for (const ChildList::Child& child : list.children) {
            if (child.refused || !location_takes_name(target, child.name)) {
                const PathString at = child.refused ? shown(folder, target) : shown(child_path(folder, child.name), target);
                problems.push_back({at, fill(tr(remote_texts::unsafe_name_in_listing), {folder_text, utf8_lossy(child.name)})});
                continue;
            }
            const LocationPath source = child_path(folder, child.name);
            const LocationPath inside = child_path(target, child.name);
            switch (child.type) {
                case ItemType::Folder:
                    steps.push_back({source, inside, 0, true});
                    below(source, inside);
                    break;
                case ItemType::Link:
                    if (links_as_files_ && !child.link_to_folder) {
                        steps.push_back({source, inside, child.size, false});
                    } else {
                        problems.push_back({shown(source, inside), std::string(tr(remote_texts::link_not_followed))});
                    }
                    break;
                case ItemType::File:
                case ItemType::Other: steps.push_back({source, inside, child.size, false}); break;
            }
        }
        if (!listed) problems.push_back({shown(folder, target), fill(tr(remote_texts::could_not_list), {listed.error()})});
    }

    const TaskContext& task_;
    FileSystem& source_;
    const LocationPath& destination_folder_;
    const bool links_as_files_;
    const bool name_targets_;
};

std::uint64_t file_count(const std::vector<Step>& steps) {
    return static_cast<std::uint64_t>(std::count_if(steps.begin(), steps.end(), [](const Step& step) { return !step.is_dir; }));
}

std::uint64_t byte_count(const std::vector<Step>& steps) {
    std::uint64_t total = 0;
    for (const Step& step : steps) total += step.is_dir ? 0 : step.size;
    return total;
}

//-----------------------------------------------------------------------------
// [SECTION] Reports, questions and targets
//-----------------------------------------------------------------------------

// From the run's thread and the lanes alike.
struct Reporter {
    const Sender<OpEvent>& events;
    std::atomic<std::uint64_t> errors = 0;

    void error(PathString path, std::string message) {
        events.send(OpEvent::Error{std::move(path), std::move(message)});
        ++errors;
    }
};

using Answer = quennelops::ConflictQuestion::Answer;

// Where a file goes, once a target that exists has been asked about.
struct Target {
    LocationPath path;
    bool replace = false;
};

// The local copy's conflict question, its answer read from the job's answers (quennelops::OperationAnswers):
// one question at a time, from the run's thread or a lane, each looking at the destination through
// the asker's own file system.
class Question {
public:
    Question(const Sender<OpEvent>& events, quennelops::OperationAnswers& answers, OperationControl& control)
        : events_(events), answers_(answers), control_(control) {}

    Answer resolve(Target& target, FileSystem& destination) {
        std::lock_guard lock(mutex_);
        std::string text = path_text(target.path);
        const Answer answer = question_.resolve(
            text, target.replace,
            [&](const std::string& path) {
                const std::optional<LocationPath> there = location_like(target.path, path);
                return !there || destination.stat(*there).ok();
            },
            events_, answers_);
        if (std::optional<LocationPath> renamed = location_like(target.path, text)) target.path = std::move(*renamed);
        if (answer == Answer::Cancel) control_.cancel();  // Cancel all: every lane stops too
        return answer;
    }

private:
    const Sender<OpEvent>& events_;
    quennelops::OperationAnswers& answers_;
    OperationControl& control_;
    std::mutex mutex_;
    quennelops::ConflictQuestion question_;
};

// The folders a run makes and the question about each file's target: a file in a folder the run
// made itself is known to be free; any other target is looked at with one stat. Folders are made
// and first questions asked by the run's thread alone.
class Targets {
public:
    Targets(const TransferJob& job, Reporter& report, quennelops::OperationAnswers& answers, OperationControl& control)
        : destination_(*job.destination), report_(report), question_(job.events, answers, control), replace_existing_(job.replace_existing) {}

    // An existing folder is reused.
    void make_folder(const Step& step, const PathString& shown) {
        const Status made = destination_.make_dir(step.target);
        if (made) {
            made_.insert(path_text(step.target));
            return;
        }
        if (Result<ItemInfo> there = destination_.stat(step.target); there && there->type == ItemType::Folder) return;
        if (!step.implied) report_.error(shown, made.error());
    }

    Answer decide(const Step& step, Target& target) {
        target = {step.target, false};
        if (made_.count(parent_text(path_text(step.target))) > 0) return Answer::Go;
        if (replace_existing_) {
            target.replace = true;
            return Answer::Go;
        }
        return question_.resolve(target, destination_);
    }

    // Asked again, from the file's own side, when the target's name was taken while it was sent.
    Answer taken_meanwhile(Target& target, FileSystem& destination) { return question_.resolve(target, destination); }

private:
    FileSystem& destination_;
    Reporter& report_;
    Question question_;
    const bool replace_existing_;
    std::set<PathString> made_;
};

//-----------------------------------------------------------------------------
// [SECTION] One file
//-----------------------------------------------------------------------------

constexpr std::size_t block_size = 1 << 20;

}  // namespace

TransferResult copy_blocks(FileSystem& from, const LocationPath& source, std::optional<std::uint64_t> size, OutputStream& out,
                           ProgressCounter& progress, OperationControl& control, CopySide* failed) {
    const auto failure = [failed](CopySide side, std::string text) {
        if (failed != nullptr) *failed = side;
        return TransferResult::failed(std::move(text));
    };
    Result<std::unique_ptr<InputStream>> in = from.open_read(source);
    if (!in) return failure(CopySide::Source, in.error());
    const std::size_t length = size ? static_cast<std::size_t>(std::clamp<std::uint64_t>(*size + 1, 4096, block_size)) : block_size;
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(length);
    for (;;) {
        if (control.stop_here()) return TransferResult::canceled();
        Result<std::size_t> n = (*in)->read(std::span<char>(buffer.get(), length));
        if (!n) return failure(CopySide::Source, n.error());
        if (*n == 0) return TransferResult::completed();
        if (Status written = out.write(std::string_view(buffer.get(), *n)); !written) return failure(CopySide::Destination, written.error());
        progress.add(*n);
    }
}

namespace {

// The file's data under a temporary of the target (`out`, not committed yet), by the fastest way
// the two sides have.
TransferResult send_file(FileSystem& from, FileSystem& to, const Step& step, const Target& target, ProgressCounter& progress,
                         const TaskContext& task, std::unique_ptr<OutputStream>& out) {
    const WriteOptions options{.replace = target.replace, .modified = step.modified, .permissions = step.permissions};
    Result<std::unique_ptr<OutputStream>> opened = to.open_write(target.path, options);
    if (!opened) return TransferResult::failed(opened.error());
    out = std::move(*opened);
    std::optional<TransferResult> sent = to.copy(step.source, *out, progress, task);
    if (!sent && &from != &to) sent = from.copy(step.source, *out, progress, task);
    return sent ? *sent : copy_blocks(from, step.source, step.size, *out, progress, task.control());
}

// When the run was canceled, set by the cancel itself (its token's callback): what must still happen
// after a cancel is given until a fixed time after it.
class CancelClock {
public:
    using Clock = std::chrono::steady_clock;
    // The cancel came now (called by the cancel itself).
    void canceled_now() { at_ = Clock::now().time_since_epoch().count(); }
    // The time by which the job must have ended its file's cleanup: 1.5 s after the cancel, so that
    // a canceled operation ends within 2 s of its cancel.
    Clock::time_point cleanup_deadline() const {
        const Clock::rep at = at_.load();
        const Clock::time_point since = at == 0 ? Clock::now() : Clock::time_point(Clock::duration(at));
        return since + std::chrono::milliseconds(1500);
    }

private:
    std::atomic<Clock::rep> at_{0};
};

// What a file that was not committed leaves: removed on its own connection after a failure; after a
// cancel, or when that removal failed (the connection broke), over another connection beside the
// job (a stalled server never holds the job's end), recorded, and said when it is not gone in time.
void leave_uncommitted(const TransferJob& job, std::unique_ptr<OutputStream>& out, bool canceled, const CancelClock& clock) {
    if (!out) return;
    const std::optional<LocationPath> temporary = out->temporary_path();
    const bool discarded = !canceled && out->discard().ok();
    out.reset();
    if (discarded || !temporary || !job.remove_after_cancel) return;
    if (job.remove_after_cancel(*temporary, clock.cleanup_deadline())) return;
    const PathString shown = path_text(*temporary);
    const TextPair& text = canceled ? fs_texts::partial_file_left : fs_texts::partial_file_left_after_failure;
    job.events.send(OpEvent::Error{shown, fill(tr(text), {utf8_lossy(path_file_name(shown))})});
}

// What watches a running file's bytes for the run's Progress: the ticker of the run's thread, or
// the lanes' table that the run's thread samples. `progress` is read until end().
class FileWatch {
public:
    virtual ~FileWatch() = default;
    virtual void begin(PathString shown, const ProgressCounter& progress) = 0;
    virtual void end() = 0;
};

class Verifier;

// What each file's step takes of its run, the same on the run's thread and in every lane.
struct FileRun {
    const TransferJob& job;
    const TaskContext& task;
    const CancelClock& clock;
    Reporter& report;
    Targets& targets;
    Verifier* verifier;  // none without verification
};

enum class FileEnd { Done, Skipped, Failed, Canceled };

FileEnd file_step(const FileRun& run, FileSystem& destination, const Step& step, Target target, FileWatch& watch, LocationPath& placed);

//-----------------------------------------------------------------------------
// [SECTION] The progress ticker
//-----------------------------------------------------------------------------

// One helper per run sends the running file's Progress every 150 ms. end() returns only once no
// tick of that file can follow, so the run's own Progress for the file comes last.
class Ticker final : public FileWatch {
public:
    Ticker(const TransferJob& job, HelperTeam& helpers, std::uint64_t total_files, std::uint64_t total_bytes)
        : job_(job), helpers_(helpers), total_files_(total_files), total_bytes_(total_bytes) {}
    ~Ticker() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        helpers_.join();
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // What the files before the next one came to.
    void counted(std::uint64_t done_files, std::uint64_t base_bytes) {
        std::lock_guard lock(mutex_);
        done_files_ = done_files;
        base_bytes_ = base_bytes;
    }

    void begin(PathString current, const ProgressCounter& progress) override {
        {
            std::lock_guard lock(mutex_);
            current_ = std::move(current);
            progress_ = &progress;
            active_ = true;
            since_ = std::chrono::steady_clock::now();
        }
        // Without a helper there are no samples; the file's own Progress still comes.
        if (!started_) {
            started_ = true;
            (void)helpers_.start([this] { run(); });
        }
    }

    void end() override {
        std::lock_guard lock(mutex_);
        active_ = false;
        progress_ = nullptr;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, interval_, [&] { return stop_; });
            if (stop_) break;
            if (!active_) continue;
            if (std::chrono::steady_clock::now() - since_ < interval_) continue;
            const std::uint64_t moved = progress_ ? progress_->value() : 0;
            job_.events.send(OpEvent::Progress{current_, done_files_, total_files_, base_bytes_ + moved, total_bytes_});
        }
    }

    static constexpr std::chrono::milliseconds interval_{150};
    const TransferJob& job_;
    HelperTeam& helpers_;
    const std::uint64_t total_files_;
    const std::uint64_t total_bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    PathString current_;
    std::uint64_t done_files_ = 0;
    std::uint64_t base_bytes_ = 0;
    const ProgressCounter* progress_ = nullptr;
    std::chrono::steady_clock::time_point since_{};
    bool active_ = false;
    bool stop_ = false;
    bool started_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Several files at once
//-----------------------------------------------------------------------------

// Several files in flight at once, each lane with a destination of its own (the first lane on the
// run's). The run's thread makes the folders, asks the first questions and hands the files out in
// the plan's order, at most one per lane waiting, so a folder is always made before its files go;
// each lane runs the one per-file step (file_step). The run's thread sends the Progress, of
// everything moved every 150 ms, never going down while files run (the last, exact, leaves out
// what a failed file had sent). A file's cancel and pause checks stay its transfer's, between its
// blocks; a cancel seen by one file is seen by every other at its next block.
class ParallelFiles {
public:
    ParallelFiles(const FileRun& run, std::uint64_t total_files, std::uint64_t total_bytes)
        : run_(run), job_(run.job), task_(run.task), total_files_(total_files), total_bytes_(total_bytes) {}

    enum class End { Finished, Canceled, NotStarted };

    // NotStarted, with nothing done, when not even the first lane could be started.
    End run(const std::vector<Step>& steps, std::size_t lanes, HelperTeam& helpers) {
        steps_ = &steps;
        decided_.resize(steps.size(), Target{job_.destination_folder, false});
        placed_.resize(steps.size(), job_.destination_folder);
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
            // A sample may have counted part of a file that then failed or was canceled: the last
            // count is exact.
            sent_bytes_ = base_bytes_;
            job_.events.send(OpEvent::Progress{shown(latest_), done_files_, total_files_, sent_bytes_, total_bytes_});
        }
        return canceled || saw_cancel_ ? End::Canceled : End::Finished;
    }

    std::uint64_t done_files() const { return done_files_; }

private:
    struct Ended {
        std::size_t index;
        FileEnd end;
    };

    // A lane's running file in the table the run's thread samples.
    class LaneWatch final : public FileWatch {
    public:
        LaneWatch(ParallelFiles& files, std::size_t index) : files_(files), index_(index) {}
        void begin(PathString, const ProgressCounter& progress) override {
            std::lock_guard lock(files_.mutex_);
            files_.running_[index_] = &progress;
            files_.latest_ = index_;
        }
        void end() override {
            std::lock_guard lock(files_.mutex_);
            files_.running_.erase(index_);
        }

    private:
        ParallelFiles& files_;
        const std::size_t index_;
    };

    PathString shown(std::size_t index) const { return job_.name_targets ? path_text(placed_[index]) : path_text((*steps_)[index].source); }

    // True when the run was canceled.
    bool dispatch() {
        const std::vector<Step>& steps = *steps_;
        std::size_t next = 0;
        std::unique_lock lock(mutex_);
        auto tick_at = Clock::now() + tick_interval;
        for (;;) {
            take_in_results();
            if (saw_cancel_) return true;
            if (halted_) return false;
            if (next == steps.size() && outstanding_ == 0) return false;
            if (next < steps.size() && ready_.size() < lanes_) {
                const Step& step = steps[next];
                lock.unlock();
                bool stop = task_.control().stop_here();
                Answer answer = Answer::Go;
                if (!stop && step.is_dir) run_.targets.make_folder(step, path_text(job_.name_targets ? step.target : step.source));
                if (!stop && !step.is_dir) {
                    answer = run_.targets.decide(step, decided_[next]);
                    placed_[next] = decided_[next].path;
                    stop = answer == Answer::Cancel;
                }
                lock.lock();
                if (stop) return true;
                if (!step.is_dir && answer == Answer::Skip) {
                    ++done_files_;
                    base_bytes_ += step.size;
                    send_progress(shown(next), base_bytes_);
                } else if (!step.is_dir) {
                    ready_.push_back(next);
                    ++outstanding_;
                }
                if (++next == steps.size()) no_more_ = true;
                lock.unlock();
                changed_.notify_all();
                lock.lock();
                continue;
            }
            const bool woken =
                changed_.wait_until(lock, tick_at, [&] { return !ended_.empty() || (next < steps.size() && ready_.size() < lanes_); });
            if (!woken) {
                tick();
                tick_at = Clock::now() + tick_interval;
            }
        }
    }

    // The results that came, in the order the files ended; the lock is held. A failure was
    // reported by its step.
    void take_in_results() {
        while (!ended_.empty()) {
            const Ended ended = ended_.front();
            ended_.pop_front();
            --outstanding_;
            switch (ended.end) {
                case FileEnd::Done:
                case FileEnd::Skipped:
                    ++done_files_;
                    base_bytes_ += (*steps_)[ended.index].size;
                    send_progress(shown(ended.index), base_bytes_);
                    break;
                case FileEnd::Canceled: saw_cancel_ = true; break;
                case FileEnd::Failed: break;
            }
        }
    }

    // The files running and their bytes so far, sampled; the lock is held.
    void tick() {
        if (running_.empty()) return;
        std::uint64_t moved = base_bytes_;
        for (const auto& [index, progress] : running_) moved += progress->value();
        send_progress(shown(latest_), moved);
    }

    void send_progress(PathString current, std::uint64_t bytes) {
        // A failed file's bytes leave the sum: the count shown stays where it was.
        sent_bytes_ = std::max(sent_bytes_, std::min(bytes, total_bytes_));
        job_.events.send(OpEvent::Progress{std::move(current), done_files_, total_files_, sent_bytes_, total_bytes_});
    }

    void lane(std::size_t number) {
        std::optional<ReachedFileSystem> own;
        FileSystem* destination = job_.destination;
        if (number > 0) {
            // A cancel ends the connect too, and from then on closes the lane's connection at once:
            // what it waits on (a stalled server) ends.
            Result<ReachedFileSystem> opened = job_.open_destination(job_.services, task_);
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
            destination = own->file_system.get();
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || no_more_ || !ready_.empty(); });
            if (stop_ || ready_.empty()) break;
            const std::size_t index = ready_.front();
            ready_.pop_front();
            const Target target = decided_[index];
            LocationPath placed = target.path;
            lock.unlock();
            changed_.notify_all();  // room for the next file
            LaneWatch watch(*this, index);
            const FileEnd end = file_step(run_, *destination, (*steps_)[index], target, watch, placed);
            const bool halt = end == FileEnd::Failed && (job_.source->cannot_go_on() || destination->cannot_go_on());
            lock.lock();
            placed_[index] = std::move(placed);
            if (end == FileEnd::Canceled || halt) {
                // No file starts after a cancel, nor after a failure the run cannot go on from.
                stop_ = true;
                ready_.clear();
                halted_ = halted_ || halt;
            }
            ended_.push_back({index, end});
            changed_.notify_all();
        }
        lock.unlock();
        own.reset();  // closed on this thread, beside the others
    }

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds tick_interval{150};

    const FileRun& run_;
    const TransferJob& job_;
    const TaskContext& task_;
    const std::uint64_t total_files_;
    const std::uint64_t total_bytes_;
    const std::vector<Step>* steps_ = nullptr;
    std::vector<Target> decided_;       // by the run's thread, before the file is handed out
    std::vector<LocationPath> placed_;  // where each file went (its answers to a second question)

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t lanes_ = 0;          // lanes started and connected (or connecting)
    std::deque<std::size_t> ready_;  // files handed out, not taken by a lane yet
    std::map<std::size_t, const ProgressCounter*> running_;
    std::size_t latest_ = 0;  // the file a lane took last
    std::deque<Ended> ended_;
    std::size_t outstanding_ = 0;  // files handed out whose result is not taken in
    bool no_more_ = false;
    bool stop_ = false;
    bool saw_cancel_ = false;
    bool halted_ = false;
    std::uint64_t done_files_ = 0;
    std::uint64_t base_bytes_ = 0;
    std::uint64_t sent_bytes_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Verification
//-----------------------------------------------------------------------------

// A sidecar larger than this is no sidecar.
constexpr std::size_t sidecar_limit = 64 * 1024;

// The whole of a small file; none when it cannot be read or is larger than the limit.
std::optional<std::string> read_small(FileSystem& from, const LocationPath& path) {
    Result<std::unique_ptr<InputStream>> in = from.open_read(path);
    if (!in) return std::nullopt;
    std::string text(sidecar_limit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        Result<std::size_t> n = (*in)->read(std::span<char>(text.data() + got, text.size() - got));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        got += *n;
    }
    if (got > sidecar_limit) return std::nullopt;
    text.resize(got);
    return text;
}

Result<quennelops::Digest> digest_of(FileSystem& in, const LocationPath& path) {
    if (const LocalPath* local = local_path_of(path)) return quennelops::sha256_file(local->str());
    Result<std::unique_ptr<InputStream>> stream = in.open_read(path);
    if (!stream) return make_error(stream.error());
    quennelops::Sha256 sha;
    std::vector<char> buffer(block_size);
    for (;;) {
        Result<std::size_t> n = (*stream)->read(buffer);
        if (!n) return make_error(n.error());
        if (*n == 0) break;
        sha.update(buffer.data(), *n);
    }
    return sha.finish();
}

// A placed file against the source's "<file>.sha256"; the sidecar then beside it: the source's when
// it has one, else one from the digest; never over a file, nor when the run sends the source's
// sidecar itself. The placed file is read through the destination its file went to (a lane's
// own). False when the run was canceled meanwhile. From the run's thread and the lanes alike.
class Verifier {
public:
    Verifier(const TransferJob& job, OperationControl& control, Reporter& report, const std::vector<Step>& steps)
        : job_(job), control_(control), report_(report) {
        for (const Step& step : steps) planned_.insert(path_text(step.source));
    }

    // A file whose check reported an error is that error, not a done file.
    enum class Checked : std::uint8_t { Passed, Failed, Canceled };
    Checked check(const Step& step, const LocationPath& placed, FileSystem& destination) {
        const PathString placed_text = path_text(placed);
        if (placed_text.ends_with(".sha256")) return Checked::Passed;  // a sidecar itself gets none
        const PathString source_sidecar = path_text(step.source) + ".sha256";
        std::optional<std::string> published;
        if (std::optional<LocationPath> path = location_like(step.source, source_sidecar)) published = read_small(*job_.source, *path);
        if (control_.stop_here()) return Checked::Canceled;
        const std::optional<quennelops::Digest> expected = published ? quennelops::parse_sha256_sidecar(*published) : std::nullopt;

        Result<quennelops::Digest> digest = digest_of(destination, placed);
        if (!digest) {
            report_.error(placed_text, fill(tr(remote_texts::could_not_verify), {digest.error()}));
            return Checked::Failed;
        }
        const bool mismatch = expected && *expected != *digest;
        if (mismatch) report_.error(placed_text, std::string(tr(remote_texts::sidecar_mismatch)));
        const Checked seen = mismatch ? Checked::Failed : Checked::Passed;
        if (planned_.count(source_sidecar) > 0) return seen;
        const std::optional<LocationPath> sidecar = location_like(placed, quennelops::sha256_sidecar_path(placed_text));
        if (!sidecar || destination.stat(*sidecar).ok()) return seen;
        const std::string name = placed_text.substr(placed_text.rfind('/') + 1);
        const std::string content = expected ? *published : quennelops::sha256_sidecar_line(*digest, name);
        Status written = write_new(destination, *sidecar, content);
        if (!written && !destination.stat(*sidecar).ok()) {
            report_.error(placed_text, fill(tr(remote_texts::could_not_write_sidecar), {written.error()}));
            return Checked::Failed;
        }
        return seen;
    }

private:
    static Status write_new(FileSystem& destination, const LocationPath& path, std::string_view content) {
        Result<std::unique_ptr<OutputStream>> out = destination.open_write(path, WriteOptions{});
        if (!out) return make_error(out.error());
        return write_whole(**out, content);
    }

    const TransferJob& job_;
    OperationControl& control_;
    Reporter& report_;
    std::set<PathString> planned_;
};

//-----------------------------------------------------------------------------
// [SECTION] The run
//-----------------------------------------------------------------------------

// One file, the same step on the run's thread and in every lane, once its first question was
// answered: sent to `destination` (the run's, or a lane's own), committed (asked again when its name
// was taken meanwhile, the data kept), verified; what is not committed is left by
// leave_uncommitted, a failure reported. `placed` is where it went.
FileEnd file_step(const FileRun& run, FileSystem& destination, const Step& step, Target target, FileWatch& watch, LocationPath& placed) {
    const TransferJob& job = run.job;
    const auto shown = [&] { return job.name_targets ? path_text(target.path) : path_text(step.source); };

    ProgressCounter progress;
    watch.begin(shown(), progress);
    std::unique_ptr<OutputStream> out;
    TransferResult result = send_file(*job.source, destination, step, target, progress, run.task, out);
    watch.end();
    // A failure that a cancel caused (its connection closed) is the cancel.
    if (run.task.canceled() || result.outcome == TransferOutcome::Canceled) {
        leave_uncommitted(job, out, true, run.clock);
        return FileEnd::Canceled;
    }
    if (result.outcome == TransferOutcome::Failed) {
        leave_uncommitted(job, out, false, run.clock);
        run.report.error(shown(), result.error);
        return FileEnd::Failed;
    }
    for (;;) {
        const Status committed = out->commit();
        if (committed) break;
        if (run.task.canceled()) {
            leave_uncommitted(job, out, true, run.clock);
            return FileEnd::Canceled;
        }
        // Another program may have taken the name meanwhile: asked again, the data kept.
        if (!target.replace && destination.stat(target.path).ok()) {
            if (const Answer again = run.targets.taken_meanwhile(target, destination); again != Answer::Go) {
                leave_uncommitted(job, out, again == Answer::Cancel, run.clock);
                return again == Answer::Skip ? FileEnd::Skipped : FileEnd::Canceled;
            }
            if (out->retarget(target.path, target.replace)) continue;
        }
        leave_uncommitted(job, out, false, run.clock);
        run.report.error(shown(), committed.error());
        return FileEnd::Failed;
    }
    out.reset();
    placed = target.path;
    if (run.verifier) {
        switch (run.verifier->check(step, placed, destination)) {
            case Verifier::Checked::Passed: break;
            case Verifier::Checked::Failed: return FileEnd::Failed;
            case Verifier::Checked::Canceled: return FileEnd::Canceled;
        }
    }
    return FileEnd::Done;
}

}  // namespace

TransferPlan plan_transfer(FileSystem& source, const std::vector<TransferSource>& sources, const LocationPath& destination_folder,
                           bool links_as_files, const TaskContext& task) {
    Planner planner(source, destination_folder, links_as_files, false, task);
    for (const TransferSource& chosen : sources) planner.chosen(chosen);
    return TransferPlan{std::move(planner.steps), std::move(planner.problems)};
}

void run_transfer(TransferJob job, const TaskContext& task) {
    quennelops::OperationAnswers answers(std::move(job.answers), task);
    OperationControl& control = task.control();
    // The file systems' makers bound the cancel to them: whatever the run waits on (a stalled
    // server) ends at once. The clock takes the cancel's time.
    CancelClock clock;
    const std::stop_callback clock_cancel(task.cancel_token(), [&clock] { clock.canceled_now(); });
    HelperTeam helpers(task);
    TransferPlan plan;
    if (job.plan) {
        plan = std::move(*job.plan);
        job.plan.reset();
    } else {
        Planner planner(*job.source, job.destination_folder, job.links_as_files, job.name_targets, task);
        for (const TransferSource& source : job.sources) planner.chosen(source);
        plan = TransferPlan{std::move(planner.steps), std::move(planner.problems)};
    }
    const std::vector<Step>& steps = plan.items;
    const std::uint64_t total_files = file_count(steps);
    const std::uint64_t total_bytes = byte_count(steps);
    job.events.send(OpEvent::Totals{total_files, total_bytes});
    Reporter report{job.events};
    for (PlannedProblem& problem : plan.problems) report.error(std::move(problem.path), std::move(problem.message));

    Targets targets(job, report, answers, control);
    std::optional<Verifier> verifier;
    if (job.verify) verifier.emplace(job, control, report, steps);
    const FileRun run{job, task, clock, report, targets, verifier ? &*verifier : nullptr};
    const std::size_t lanes = job.open_destination ? std::min<std::uint64_t>(job.destination->files_at_once(), total_files) : 1;
    if (lanes > 1) {
        ParallelFiles parallel(run, total_files, total_bytes);
        switch (parallel.run(steps, lanes, helpers)) {
            case ParallelFiles::End::Canceled: job.events.send(OpEvent::Canceled{}); return;
            case ParallelFiles::End::Finished: job.events.send(OpEvent::Finished{parallel.done_files(), report.errors}); return;
            case ParallelFiles::End::NotStarted: break;  // one file at a time, on this thread
        }
    }

    Ticker ticker(job, helpers, total_files, total_bytes);
    std::uint64_t done_files = 0;
    std::uint64_t base_bytes = 0;
    for (const Step& step : steps) {
        if (control.stop_here()) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        if (step.is_dir) {
            targets.make_folder(step, path_text(job.name_targets ? step.target : step.source));
            continue;
        }
        Target target{step.target, false};
        const Answer answer = targets.decide(step, target);
        if (answer == Answer::Cancel) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        LocationPath placed = target.path;
        if (answer == Answer::Go) {
            ticker.counted(done_files, base_bytes);
            switch (file_step(run, *job.destination, step, target, ticker, placed)) {
                case FileEnd::Canceled: job.events.send(OpEvent::Canceled{}); return;
                case FileEnd::Failed:
                    if (job.source->cannot_go_on() || job.destination->cannot_go_on()) {
                        job.events.send(OpEvent::Finished{done_files, report.errors});
                        return;
                    }
                    continue;
                case FileEnd::Skipped:
                case FileEnd::Done: break;
            }
        }
        ++done_files;
        base_bytes += step.size;
        job.events.send(
            OpEvent::Progress{job.name_targets ? path_text(placed) : path_text(step.source), done_files, total_files, base_bytes, total_bytes});
    }
    job.events.send(OpEvent::Finished{done_files, report.errors});
}

}  // namespace quennel
