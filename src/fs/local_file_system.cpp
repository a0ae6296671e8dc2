#include "fs/local_file_system.h"

#include "core/temporary_names.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/fs_texts.h"
#include "platform/dir_reader.h"
#include "platform/local_files.h"
#include "quennelops/copy_temporaries.h"
#include "remote/sftp_backend.h"

namespace quennel {

namespace {

// Folders this large have their items read by several threads.
constexpr std::size_t parallel_stat_threshold = 2048;
constexpr std::size_t max_stat_threads = 8;
// Threads that mostly wait for the disk (items not in memory yet) cost no processor time: a large
// folder's items are then read by up to this many, whatever the processor count.
constexpr std::size_t max_waiting_stat_threads = 16;

// How many times this thread has given up its processor to wait (for the disk, a lock, ...).
long waits_so_far() {
    rusage usage{};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
}

// The processor time of this thread and the wall clock, in ns.
std::int64_t thread_time_ns(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// What a listing keeps of an item's data.
struct StatSlot {
    std::uint64_t size = 0;
    FileTime modified = 0;
    ItemKind kind = ItemKind::Other;
    bool ok = false;
    bool link_to_folder = false;
};

void stat_range(int fd, const FolderNames& names, std::vector<StatSlot>& slots, std::size_t begin, std::size_t end) {
    ItemStat st;
    for (std::size_t i = begin; i < end; ++i) {
        StatSlot& slot = slots[i];
        const char* name = names.c_name(names.names[i]);
        slot.ok = stat_item_at(fd, name, st) == 0;
        if (!slot.ok) continue;
        slot.size = st.size;
        slot.modified = st.modified;
        slot.kind = st.kind;
        if (st.kind == ItemKind::Link) slot.link_to_folder = target_is_folder_at(fd, name);
    }
}

// Large folders are shared out in equal ranges between the caller and helpers; the range of a
// helper that could not be started is read by the caller.
void stat_all(int fd, const FolderNames& names, std::vector<StatSlot>& slots, HelperTeam& helpers) {
    const std::size_t n = names.names.size();
    std::size_t threads = 1;
    if (n >= parallel_stat_threshold) threads = std::min({max_stat_threads, worker_threads(), n / (parallel_stat_threshold / 2)});
    run_parts(helpers, threads, [&](std::size_t t) { stat_range(fd, names, slots, n * t / threads, n * (t + 1) / threads); });
}

// The names of one large read of a folder and their items' data.
struct NamePart {
    FolderNames names;
    std::vector<StatSlot> slots;
};

// Ranges of parts whose items are to be read, handed to the threads that read them.
class StatQueue {
public:
    static constexpr std::size_t range_size = 1024;
    static constexpr long waits_for_the_disk = 16;

    void add(NamePart& part) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t begin = 0; begin < part.names.names.size(); begin += range_size) {
                ranges_.push_back({&part, begin, std::min(part.names.names.size(), begin + range_size)});
            }
        }
        ready_.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Reads the items of the ranges as they come, until the queue is closed and empty; `after_range`,
    // when given, is called after each range.
    void work(int fd, const std::function<void()>& after_range = {}) {
        for (;;) {
            Range r;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !ranges_.empty() || closed_; });
                if (ranges_.empty()) return;
                r = ranges_.front();
                ranges_.pop_front();
            }
            const long waits = waits_so_far();
            const std::int64_t wall = thread_time_ns(CLOCK_MONOTONIC), cpu = thread_time_ns(CLOCK_THREAD_CPUTIME_ID);
            stat_range(fd, r.part->names, r.part->slots, r.begin, r.end);
            // Items in memory are read without a wait; a range that waited often, and for most of
            // its time, came from the disk (not one that waited briefly for a lock, nor one only
            // preempted).
            const std::int64_t waited = (thread_time_ns(CLOCK_MONOTONIC) - wall) - (thread_time_ns(CLOCK_THREAD_CPUTIME_ID) - cpu);
            if (waits_so_far() - waits >= waits_for_the_disk && 2 * waited > thread_time_ns(CLOCK_MONOTONIC) - wall) waiting_on_disk_ = true;
            if (after_range) after_range();
        }
    }
    // Whether a range came from the disk since the last call.
    bool took_waiting() { return waiting_on_disk_.exchange(false); }

