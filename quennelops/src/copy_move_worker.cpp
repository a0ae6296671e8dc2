#include "quennelops/copy_move_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/path_text.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/file_copy.h"
#include "quennelops/operation_task.h"
#include "quennelops/ordered_pool.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

// Index of this file:
// [SECTION] Paths and folders
// [SECTION] The copy-move worker
// [SECTION] Starting a copy or move
// [SECTION] Pruning empty folders
// [SECTION] The plain copy of file pairs

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Paths and folders
//-----------------------------------------------------------------------------

namespace {

using Identity = std::pair<dev_t, ino_t>;

// The path without trailing separators and "." components: "a/b/" and "a/b/." read as "a/b". A
// trailing separator would make the system follow a link that is to be copied as a link.
PathString normalised(const PathString& path) {
    PathString p = path;
    for (;;) {
        if (p.size() > 1 && p.back() == '/') {
            p.pop_back();
        } else if (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) {
            p.resize(p.size() - 2);
        } else {
            break;
        }
    }
    return p;
}

// The last component when it is a plain name (not a root, ".", or "..").
std::optional<std::string> plain_name(const PathString& normalised_path) {
    const std::size_t slash = normalised_path.rfind('/');
    std::string name = slash == PathString::npos ? normalised_path : normalised_path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

PathString parent_of(const PathString& path) { return PathString(quennel::path_text_parent(path)); }

bool is_real_dir(const PathString& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents; 0 or the errno of the failure.
int make_dirs(const PathString& path, mode_t mode) {
    if (path.empty() || path == "/") return 0;
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    int error = errno;
    if (error == EEXIST) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
    }
    if (error != ENOENT) return error;
    if (const int parent = make_dirs(parent_of(path), 0777); parent != 0) return parent;
    if (::mkdir(path.c_str(), mode) == 0) return 0;
    error = errno;
    struct stat st;
    return error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : error;
}

// The destination folder and every folder above it, as the file system links them (so a folder
// reached through another path or a link is still recognised). A destination that does not exist
// yet is represented by its closest existing ancestor.
std::set<Identity> ancestors_of(const PathString& destination) {
    std::set<Identity> found;
    PathString existing = destination.empty() ? PathString(".") : destination;
    auto open_existing = [&] { return quennel::UniqueFd(::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); };
    quennel::UniqueFd fd = open_existing();
    while (!fd.valid()) {
        const PathString up = parent_of(existing);
        if (up.empty() || up == existing) {
            if (existing == ".") return found;
            existing.assign(1, '.');
        } else {
            existing = up;
        }
        fd = open_existing();
    }
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !found.insert({st.st_dev, st.st_ino}).second) break;
        fd.reset(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) break;
    }
    return found;
}

bool valid_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Files smaller than this may be copied on pool_helpers threads, by groups of up to pool_group
// files of one folder, with up to pool_window groups given and not yet taken.
constexpr std::uint64_t pool_file_limit = 1 << 20;
constexpr std::size_t pool_group = 16;
constexpr std::size_t pool_window = 16;
constexpr std::size_t pool_helpers = 4;
// Copies read back from storage by verify_helpers threads, up to verify_window ahead of the one
// being checked.
constexpr std::size_t verify_window = 64;
constexpr std::size_t verify_helpers = 4;

//-----------------------------------------------------------------------------
// [SECTION] The copy-move worker
//-----------------------------------------------------------------------------

class Worker {
public:
    explicit Worker(CopyMoveJob job)
        : job_(std::move(job)), fs_(job_.fs ? *job_.fs : real_file_system_calls()), batch_(fs_) {}

    void run() {
        plan();
        send(OpEvent::Totals{total_files_, total_bytes_});
        for (auto& [path, message] : plan_errors_) report_error(path, message);
        for (const CopyItem& item : items_) {
            if (control()) return cancel();
            if (item.is_dir) {
                make_folder(item);
            } else if (suits_pool(item)) {
                stage_in_pool(item);
            } else {
                drain_pool();
                if (!process_file(item)) return cancel();
            }
        }
        drain_pool();
        batch_.commit();
        if (job_.is_move) remove_emptied_folders();
        if (job_.verify && !job_.is_move) verify_copies();
        send(OpEvent::Finished{done_files_, errors_});
    }