private:
    struct Range {
        NamePart* part = nullptr;
        std::size_t begin = 0, end = 0;
    };
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Range> ranges_;
    bool closed_ = false;
    std::atomic<bool> waiting_on_disk_ = false;
};

// Reads the folder's names and their items' data into parts, in the folder's order. A folder of
// one read is read as a whole; in a larger one helpers read the items' data of the names read
// while this thread reads on. 0, or the errno value of a failed read (the parts read before it
// are kept; `read_any` tells whether there were any names).
int read_and_stat(int fd, bool skip_hidden, HelperTeam& helpers, std::vector<std::unique_ptr<NamePart>>& parts, bool& read_any) {
    bool end = false;
    const auto read_part = [&]() -> int {
        auto part = std::make_unique<NamePart>();
        const int err = read_some_folder_names(fd, part->names, end);
        read_any = read_any || !part->names.names.empty();
        if (skip_hidden) {
            std::erase_if(part->names.names, [&](const FolderName& n) { return part->names.bytes[n.offset] == '.'; });
        }
        part->slots.resize(part->names.names.size());
        parts.push_back(std::move(part));
        return err;
    };
    int err = read_part();
    if (err == 0 && !end) err = read_part();
    if (err != 0 || end) {
        for (const auto& part : parts) stat_all(fd, part->names, part->slots, helpers);
        return err;
    }
    StatQueue queue;
    std::size_t threads = 1;
    const auto add_helpers = [&](std::size_t wanted) {
        for (; threads < wanted; ++threads) {
            if (!helpers.start([&queue, fd] { queue.work(fd); })) return;
        }
    };
    add_helpers(std::min(max_stat_threads, worker_threads()));
    // Twice as many threads each time the items are found to come mostly from the disk.
    const auto more_while_waiting = [&] {
        if (queue.took_waiting()) add_helpers(std::min(max_waiting_stat_threads, 2 * threads));
    };
    for (const auto& part : parts) queue.add(*part);
    while (err == 0 && !end) {
        err = read_part();
        queue.add(*parts.back());
        more_while_waiting();
    }
    queue.close();
    queue.work(fd, more_while_waiting);
    helpers.join();
    return err;
}

ItemType type_of(ItemKind kind) {
    switch (kind) {
        case ItemKind::File: return ItemType::File;
        case ItemKind::Folder: return ItemType::Folder;
        case ItemKind::Link: return ItemType::Link;
        case ItemKind::Other: return ItemType::Other;
    }
    return ItemType::Other;
}

Error system_error() { return make_error(os_error_text(errno)); }

class LocalInputStream final : public InputStream {
public:
    explicit LocalInputStream(UniqueFd file) : file_(std::move(file)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            const ssize_t n = ::read(file_.get(), buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return system_error();
        }
    }

private:
    UniqueFd file_;
};