    // The last word of a worker that met an unexpected failure.
    void abort_with(const std::string& what) {
        report_error({}, std::string(quennelops::tr(texts::internal_error)) + what);
        send(OpEvent::Finished{done_files_, errors_});
    }

private:
    struct Checked {
        PathString source;
        PathString target;
        Digest digest;
    };

    void send(OpEvent event) { job_.events.send(std::move(event)); }

    // Every event of an item comes after the events of the items before it.
    void report_error(const PathString& path, const std::string& message) {
        drain_pool();
        report_error_in_turn(path, message);
    }

    // The same for an item whose predecessors are all in the batch already.
    void report_error_in_turn(const PathString& path, const std::string& message) {
        batch_.commit();
        ++errors_;
        send(OpEvent::Error{path, message});
    }

    // What the undo of a move needs: where each moved item now lies. The content of a folder made by
    // this run goes with the folder and is not told.
    void report_placed(const PathString& source, const PathString& target) {
        if (!job_.is_move || fresh_folders_.count(parent_of(target)) > 0) return;
        send(OpEvent::Placed{source, target});
    }

    void report_done(const CopyItem& item) {
        ++done_files_;
        done_bytes_ += item.size;
        send(OpEvent::Progress{item.source, done_files_, total_files_, done_bytes_, total_bytes_});
    }

    // Everything staged so far takes its final name.
    void settle() {
        drain_pool();
        batch_.commit();
    }

    bool control() {
        if (batch_.due()) batch_.commit();
        return job_.task.canceled() || check_operation_control(job_.commands, [this] { settle(); });
    }

    void cancel() {
        settle();
        send(OpEvent::Canceled{});
    }