// Whether the folder lists an entry under exactly this name.
bool lists_exact_name(const PathString& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return true;  // unknown: taken as a separate entry
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A change of letter case on a file system that ignores case: the new name finds the item itself.
// Another name of the same file (a hard link) is not the item itself: it is an entry of its own.
bool same_item(const LocalPath& a, const LocalPath& b) {
    struct stat sa, sb;
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
    if (S_ISDIR(sa.st_mode) || sa.st_nlink <= 1) return true;
    const std::optional<LocalPath> folder = b.parent();
    return folder && !lists_exact_name(folder->str(), path_file_name(b.str()));
}

// The data goes to the temporary; commit() renames it onto the target.
class LocalOutputStream final : public OutputStream {
public:
    // The temporary is recorded as it is made, as a copy's is (quennelops/copy_temporaries.h), so that
    // one a killed run left goes at the next start; the record follows it while it is written.
    LocalOutputStream(UniqueFd fd, LocalPath temporary, LocalPath target, bool replace, std::optional<FileTime> modified)
        : fd_(std::move(fd)), temporary_(std::move(temporary)), target_(std::move(target)), replace_(replace), modified_(modified) {
        struct stat made {};
        if (quennelops::copy_temporary_records() && ::fstat(fd_.get(), &made) == 0) {
            record_ = quennelops::CopyTemporaryRecord::create(temporary_.str(), made, /*flush_later=*/true);
        }
    }
    ~LocalOutputStream() override {
        if (!committed_) ::unlink(temporary_.c_str());
    }
    Status write(std::string_view bytes) override {
        written_ = true;
        if (const int error = write_all(fd_.get(), bytes); error != 0) return make_error(os_error_text(error));
        grew();
        return {};
    }
    Status commit() override {
        if (fd_.valid() && modified_) set_modified_time(fd_.get(), *modified_);
        if (place_by_rename(fd_, AT_FDCWD, temporary_.c_str(), target_.c_str(), replace_) != 0) return system_error();
        committed_ = true;
        record_.reset();
        return {};
    }
    bool retarget(const LocationPath& target, bool replace) override {
        const LocalPath* local = local_path_of(target);
        if (!local) return false;
        target_ = *local;
        replace_ = replace;
        return true;
    }
    // The empty temporary for a writer that fills it through its descriptor (a connection's
    // download), which calls grew() after each write; the stream still commits or removes it. None
    // once written to.
    bool fillable() const { return fd_.valid() && !written_; }
    int descriptor() const { return fd_.get(); }
    const LocalPath& temporary() const { return temporary_; }
    void grew() {
        if (record_) record_->touch(fd_.get());
    }
    // The record's last state before the commit or the removal that follows.
    void filled() {
        written_ = true;
        if (record_) record_->settle(fd_.get());
    }

private:
    // Dropped after the destructor removed the temporary: no temporary is left without its record.
    std::shared_ptr<quennelops::CopyTemporaryRecord> record_;
    UniqueFd fd_;
    LocalPath temporary_;
    LocalPath target_;
    bool replace_ = false;
    std::optional<FileTime> modified_;
    bool committed_ = false;
    bool written_ = false;
};

// The local path inside a LocationPath, for the FileSystem side of each call.
template <class Call>
auto with_local(const LocationPath& path, Call&& call) -> decltype(call(std::declval<const LocalPath&>())) {
    if (const LocalPath* local = local_path_of(path)) return call(*local);
    return make_error(fs_texts::wrong_kind_of_path.str());
}

// The items of the parts whose data could be read, in the folder's order.
class PartItems final : public ListedItems {
public:
    explicit PartItems(std::vector<std::unique_ptr<NamePart>>& parts) : parts_(parts) {
        for (const auto& part : parts_) {
            drop_unread(*part);
            starts_.push_back(count_);
            count_ += part->names.names.size();
        }
    }
    std::size_t size() const override { return count_; }
    ListedItem at(std::size_t index) const override {
        const std::size_t p = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin()) - 1;
        const NamePart& part = *parts_[p];
        const std::size_t i = index - starts_[p];
        const StatSlot& slot = part.slots[i];
        ListedItem item;
        item.name = part.names.name(part.names.names[i]);
        item.type = type_of(slot.kind);
        item.size = item.type == ItemType::Folder ? 0 : slot.size;
        item.modified = slot.modified;
        item.is_hidden = item.name.front() == '.';
        item.link_to_folder = slot.link_to_folder;
        return item;
    }

private:
    // Items that vanished or could not be read are left out.
    static void drop_unread(NamePart& part) {
        std::vector<FolderName>& names = part.names.names;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!part.slots[i].ok) continue;
            if (kept != i) {
                names[kept] = names[i];
                part.slots[kept] = part.slots[i];
            }
            ++kept;
        }
        names.resize(kept);
        part.slots.resize(kept);
    }

    std::vector<std::unique_ptr<NamePart>>& parts_;
    std::vector<std::size_t> starts_;
    std::size_t count_ = 0;
};

}  // namespace

Status LocalFileSystem::list_dir(const LocalPath& folder, const ListOptions& options, ListingSink& sink) {
    UniqueFd fd;
    if (const int err = open_folder(folder, fd); err != 0) return make_error(os_error_text(err));
    std::vector<std::unique_ptr<NamePart>> parts;
    bool read_any = false;
    {
        HelperTeam helpers(options.task);
        if (const int err = read_and_stat(fd.get(), options.skip_hidden, helpers, parts, read_any); err != 0 && !read_any) {
            return make_error(os_error_text(err));
        }
    }
    const PartItems all(parts);
    sink.reserve(all.size());
    sink.items(all);
    return {};
}

Result<ItemInfo> local_item_info_at(int dir_fd, const char* name) {
    ItemStat st;
    if (const int err = stat_item_at(dir_fd, name, st); err != 0) return make_error(os_error_text(err));
    ItemInfo info;
    info.type = type_of(st.kind);
    info.size = info.type == ItemType::Folder ? 0 : st.size;
    info.modified = st.modified;
    return info;
}