    void plan() {
        std::optional<std::set<Identity>> ancestors;
        const bool own_targets = !job_.targets.empty();
        for (std::size_t i = 0; i < job_.sources.size(); ++i) {
            const PathString& given = job_.sources[i].str();
            const PathString source = normalised(given);
            const std::optional<std::string> name = plain_name(source);
            if (!name) continue;
            if (own_targets && (i >= job_.targets.size() || !plain_name(normalised(job_.targets[i].str())))) continue;
            if (!own_targets && !job_.destination) continue;
            const PathString target = own_targets ? normalised(job_.targets[i].str()) : quennel::join_path(job_.destination->str(), *name);
            struct stat st;
            const bool readable = ::lstat(source.c_str(), &st) == 0;
            if (readable && S_ISDIR(st.st_mode)) {
                if (own_targets) {
                    ancestors = ancestors_of(parent_of(target));
                } else if (!ancestors) {
                    ancestors = ancestors_of(job_.destination->str());
                }
                if (ancestors->count({st.st_dev, st.st_ino})) {
                    plan_errors_.emplace_back(given, std::string(quennelops::tr(texts::into_itself)));
                    continue;
                }
                struct stat tst;
                if (::lstat(target.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
                    plan_errors_.emplace_back(given, std::string(quennelops::tr(texts::same_item)));
                    continue;
                }
                items_.push_back(CopyItem{source, target, 0, true, false});
                walk(source, target);
            } else {
                const bool regular = readable && S_ISREG(st.st_mode);
                const std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
                items_.push_back(CopyItem{source, target, size, false, regular});
            }
        }
        for (const CopyItem& item : items_) {
            total_bytes_ += item.size;
            if (!item.is_dir) ++total_files_;
        }
    }

    // Depth first, each folder before its content, in the order the file system lists them; links
    // are planned as themselves and never entered.
    void walk(const PathString& folder, const PathString& target) {
        quennel::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.valid()) return;
        const int fd = opened.get();
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) return;
        opened.release();  // closed with the stream
        std::vector<CopyItem> entries;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool is_dir = S_ISDIR(st.st_mode);
            const bool regular = S_ISREG(st.st_mode);
            const std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
            entries.push_back(CopyItem{quennel::join_path(folder, name), quennel::join_path(target, name), size, is_dir, regular});
        }
        ::closedir(dir);
        for (CopyItem& entry : entries) {
            const bool is_dir = entry.is_dir;
            PathString source = entry.source;
            PathString entry_target = entry.target;
            items_.push_back(std::move(entry));
            if (is_dir) walk(source, entry_target);
        }
    }

    void make_folder(const CopyItem& item) {
        struct stat st;
        const mode_t mode = ::lstat(item.source.c_str(), &st) == 0 ? ((st.st_mode & 0777) | 0700) : 0777;
        if (::mkdir(item.target.c_str(), mode) == 0) {
            report_placed(item.source, item.target);
            fresh_folders_.insert(item.target);
            made_folders_.push_back(item.source);
            return;
        }
        // Already there (perhaps made for another source of the same name): its names are checked.
        fresh_folders_.erase(item.target);
        if (const int error = make_dirs(item.target, mode); error != 0) {
            report_error(item.target, os_error_text(error));
        } else {
            made_folders_.push_back(item.source);
        }
    }

    // A move removes the source folders it emptied, deepest first: only the planned folders whose
    // counterpart exists at the destination, and only when nothing is left in them.
    void remove_emptied_folders() {
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
            if (is_real_dir(*it)) ::rmdir(it->c_str());
        }
    }

    enum class Answer { Go, Skip, Cancel };

    // Asks about an existing target until the answer names a free target, a replacement or a skip.
    Answer resolve_conflict(const CopyItem& item, PathString& target, bool& replace) {
        replace = false;
        for (;;) {
            if (batch_.holds_target(target)) batch_.commit();
            struct stat tst;
            if (::lstat(target.c_str(), &tst) != 0) return Answer::Go;
            struct stat sst;
            if (::lstat(item.source.c_str(), &sst) == 0 && tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) {
                report_error(item.source, std::string(quennelops::tr(texts::same_item)));
                return Answer::Skip;
            }
            if (skip_all_) return Answer::Skip;
            if (replace_all_) {
                replace = true;
                return Answer::Go;
            }
            batch_.commit();
            send(OpEvent::Conflict{target});
            for (;;) {
                std::optional<OpCommand> command = job_.commands.recv();
                if (!command || command->is<OpCommand::Cancel>() || command->is<OpCommand::CancelAll>()) return Answer::Cancel;
                if (command->is<OpCommand::Replace>()) {
                    replace = true;
                    return Answer::Go;
                }
                if (command->is<OpCommand::ReplaceAll>()) {
                    replace_all_ = replace = true;
                    return Answer::Go;
                }
                if (command->is<OpCommand::Skip>()) return Answer::Skip;
                if (command->is<OpCommand::SkipAll>()) {
                    skip_all_ = true;
                    return Answer::Skip;
                }
                if (const auto* rename = command->get_if<OpCommand::Rename>()) {
                    // The same name, a taken name or a name that is no plain file name: ask again.
                    if (valid_file_name(rename->new_name)) target = quennel::join_path(parent_of(target), rename->new_name);
                    break;
                }
                // Pause, Resume and trash answers mean nothing here.
            }
        }
    }

    // False when the operation is canceled.
    bool process_file(const CopyItem& item) {
        PathString target = item.target;
        // A folder made by this run holds only what the run puts there, each name once: no name
        // needs a check (the final rename refuses a name that another program took meanwhile).
        const bool in_fresh_folder = !fresh_folders_.empty() && fresh_folders_.count(parent_of(target)) > 0;
        for (int attempt = 0;; ++attempt) {
            bool replace = false;
            switch (in_fresh_folder && attempt == 0 ? Answer::Go : resolve_conflict(item, target, replace)) {
                case Answer::Cancel: return false;
                case Answer::Skip: return true;
                case Answer::Go: break;
            }
            // Consecutive files mostly share their folder, made by its own item before them.
            if (const PathString parent = parent_of(target); parent != last_parent_) {
                make_dirs(parent, 0777);
                last_parent_ = parent;
            }
            if (job_.is_move) {
                if (fs_.rename(AT_FDCWD, item.source.c_str(), AT_FDCWD, target.c_str(), replace) == 0) {
                    batch_.commit();
                    report_placed(item.source, target);
                    report_done(item);
                    return true;
                }
                // Another program created the target since the question: ask again.
                if (errno == EEXIST && !replace && attempt < 8) continue;
            }
            return stage(item, target, replace);
        }
    }

    StageOptions stage_options(const CopyItem& item, const PathString& target, bool replace) {
        StageOptions options;
        options.hash_source = job_.verify;
        options.replace = replace;
        options.durable = replace || job_.is_move;
        options.known_regular = item.is_regular;
        options.source_folder = folder_of(source_folder_, item.source);
        options.target_folder = folder_of(target_folder_, target);
        return options;
    }

    bool stage(const CopyItem& item, const PathString& target, bool replace) {
        StageOptions options = stage_options(item, target, replace);
        options.interrupted = [this] {
            return job_.task.canceled() || check_operation_control(job_.commands, [this] { batch_.commit(); });
        };
        StageResult staged = stage_copy(fs_, item.source, target, options);
        if (staged.status == StageResult::Status::Interrupted) return false;
        accept(item, std::move(staged));
        return true;
    }

    // A staged copy joins the batch (or its failure is reported), after every item before it.
    void accept(const CopyItem& item, StageResult staged) {
        if (staged.status != StageResult::Status::Staged) return report_error_in_turn(item.source, staged.error);
        staged.file.remove_source = job_.is_move;
        staged.file.verify = job_.is_move && job_.verify;
        batch_.add(std::move(staged.file), [this, &item](const StagedFile& file, const CommitOutcome& outcome) {
            if (!outcome.ok) {
                ++errors_;
                send(OpEvent::Error{outcome.error_path, outcome.error});
                return;
            }
            if (!job_.is_move && file.source_digest) checked_.push_back(Checked{file.source, file.target, *file.source_digest});
            report_placed(file.source, file.target);
            report_done(item);
        });
        if (batch_.due()) batch_.commit();
    }

    // Small files copied into a folder of this run need no question and no interruption within
    // them: a few are copied at once on helper threads.
    bool suits_pool(const CopyItem& item) const {
        return !job_.is_move && item.is_regular && item.size < pool_file_limit && !fresh_folders_.empty() &&
               fresh_folders_.count(parent_of(item.target)) > 0;
    }

    // A copy made on a helper thread: being new and small, it takes its final name there at once.
    struct PooledCopy {
        const CopyItem* item = nullptr;
        StageResult staged;
        std::optional<CommitOutcome> committed;
    };
    using PoolGroup = std::vector<std::pair<const CopyItem*, StageOptions>>;

    // Consecutive files of one folder go to a helper together, which keeps the hand-overs few.
    void stage_in_pool(const CopyItem& item) {
        if (!group_.empty() &&
            (group_.size() >= pool_group || quennel::path_text_parent(group_.back().first->target) != quennel::path_text_parent(item.target))) {
            submit_group();
        }
        group_.emplace_back(&item, stage_options(item, item.target, false));
    }

    void submit_group() {
        if (group_.empty()) return;
        if (!pool_) {
            pool_.emplace(job_.task, pool_helpers, [](std::vector<PooledCopy>& copies) {
                for (const PooledCopy& copy : copies) {
                    if (copy.staged.status == StageResult::Status::Staged && !copy.staged.file.temp_path.empty()) {
                        ::unlink(copy.staged.file.temp_path.c_str());
                    }
                }
            });
        }
        pool_->submit([&fs = fs_, group = std::move(group_)] {
            std::vector<PooledCopy> copies;
            copies.reserve(group.size());
            for (const auto& [item, options] : group) {
                PooledCopy& copy = copies.emplace_back(PooledCopy{item, stage_copy(fs, item->source, item->target, options), std::nullopt});
                if (copy.staged.status == StageResult::Status::Staged) copy.committed = commit_unflushed(fs, copy.staged.file);
            }
            return copies;
        });
        group_.clear();
        // Half the window at a time: waits for the helpers are then few.
        if (pool_->size() >= pool_window) {
            while (pool_->size() > pool_window / 2) take_from_pool();
        }
    }

    void take_from_pool() {
        for (PooledCopy& copy : pool_->take()) settle_pooled(copy);
    }

    void settle_pooled(PooledCopy& copy) {
        const CopyItem& item = *copy.item;
        if (!copy.committed) return accept(item, std::move(copy.staged));
        // Renamed already: its events come after those of the batch before it.
        batch_.commit();
        const CommitOutcome& outcome = *copy.committed;
        if (!outcome.ok) {
            ++errors_;
            send(OpEvent::Error{outcome.error_path, outcome.error});
            return;
        }
        const StagedFile& file = copy.staged.file;
        if (file.source_digest) checked_.push_back(Checked{file.source, file.target, *file.source_digest});
        report_done(item);
    }

    void drain_pool() {
        submit_group();
        while (pool_ && pool_->size() > 0) take_from_pool();
    }

    // The open parent folder of `path`, kept in `cached` while consecutive files share it; null when
    // it cannot be opened (the file is then reached by its path).
    static std::shared_ptr<const OpenFolder> folder_of(std::shared_ptr<const OpenFolder>& cached, const PathString& path) {
        const std::string_view parent = quennel::path_text_parent(path);
        if (parent.empty()) return nullptr;
        if (!cached || cached->path() != parent) cached = OpenFolder::open(PathString(parent));
        return cached;
    }

    // Reads every copy back from storage, several at once on helper threads.
    void verify_copies() {
        OrderedPool<quennel::Result<Digest>> readers(job_.task, verify_helpers);
        std::size_t given = 0;
        for (const Checked& copy : checked_) {
            if (job_.task.canceled() || check_operation_control(job_.commands)) break;
            while (given < checked_.size() && readers.size() < verify_window) {
                readers.submit([&fs = fs_, &target = checked_[given++].target] { return sha256_file_from_disk(target, fs); });
            }
            send(OpEvent::Progress{std::string(quennelops::tr(texts::verifying)) + copy.target, done_files_, total_files_, done_bytes_, total_bytes_});
            const quennel::Result<Digest> digest = readers.take();
            if (!digest) {
                report_error(copy.target, std::string(quennelops::tr(texts::could_not_verify)) + digest.error());
            } else if (*digest != copy.digest) {
                report_error(copy.target, std::string(quennelops::tr(texts::verification_failed)));
            }
        }
    }

    CopyMoveJob job_;
    const FileSystemCalls& fs_;
    CommitBatch batch_;
    std::vector<CopyItem> items_;
    std::vector<std::pair<PathString, std::string>> plan_errors_;
    std::vector<Checked> checked_;
    std::vector<PathString> made_folders_;
    std::unordered_set<PathString> fresh_folders_;  // made by this run, for one source only
    std::shared_ptr<const OpenFolder> source_folder_;
    std::shared_ptr<const OpenFolder> target_folder_;
    std::optional<OrderedPool<std::vector<PooledCopy>>> pool_;
    PoolGroup group_;  // the next files for the pool
    PathString last_parent_;
    std::uint64_t done_files_ = 0;
    std::uint64_t done_bytes_ = 0;
    std::uint64_t total_files_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t errors_ = 0;
    bool replace_all_ = false;
    bool skip_all_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Starting a copy or move