std::unique_ptr<InputStream> local_input_stream(UniqueFd file) { return std::make_unique<LocalInputStream>(std::move(file)); }

Result<ItemInfo> LocalFileSystem::stat(const LocalPath& path) { return local_item_info_at(AT_FDCWD, path.c_str()); }

Result<std::unique_ptr<InputStream>> LocalFileSystem::open_read(const LocalPath& path) {
    Result<UniqueFd> file = open_regular_file(path);
    if (!file) return make_error(file.error());
    return local_input_stream(std::move(*file));
}

Status LocalFileSystem::write_file(const LocalPath& path, std::string_view content) { return write_file_replacing(path.str(), content); }

Status LocalFileSystem::create_file(const LocalPath& path) {
    if (!UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)).valid()) return system_error();
    return {};
}

Status LocalFileSystem::make_dir(const LocalPath& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return system_error();
    return {};
}

Status LocalFileSystem::rename(const LocalPath& from, const LocalPath& to) {
    if (rename_no_replace(from.c_str(), to.c_str()) == 0) return {};
    const int error = errno;
    if (error == EEXIST && same_item(from, to) && ::rename(from.c_str(), to.c_str()) == 0) return {};
    return make_error(os_error_text(error));
}

Status LocalFileSystem::remove(const LocalPath& path) {
    if (::unlink(path.c_str()) == 0) return {};
    if (errno != EISDIR) return system_error();
    if (::rmdir(path.c_str()) != 0) return system_error();
    return {};
}

Result<std::unique_ptr<OutputStream>> LocalFileSystem::open_write(const LocalPath& path, const WriteOptions& options) {
    const std::optional<LocalPath> folder = path.parent();
    if (!folder) return make_error(os_error_text(EISDIR));
    for (int attempt = 0; attempt < 16; ++attempt) {
        LocalPath temporary = folder->join(transfer_temporary_name(path_file_name(path.str())));
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.valid()) {
            return std::unique_ptr<OutputStream>(
                std::make_unique<LocalOutputStream>(std::move(fd), std::move(temporary), path, options.replace, options.modified));
        }
        if (errno != EEXIST) return system_error();
    }
    return make_error(os_error_text(EEXIST));
}

Status LocalFileSystem::list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) {
    return with_local(folder, [&](const LocalPath& p) { return list_dir(p, options, sink); });
}
Result<ItemInfo> LocalFileSystem::stat(const LocationPath& path) {
    return with_local(path, [&](const LocalPath& p) { return stat(p); });
}
Result<std::unique_ptr<InputStream>> LocalFileSystem::open_read(const LocationPath& path) {
    return with_local(path, [&](const LocalPath& p) { return open_read(p); });
}
Status LocalFileSystem::write_file(const LocationPath& path, std::string_view content) {
    return with_local(path, [&](const LocalPath& p) { return write_file(p, content); });
}
Status LocalFileSystem::create_file(const LocationPath& path) {
    return with_local(path, [&](const LocalPath& p) { return create_file(p); });
}
Status LocalFileSystem::make_dir(const LocationPath& path) {
    return with_local(path, [&](const LocalPath& p) { return make_dir(p); });
}
Status LocalFileSystem::rename(const LocationPath& from, const LocationPath& to) {
    const LocalPath* a = local_path_of(from);
    const LocalPath* b = local_path_of(to);
    if (!a || !b) return make_error(fs_texts::wrong_kind_of_path.str());
    return rename(*a, *b);
}
Status LocalFileSystem::remove(const LocationPath& path) {
    return with_local(path, [&](const LocalPath& p) { return remove(p); });
}
Result<std::unique_ptr<OutputStream>> LocalFileSystem::open_write(const LocationPath& path, const WriteOptions& options) {
    return with_local(path, [&](const LocalPath& p) { return open_write(p, options); });
}

std::optional<TransferResult> fill_local_stream(
    OutputStream& out, const std::function<TransferResult(int fd, const LocalPath& path, const std::function<void()>& grew)>& fill) {
    auto* local = dynamic_cast<LocalOutputStream*>(&out);
    if (!local || !local->fillable()) return std::nullopt;
    const TransferResult result = fill(local->descriptor(), local->temporary(), [local] { local->grew(); });
    local->filled();
    return result;
}

LocalFileSystem& local_file_system() {
    static LocalFileSystem instance;
    return instance;
}

}  // namespace quennel