//-----------------------------------------------------------------------------

OperationHandle start_copy_move_task(quennel::TaskService& tasks, CopyMoveJob job, quennel::Receiver<OpEvent> events,
                                     quennel::Sender<OpCommand> commands, std::string label) {
    start_operation_task(tasks, label, std::move(job), [](CopyMoveJob job, quennel::TaskContext& task) {
        job.task = task;
        copy_move_worker(std::move(job));
    });
    return OperationHandle{std::move(events), std::move(commands), std::move(label)};
}

}  // namespace

OperationHandle spawn_copy_move(quennel::TaskService& tasks, bool is_move, std::vector<quennel::LocalPath> sources,
                                quennel::LocalPath destination, bool verify) {
    auto events = quennel::make_channel<OpEvent>();
    auto commands = quennel::make_channel<OpCommand>();
    CopyMoveJob job{std::move(events.sender), std::move(commands.receiver), std::move(sources), std::move(destination),
                    is_move, verify, nullptr};
    return start_copy_move_task(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender),
                                std::string(quennelops::tr(is_move ? texts::move_in_progress : texts::copy_in_progress)));
}

OperationHandle spawn_move_to_targets(quennel::TaskService& tasks, std::vector<quennel::LocalPath> sources,
                                      std::vector<quennel::LocalPath> targets) {
    auto events = quennel::make_channel<OpEvent>();
    auto commands = quennel::make_channel<OpCommand>();
    CopyMoveJob job{std::move(events.sender), std::move(commands.receiver), std::move(sources), std::nullopt, true, false, nullptr,
                    std::move(targets)};
    return start_copy_move_task(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender),
                                std::string(quennelops::tr(texts::move_in_progress)));
}

void copy_move_worker(CopyMoveJob job) {
    std::optional<Worker> worker;
    try {
        worker.emplace(std::move(job));
        worker->run();
    } catch (const std::exception& e) {
        if (worker) worker->abort_with(e.what());
    } catch (...) {
        if (worker) worker->abort_with("?");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Pruning empty folders
//-----------------------------------------------------------------------------

namespace {

void list_sorted(const PathString& folder, std::vector<PathString>& names, bool& opened) {
    names.clear();
    opened = false;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    opened = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
}

}  // namespace

void prune_empty_dirs(const PathString& folder) {
    if (!is_real_dir(folder)) return;
    std::vector<PathString> names;
    bool opened = false;
    list_sorted(folder, names, opened);
    if (!opened) return;
    for (const std::string& name : names) {
        const PathString child = quennel::join_path(folder, name);
        if (is_real_dir(child)) prune_empty_dirs(child);
    }
    list_sorted(folder, names, opened);
    if (opened && names.empty()) ::rmdir(folder.c_str());
}

//-----------------------------------------------------------------------------
// [SECTION] The plain copy of file pairs
//-----------------------------------------------------------------------------

namespace {

void make_parent_dirs(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos || slash == 0) return;
    const PathString parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0777) == 0 || errno == EEXIST) return;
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
            options.replace = ::lstat(destination.c_str(), &st) == 0;
            options.durable = options.replace;
            StageResult staged = stage_copy(calls, source, destination, options);
            if (staged.status != StageResult::Status::Staged) {
                batch.commit();
                fail(source, staged.error);
                continue;
            }
            batch.add(std::move(staged.file), [&](const StagedFile& file, const CommitOutcome& outcome) {
                if (!outcome.ok) return fail(file.source, outcome.error);
                ++copied;
                events.send(SyncCopyEvent::Progress{copied, total});
            });
            if (batch.due()) batch.commit();
        }
        batch.commit();
    } catch (...) {
        // Only an exhausted memory gets here; what was not copied counts as failed.
        failed = total - copied;
    }
    events.send(SyncCopyEvent::Finished{copied, failed});
}

void spawn_plain_copy(quennel::TaskService& tasks, quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs) {
    const std::uint64_t count = pairs.size();
    quennel::TaskStart start;
    start.name = "plain copy";
    start.not_started = [events, count](const quennel::Error&) { events.send(SyncCopyEvent::Finished{0, count}); };
    start.body = [events = std::move(events), pairs = std::move(pairs)](quennel::TaskContext&) mutable {
        plain_copy_worker(std::move(events), std::move(pairs), nullptr);
    };
    tasks.start(std::move(start));
}

}  // namespace quennelops
