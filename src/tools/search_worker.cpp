// Index of this file:
// [SECTION] Blocks of hits
// [SECTION] Name masks
// [SECTION] Reading files beside the walk
// [SECTION] The walk
#include "tools/search_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <tuple>
#include <utility>
#include <vector>

#include "core/unicode_text.h"
#include "platform/batch_reads.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"
#include "tools/search_content.h"
#include "tools/tools_unicode.h"
#include "tools/walk_threads.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Blocks of hits
//-----------------------------------------------------------------------------

void SearchHitBlock::add(std::string_view path, std::optional<std::uint32_t> line, std::string_view excerpt) {
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
    const auto append = [&](std::string_view text) {
        text = text.substr(0, std::min(text.size(), most - std::min(most, text_.size())));
        const auto at = static_cast<std::uint32_t>(text_.size());
        text_.append(text);
        return std::pair{at, static_cast<std::uint32_t>(text.size())};
    };
    Entry entry;
    entry.row = rows_;
    if (!entries_.empty() && std::string_view(text_).substr(entries_.back().path, entries_.back().path_size) == path) {
        entry.path = entries_.back().path;
        entry.path_size = entries_.back().path_size;
    } else {
        std::tie(entry.path, entry.path_size) = append(path);
    }
    if (line) {
        entry.line = std::max<std::uint32_t>(*line, 1);
        std::tie(entry.excerpt, entry.excerpt_size) = append(excerpt);
        rows_ += 2;
    } else {
        rows_ += 1;
    }
    entries_.push_back(entry);
}

SearchHitBlock::View SearchHitBlock::at(std::size_t index) const {
    const Entry& entry = entries_[index];
    const std::string_view text(text_);
    View view{text.substr(entry.path, entry.path_size), std::nullopt, {}};
    if (entry.line != 0) {
        view.line = entry.line;
        view.excerpt = text.substr(entry.excerpt, entry.excerpt_size);
    }
    return view;
}

SearchHit SearchHitBlock::hit(std::size_t index) const {
    const View view = at(index);
    SearchHit out{PathString(view.path), view.line, std::nullopt};
    if (view.line) out.excerpt = std::string(view.excerpt);
    return out;
}

std::size_t SearchHitBlock::hit_at_row(std::uint64_t row) const {
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), row, [](std::uint64_t r, const Entry& e) { return r < e.row; });
    return after == entries_.begin() ? 0 : static_cast<std::size_t>(after - entries_.begin()) - 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Name masks
//-----------------------------------------------------------------------------

namespace {

// Whether the run of the mask (no "*" in it) matches the name's characters from `at`.
template <class C>
bool run_matches_at(std::basic_string_view<C> run, std::basic_string_view<C> name, std::size_t at) {
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] != C('?') && run[i] != name[at + i]) return false;
    }
    return true;
}

// The mask is its runs between stars. Without a star the mask matches the whole name run for run;
// with stars the first run must start the name, the last end it, and each run between them is
// found leftmost after the one before (leftmost is never worse: what follows has the most room).
template <class C>
bool match_mask(std::basic_string_view<C> mask, std::basic_string_view<C> name) {
    const std::size_t first_star = mask.find(C('*'));
    if (first_star == std::basic_string_view<C>::npos) return mask.size() == name.size() && run_matches_at(mask, name, 0);
    const std::basic_string_view<C> head = mask.substr(0, first_star);
    const std::size_t last_star = mask.rfind(C('*'));
    const std::basic_string_view<C> tail = mask.substr(last_star + 1);
    if (head.size() + tail.size() > name.size()) return false;
    if (!run_matches_at(head, name, 0) || !run_matches_at(tail, name, name.size() - tail.size())) return false;
    std::size_t pos = head.size();
    const std::size_t limit = name.size() - tail.size();  // the middle runs stay before the tail
    std::size_t run_start = first_star + 1;
    while (run_start < last_star) {
        const std::size_t run_end = mask.find(C('*'), run_start);
        const std::basic_string_view<C> run = mask.substr(run_start, run_end - run_start);
        run_start = run_end + 1;
        if (run.empty()) continue;
        bool found = false;
        for (; pos + run.size() <= limit; ++pos) {
            if (run_matches_at(run, name, pos)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        pos += run.size();
    }
    return true;
}

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(decode_utf8_at(text, pos));
    return out;
}

}  // namespace

bool wildcard_match(std::u32string_view mask, std::u32string_view name) { return match_mask(mask, name); }

NameMask::NameMask(std::string_view mask) {
    const std::string lowered = unicode_full_lower(mask);
    chars_ = characters(lowered);
    ascii_mask_ = all_ascii(lowered);
    if (ascii_mask_) ascii_ = lowered;
}

bool NameMask::matches(std::string_view name) const {
    if (all_ascii(name)) {
        if (!ascii_mask_) return match_mask<char32_t>(chars_, characters(ascii_lower(name)));
        char small[256];
        if (name.size() <= sizeof small) {
            for (std::size_t i = 0; i < name.size(); ++i) {
                const char c = name[i];
                small[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            }
            return match_mask<char>(ascii_, std::string_view(small, name.size()));
        }
        return match_mask<char>(ascii_, ascii_lower(name));
    }
    return match_mask<char32_t>(chars_, characters(unicode_full_lower(name)));
}

//-----------------------------------------------------------------------------
// [SECTION] Reading files beside the walk
//-----------------------------------------------------------------------------

namespace {

// A file larger than this is read by the walk's own thread when its turn comes, in two passes (is
// it text? then its hits, sent as found), so that its hits are never all held at once.
constexpr std::uint64_t large_file_size = 8ull << 20;
// Files of one folder handed to a reader at once; such runs handed out and not yet taken back, at
// most.
constexpr std::size_t files_per_run = 256;
constexpr std::size_t runs_in_flight = 32;
// The first read of a file of a plain file system (see FileRun::plain); a file it does not fill is
// read whole by it.
constexpr std::size_t first_read_size = 64 * 1024;

using Folder = std::shared_ptr<const UniqueFd>;

// A run of files of one folder, in walk order.
struct FileRun {
    Folder folder;      // none: the files are opened by path
    PathString prefix;  // the folder's path followed by "/"
    // On a disk or memory file system, where a read shorter than asked ends the file: a file read
    // whole by its first read needs no fstat.
    bool plain = false;
    // On a plain file system whose reads can be asked not to wait (see BatchReads): its files'
    // first reads are made several at once.
    bool batched = false;
    std::vector<std::string> names;
};

// What reading one file gave.
struct FileOutcome {
    // Final: the whole file was read and is text. Made by the reader, so that the walk only
    // passes them on.
    std::vector<SearchHit> hits;
    UniqueFd large;  // a large regular file, to be read when its turn comes
    std::uint64_t limited_lines = 0;
    bool unreadable = false;      // it could not be opened or read
    bool other_encoding = false;  // a text that is not UTF-8: not searched
};

// Opens a file of the walk for reading: never through a link, never blocking on a FIFO that took
// the place of a file, without updating its access time where the owner allows it (`noatime` is
// cleared once that is refused).
constexpr int file_open_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

UniqueFd open_file(const FileRun& run, const std::string& name, std::atomic<bool>& noatime) {
    const auto open_with = [&](int extra) {
        if (run.folder && run.folder->valid()) return openat_direct(run.folder->get(), name.c_str(), file_open_flags | extra);
        return ::open((run.prefix + name).c_str(), file_open_flags | extra);
    };
    int fd = -1;
    if (noatime.load(std::memory_order_relaxed)) {
        fd = open_with(O_NOATIME);
        if (fd < 0 && errno == EPERM) noatime.store(false, std::memory_order_relaxed);
    }
    if (fd < 0 && !noatime.load(std::memory_order_relaxed)) fd = open_with(0);
    return UniqueFd(fd);
}

// A reader's own buffers.
struct ReaderScratch {
    ReaderScratch(const ContentMatcher& matcher, std::size_t block_size, bool batched) : scanner(matcher, block_size), first(first_read_size) {
        if (batched) batch.emplace(first_read_size);
    }
    ContentScanner scanner;
    std::vector<char> first;  // the first read of files of plain file systems
    // The first reads of several files at once (a helper's, where the system allows).
    std::optional<BatchReads> batch;
};

// The hits of one file, the path made only for a file that has some.
class HitSink {
public:
    HitSink(const FileRun& run, const std::string& name, FileOutcome& outcome) : run_(run), name_(name), outcome_(outcome) {}
    std::function<bool(ContentHit&&)> take() {
        return [this](ContentHit&& found) {
            if (path_.empty()) path_ = run_.prefix + name_;
            outcome_.hits.push_back(SearchHit{path_, found.line, std::move(found.excerpt)});
            return true;
        };
    }

private:
    const FileRun& run_;
    const std::string& name_;
    FileOutcome& outcome_;
    PathString path_;
};

// The outcome once the scan of its file ended.
void end_outcome(FileOutcome& outcome, ContentScanner::End end, const ContentScanner& scanner) {
    if (end != ContentScanner::End::Finished) outcome.hits.clear();
    if (end == ContentScanner::End::Finished) outcome.limited_lines = scanner.limited_lines();
    outcome.unreadable = end == ContentScanner::End::Unreadable;
    outcome.other_encoding = end == ContentScanner::End::NotText && scanner.other_encoding();
}

// `fd`: the file opened already, or none.
FileOutcome read_file_hits(ReaderScratch& scratch, const FileRun& run, const std::string& name, std::atomic<bool>& noatime,
                           const CancelToken& stop, UniqueFd fd = {}) {
    FileOutcome outcome;
    struct stat st {};
    if (!fd.valid()) fd = open_file(run, name, noatime);
    if (!fd.valid()) {
        outcome.unreadable = errno == EACCES || errno == EPERM || errno == EIO;
        return outcome;
    }
    HitSink sink(run, name, outcome);
    ContentScanner::End end = ContentScanner::End::Unreadable;
    ssize_t first = -1;
    if (run.plain) {
        do {
            first = pread_direct(fd.get(), scratch.first.data(), scratch.first.size(), 0);
        } while (first < 0 && errno == EINTR);
    }
    if (first >= 0 && static_cast<std::size_t>(first) < scratch.first.size()) {
        end = scratch.scanner.scan_bytes(std::string_view(scratch.first.data(), static_cast<std::size_t>(first)), sink.take(), stop);
    } else {
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return outcome;
        if (static_cast<std::uint64_t>(st.st_size) > large_file_size) {
            outcome.large = std::move(fd);
            return outcome;
        }
        end = scratch.scanner.scan(fd.get(), st, sink.take(), stop);
    }
    end_outcome(outcome, end, scratch.scanner);
    return outcome;
}

// The outcomes of a run's files from `from` on, appended to `outcomes`, up to BatchReads::max_files
// at a time. A file its first read filled, or that the batch could not open or read, is read again
// on its own (read_file_hits), which tells a large file, a FIFO or a refused access time apart.
// The reads of the files whose data was not in memory are started together first, so that the disk
// has them all at once rather than one after the other. False when the batch is not available; the
// caller then reads on its own.
bool read_batch_hits(ReaderScratch& scratch, const FileRun& run, std::size_t from, std::atomic<bool>& noatime, const CancelToken& stop,
                     std::vector<FileOutcome>& outcomes) {
    if (!run.batched || !run.folder || !run.folder->valid() || !scratch.batch || !scratch.batch->available()) return false;
    std::array<const char*, BatchReads::max_files> names{};
    std::array<BatchReads::Result, BatchReads::max_files> results{};
    const std::size_t count = std::min(BatchReads::max_files, run.names.size() - from);
    for (std::size_t i = 0; i < count; ++i) names[i] = run.names[from + i].c_str();
    const int atime = noatime.load(std::memory_order_relaxed) ? O_NOATIME : 0;
    if (!scratch.batch->read(run.folder->get(), std::span(names.data(), count), file_open_flags | atime, std::span(results.data(), count)))
        return false;
    std::array<UniqueFd, BatchReads::max_files> on_disk{};
    for (std::size_t i = 0; i < count; ++i) {
        if (results[i].error != EAGAIN) continue;
        on_disk[i] = open_file(run, run.names[from + i], noatime);
        if (on_disk[i].valid()) ::posix_fadvise(on_disk[i].get(), 0, first_read_size, POSIX_FADV_WILLNEED);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const BatchReads::Result& result = results[i];
        const std::string& name = run.names[from + i];
        if (result.bytes < 0 || static_cast<std::size_t>(result.bytes) >= first_read_size) {
            outcomes.push_back(read_file_hits(scratch, run, name, noatime, stop, std::move(on_disk[i])));
            continue;
        }
        FileOutcome& outcome = outcomes.emplace_back();
        HitSink sink(run, name, outcome);
        end_outcome(outcome, scratch.scanner.scan_bytes(scratch.batch->data(i, result), sink.take(), stop), scratch.scanner);
    }
    return true;
}

// The helpers that read files while the walk goes on, one per processor the process may use: the
// walk itself mostly waits for them. Runs are taken back in walk order.
class FileReaders {
public:
    FileReaders(const ContentMatcher& matcher, std::size_t block_size, const TaskContext& task, const CancelToken& stop)
        : matcher_(matcher), block_size_(block_size), stop_(stop), slots_(runs_in_flight), team_(task) {
        const std::size_t wanted = std::clamp<std::size_t>(hardware_threads(), 1, 16);
        for (std::size_t i = 0; i < wanted; ++i) {
            if (!team_.start([this] { work(); })) break;
            ++helpers_;
        }
    }
    ~FileReaders() { close(); }

    std::size_t helpers() const { return helpers_; }

    bool has_room() const { return handed_ - taken_ < runs_in_flight; }

    // Hands the run over (emptied); has_room() must hold.
    void hand(FileRun& run) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[handed_ % runs_in_flight];
            slot.run = std::move(run);
            slot.outcomes.clear();
            slot.ready = false;
            queue_.push_back(handed_);
            wake = idle_ > 0;
        }
        ++handed_;
        run = FileRun{};
        if (wake) work_.notify_one();
    }

    bool pending() const { return taken_ < handed_; }

    // Whether the next run in walk order is read already.
    bool next_ready() {
        std::lock_guard lock(mutex_);
        return taken_ < handed_ && slots_[taken_ % runs_in_flight].ready;
    }

    // The next run in walk order and the outcomes of its files, waiting for them; false once
    // `stop` is raised.
    bool take_next(FileRun& run, std::vector<FileOutcome>& outcomes) {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[taken_ % runs_in_flight];
        waiting_for_ = taken_;
        while (!slot.ready) {
            if (stop_.stop_requested()) {
                waiting_for_.reset();
                return false;
            }
            done_.wait_for(lock, std::chrono::milliseconds(20));
        }
        waiting_for_.reset();
        ++taken_;
        run = std::move(slot.run);
        outcomes.swap(slot.outcomes);
        return true;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_.notify_all();
        team_.join();
    }

private:
    struct Slot {
        FileRun run;
        std::vector<FileOutcome> outcomes;
        bool ready = false;
    };

    void work() {
        ReaderScratch scratch(matcher_, block_size_, true);
        std::vector<FileOutcome> outcomes;
        for (;;) {
            std::uint64_t number = 0;
            const FileRun* run = nullptr;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                --idle_;
                if (closing_) return;
                number = queue_.front();
                queue_.pop_front();
                // The slot's run stays put until the walk takes it back, after `ready`.
                run = &slots_[number % runs_in_flight].run;
            }
            outcomes.clear();
            outcomes.reserve(run->names.size());
            while (outcomes.size() < run->names.size()) {
                if (stop_.stop_requested()) {
                    outcomes.resize(run->names.size());
                    break;
                }
                if (!read_batch_hits(scratch, *run, outcomes.size(), noatime_, stop_, outcomes))
                    outcomes.push_back(read_file_hits(scratch, *run, run->names[outcomes.size()], noatime_, stop_));
            }
            bool awaited = false;
            {
                std::lock_guard lock(mutex_);
                Slot& slot = slots_[number % runs_in_flight];
                slot.outcomes.swap(outcomes);
                slot.ready = true;
                awaited = waiting_for_ == number;
            }
            // Only the run the walk waits for wakes it.
            if (awaited) done_.notify_one();
        }
    }

    const ContentMatcher& matcher_;
    const std::size_t block_size_;
    const CancelToken& stop_;
    std::atomic<bool> noatime_{true};
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::uint64_t> queue_;           // runs handed and not started
    std::vector<Slot> slots_;                   // by run number modulo runs_in_flight
    std::uint64_t handed_ = 0;                  // walk thread only
    std::uint64_t taken_ = 0;                   // walk thread only
    std::optional<std::uint64_t> waiting_for_;  // the run the walk waits for, under mutex_
    std::size_t idle_ = 0;                      // readers waiting for a run, under mutex_
    bool closing_ = false;
    std::size_t helpers_ = 0;
    HelperTeam team_;  // last: joined before the rest goes
};

//-----------------------------------------------------------------------------
// [SECTION] Listing folders ahead of the walk
//-----------------------------------------------------------------------------

// A folder of the walk, listed by a helper ahead of the walk or by the walk when it comes to it.
struct Listing {
    Folder parent;  // the open folder that holds it; none: it is opened by path
    PathString path;
    std::size_t name_at = 0;  // where its name starts in path
    std::size_t depth = 0;    // of the walk's folder that holds it
    std::size_t entry = 0;    // its entry's index in that folder's names
    UniqueFd fd;
    int open_error = 0;
    int read_error = 0;    // the names read before it are kept
    bool pseudo = false;   // on a pseudo file system: not read
    bool plain = false;    // see FileRun::plain
    bool batched = false;  // see FileRun::batched
    FolderNames names;
    enum class State : std::uint8_t { Queued, Reading, Read } state = State::Queued;  // under the read-ahead's mutex
};

// The devices of the pseudo file systems mounted now, of the plain ones (disks and memory, whose
// reads are short only at the end of a file), and of the plain ones whose reads of cached data can
// be asked not to wait (memory file systems refuse it). The root's own file system counts for
// nothing here (a search of a folder in memory is one of user files).
struct Devices {
    std::vector<dev_t> pseudo;
    std::vector<dev_t> plain;
    std::vector<dev_t> batched;

    void note() {
        static constexpr std::string_view plain_types[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs", "overlay"};
        static constexpr std::string_view batched_types[] = {"ext2", "ext3", "ext4", "xfs", "btrfs"};
        const auto one_of = [](const auto& types, const std::string& type) {
            return std::find(std::begin(types), std::end(types), type) != std::end(types);
        };
        for (const MountEntry& m : read_mounts()) {
            if (is_pseudo_filesystem(m.fs_type) && m.fs_type != "rootfs" && m.fs_type != "ramfs") {
                pseudo.push_back(makedev(m.major, m.minor));
            } else if (one_of(plain_types, m.fs_type)) {
                plain.push_back(makedev(m.major, m.minor));
                if (one_of(batched_types, m.fs_type)) batched.push_back(makedev(m.major, m.minor));
            }
        }
    }

    // Whether the open folder is on a pseudo file system; `on_plain` and `on_batched` tell whether
    // it is on a plain one, and one of those whose reads are batched.
    bool pseudo_folder(int fd, bool& on_plain, bool& on_batched) const {
        on_plain = false;
        on_batched = false;
        if (pseudo.empty() && plain.empty()) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        const auto has = [&](const std::vector<dev_t>& devices) {
            return std::find(devices.begin(), devices.end(), st.st_dev) != devices.end();
        };
        on_plain = has(plain);
        on_batched = has(batched);
        return has(pseudo);
    }
};

// Opens the folder (relative to its parent where that is open, never through a link) and reads its
// names, unless it is on a pseudo file system.
void read_listing(const Devices& devices, Listing& listing) {
    if (listing.parent && listing.parent->valid()) {
        listing.open_error = open_folder_at(listing.parent->get(), listing.path.c_str() + listing.name_at, listing.fd);
    } else {
        const int opened = ::open(listing.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        listing.open_error = opened < 0 ? errno : 0;
        if (opened >= 0) listing.fd.reset(opened);
    }
    if (listing.open_error != 0) return;
    listing.pseudo = devices.pseudo_folder(listing.fd.get(), listing.plain, listing.batched);
    if (!listing.pseudo) listing.read_error = read_folder_names(listing.fd.get(), listing.names);
}

// Helpers that list the folders the walk asks for, in the order asked; the walk takes each back
// when it comes to it, reading it itself if no helper has started it. They start as `helpers`, and
// each listing that waited for the disk adds one, up to `max_helpers`.
class FolderReadAhead {
public:
    FolderReadAhead(const Devices& devices, std::size_t helpers, std::size_t max_helpers, const TaskContext& task, const CancelToken& stop)
        : devices_(devices), stop_(stop), max_helpers_(max_helpers), team_(task) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < helpers; ++i) {
            if (!team_.start([this] { work(); })) break;
            ++helpers_;
        }
    }
    ~FolderReadAhead() { close(); }

    std::size_t helpers() {
        std::lock_guard lock(mutex_);
        return helpers_;
    }

    // Queues the listing in walk order: before those of outer folders (of a smaller depth), which
    // the walk comes to after the inner folder's.
    void ask(Listing* listing) {
        {
            std::lock_guard lock(mutex_);
            auto at = queue_.end();
            while (at != queue_.begin() && (*std::prev(at))->depth < listing->depth) --at;
            queue_.insert(at, listing);
        }
        work_.notify_one();
    }

    // Takes the last queued listing out of the queue when it is of an outer folder than `depth`
    // (none started it); null otherwise.
    Listing* take_back_last_above(std::size_t depth) {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.back()->depth >= depth) return nullptr;
        Listing* last = queue_.back();
        queue_.pop_back();
        return last;
    }

    // Makes the listing read: taken back from the queue and read here, or waited for; false once
    // `stop` is raised.
    bool take(Listing& listing) {
        std::unique_lock lock(mutex_);
        if (listing.state == Listing::State::Queued) {
            queue_.erase(std::find(queue_.begin(), queue_.end(), &listing));
            listing.state = Listing::State::Reading;
            lock.unlock();
            read_listing(devices_, listing);
            return true;
        }
        waiting_for_ = &listing;
        while (listing.state != Listing::State::Read) {
            if (stop_.stop_requested()) {
                waiting_for_ = nullptr;
                return false;
            }
            done_.wait_for(lock, std::chrono::milliseconds(20));
        }
        waiting_for_ = nullptr;
        return true;
    }

    // Stops the helpers and waits for them: no listing is touched after.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            queue_.clear();
        }
        work_.notify_all();
        team_.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (closing_) return;
            Listing* listing = queue_.front();
            queue_.pop_front();
            listing->state = Listing::State::Reading;
            lock.unlock();
            const WaitMeter meter;
            read_listing(devices_, *listing);
            const bool waited = meter.waited();
            lock.lock();
            listing->state = Listing::State::Read;
            if (waiting_for_ == listing) done_.notify_one();
            // Started under the lock, never once closing_ is set: close() joins them all.
            if (waited && !closing_ && !queue_.empty() && helpers_ < max_helpers_) {
                if (team_.start([this] {
                        lower_own_weight();
                        work();
                    }))
                    ++helpers_;
            }
        }
    }

    const Devices& devices_;
    const CancelToken& stop_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Listing*> queue_;  // asked and not started, in the walk's order
    Listing* waiting_for_ = nullptr;
    bool closing_ = false;
    const std::size_t max_helpers_;
    std::size_t helpers_ = 0;  // under mutex_
    HelperTeam team_;          // last: joined before the rest goes; started under mutex_
};

//-----------------------------------------------------------------------------
// [SECTION] The walk
//-----------------------------------------------------------------------------

class Search {
public:
    Search(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task, RepaintHandle repaint)
        : params_(std::move(params)),
          sender_(std::move(sender)),
          repaint_(std::move(repaint)),
          task_(task),
          stop_(task.cancel_token()),
          block_size_(params_.block_size == 0 ? ContentScanner::default_block_size : params_.block_size) {
        if (params_.name_mask) mask_.emplace(*params_.name_mask);
        if (params_.content) matcher_.emplace(*params_.content, params_.use_regex, params_.case_sensitive);
    }

    void run() {
        devices_.note();
        // A name search's walk mostly reads folders: helpers list them ahead of it.
        if (!matcher_) {
            ahead_.emplace(devices_, worker_threads(), metadata_walk_threads(), task_, stop_);
            if (ahead_->helpers() == 0) ahead_.reset();
        }
        if (matcher_) {
            readers_.emplace(*matcher_, block_size_, task_, stop_);
            if (readers_->helpers() == 0) readers_.reset();  // no helper thread: the walk reads
            own_.emplace(*matcher_, block_size_, false);
        }
        walk();
        if (ahead_) ahead_->close();
        if (readers_) hand_run();
        while (!stopped() && readers_ && readers_->pending()) report_next();
        if (readers_) readers_->close();
        if (!stopped()) send_gathered();
        drop_gathered();
        done_.files_scanned = files_scanned_;
        done_.files_looked_at = files_looked_at_;
        done_.hits = hits_;
        sender_.send(SearchMessage{std::move(done_)});
    }

private:
    struct Frame {
        Folder fd;             // none: the folder's entries are opened by path
        PathString prefix;     // the folder's path followed by "/"
        bool plain = false;    // see FileRun::plain
        bool batched = false;  // see FileRun::batched
        FolderNames names;
        std::size_t next = 0;
        // Its subfolders asked of the read-ahead, in order from asked_first, and the entry to
        // look at next for more.
        std::vector<std::unique_ptr<Listing>> asked;
        std::size_t asked_first = 0;
        std::size_t ask_from = 0;
    };

    // Folders asked of the read-ahead and not taken back yet, at most.
    static constexpr std::size_t folders_ahead = 64;

    bool stopped() const { return stopped_ || stop_.stop_requested(); }

    void note_unreadable(const PathString& path) {
        ++done_.unreadable;
        if (done_.first_unreadable.size() < search_unreadable_paths_kept) done_.first_unreadable.push_back(path);
    }

    std::unique_ptr<Listing> make_listing(const Frame& frame, std::size_t depth, std::size_t entry) const {
        auto listing = std::make_unique<Listing>();
        listing->parent = frame.fd;
        listing->path = frame.prefix;
        listing->name_at = frame.prefix.size();
        listing->path.append(frame.names.name(frame.names.names[entry]));
        listing->depth = depth;
        listing->entry = entry;
        return listing;
    }

    // The read listing of the folder entry `entry` of the innermost folder: the one asked of the
    // read-ahead, or one read here. None once the search is stopped.
    std::unique_ptr<Listing> next_listing(Frame& frame, std::size_t entry) {
        if (frame.asked_first < frame.asked.size() && frame.asked[frame.asked_first]->entry == entry) {
            std::unique_ptr<Listing> listing = std::move(frame.asked[frame.asked_first++]);
            if (frame.asked_first == frame.asked.size()) {
                frame.asked.clear();
                frame.asked_first = 0;
            }
            --asked_;
            if (!ahead_->take(*listing)) return nullptr;
            return listing;
        }
        frame.ask_from = std::max(frame.ask_from, entry + 1);
        std::unique_ptr<Listing> listing = make_listing(frame, stack_.size() - 1, entry);
        read_listing(devices_, *listing);
        return listing;
    }

    // Asks the read-ahead for the subfolders the walk comes to next, innermost folder first, up
    // to folders_ahead; a folder asked of an outer folder, which the walk reaches later, makes
    // room for one of an inner folder.
    void ask_ahead() {
        if (!ahead_) return;
        for (std::size_t depth = stack_.size(); depth-- > 0;) {
            Frame& frame = stack_[depth];
            const std::vector<FolderName>& names = frame.names.names;
            for (;;) {
                while (frame.ask_from < names.size() && names[frame.ask_from].type != DT_DIR) ++frame.ask_from;
                if (frame.ask_from >= names.size()) break;
                if (asked_ >= folders_ahead && !take_back_outer(depth)) return;
                std::unique_ptr<Listing> listing = make_listing(frame, depth, frame.ask_from++);
                ahead_->ask(listing.get());
                frame.asked.push_back(std::move(listing));
                ++asked_;
            }
        }
    }

    // Takes back the last listing queued for a folder outer than `depth`, if any.
    bool take_back_outer(std::size_t depth) {
        Listing* last = ahead_->take_back_last_above(depth);
        if (last == nullptr) return false;
        Frame& owner = stack_[last->depth];
        owner.ask_from = last->entry;
        owner.asked.pop_back();  // the last it asked: a folder's listings are queued in order
        if (owner.asked_first == owner.asked.size()) {
            owner.asked.clear();
            owner.asked_first = 0;
        }
        --asked_;
        return true;
    }

    // The walk reads the rest itself; what was listed ahead is read again when its turn comes.
    void stop_reading_ahead() {
        if (!ahead_) return;
        ahead_->close();
        ahead_.reset();
        for (Frame& f : stack_) {
            f.asked.clear();
            f.asked_first = 0;
        }
        asked_ = 0;
    }

    // Makes the read listing the walk's folder `frame`; false when it is not walked.
    bool enter(Listing& listing, Frame& frame, bool root) {
        if ((listing.open_error == EMFILE || listing.open_error == ENFILE) && !root) {
            // Deep trees: the read-ahead ends and gives its descriptors back, the folders above
            // give theirs up and are reached by path.
            stop_reading_ahead();
            for (Frame& f : stack_) f.fd.reset();
            listing.parent.reset();
            listing.open_error = 0;
            read_listing(devices_, listing);
        }
        if (listing.open_error != 0) {
            // Vanished or replaced: not a fault.
            const int error = listing.open_error;
            if (error != ENOENT && error != ENOTDIR && error != ELOOP) note_unreadable(listing.path);
            return false;
        }
        if (listing.pseudo) {
            ++done_.pseudo_folders_skipped;
            return false;
        }
        if (listing.read_error != 0) note_unreadable(listing.path);
        frame.fd = std::make_shared<const UniqueFd>(std::move(listing.fd));
        frame.prefix = std::move(listing.path);
        if (frame.prefix.empty() || frame.prefix.back() != '/') frame.prefix.push_back('/');
        frame.plain = listing.plain;
        frame.batched = listing.batched;
        frame.names = std::move(listing.names);
        return true;
    }

    void walk() {
        // The root itself may be reached through a link; nothing below it is.
        Listing root_listing;
        root_listing.path = params_.root.str();
        root_listing.open_error = open_folder(params_.root, root_listing.fd);
        if (root_listing.open_error == 0) {
            root_listing.pseudo = devices_.pseudo_folder(root_listing.fd.get(), root_listing.plain, root_listing.batched);
            if (!root_listing.pseudo) root_listing.read_error = read_folder_names(root_listing.fd.get(), root_listing.names);
        }
        Frame root;
        if (!enter(root_listing, root, true)) return;
        stack_.push_back(std::move(root));
        ask_ahead();
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next >= frame.names.names.size()) {
                send_gathered();
                stack_.pop_back();
                continue;
            }
            const std::size_t index = frame.next++;
            const FolderName& entry = frame.names.names[index];
            if (stopped()) return;
            const std::string_view name = frame.names.name(entry);
            ItemKind kind = kind_of(entry.type);
            if (entry.type == DT_UNKNOWN) {
                ItemStat st;
                if (!frame.fd || stat_item_at(frame.fd->get(), frame.names.c_name(entry), st) != 0) {
                    if (frame.fd) continue;
                    struct stat lst {};
                    if (::lstat((frame.prefix + std::string(name)).c_str(), &lst) != 0) continue;
                    st.kind = S_ISDIR(lst.st_mode) ? ItemKind::Folder : S_ISREG(lst.st_mode) ? ItemKind::File : ItemKind::Other;
                }
                kind = st.kind;
            }
            if (kind == ItemKind::Folder) {
                send_gathered();  // reading a folder may take time: what was found goes first
                const std::unique_ptr<Listing> listing = next_listing(frame, index);
                if (!listing) {
                    stopped_ = true;
                    return;
                }
                Frame child;
                if (enter(*listing, child, false)) stack_.push_back(std::move(child));
                ask_ahead();
                continue;
            }
            if (kind != ItemKind::File) continue;
            ++files_looked_at_;
            if (mask_ && !mask_->matches(name)) continue;
            file(frame, name);
        }
    }

    static ItemKind kind_of(std::uint8_t type) {
        switch (type) {
            case DT_DIR: return ItemKind::Folder;
            case DT_REG: return ItemKind::File;
            case DT_LNK: return ItemKind::Link;
            default: return ItemKind::Other;
        }
    }

    // A file that passed the mask: counted, then its hits.
    void file(const Frame& frame, std::string_view name) {
        if (!matcher_) {
            count_file();
            path_ = frame.prefix;
            path_.append(name);
            block_.add(path_);
            send_when_full();
            return;
        }
        if (!run_.names.empty() && (run_.folder != frame.fd || run_.prefix != frame.prefix)) hand_run();
        if (run_.names.empty()) {
            run_.folder = frame.fd;
            run_.prefix = frame.prefix;
            run_.plain = frame.plain;
            run_.batched = frame.batched;
            run_.names.reserve(files_per_run);
        }
        run_.names.emplace_back(name);
        if (!readers_) {
            std::vector<FileOutcome> outcome;
            outcome.push_back(read_file_hits(*own_, run_, run_.names.back(), noatime_, stop_));
            report_run(std::move(run_), std::move(outcome));
            run_ = FileRun{};
            return;
        }
        if (run_.names.size() >= files_per_run) hand_run();
    }

    // The run goes to the readers; runs that are read already go out at once, so hits arrive while
    // the walk goes on.
    void hand_run() {
        if (run_.names.empty()) return;
        while (!readers_->has_room() && !stopped()) report_next();
        if (stopped()) return;
        readers_->hand(run_);
        while (!stopped() && readers_->next_ready()) report_next();
    }

    void report_next() {
        FileRun run;
        std::vector<FileOutcome> outcomes;
        if (!readers_->take_next(run, outcomes)) {
            stopped_ = true;
            return;
        }
        report_run(std::move(run), std::move(outcomes));
    }

    // A name search's counts wait with its hits; so do a content search's, until the end of the
    // run of files they are part of. A count follows the hits of the files before it: the block
    // of hits is closed first.
    void count_file() {
        ++files_scanned_;
        if (files_scanned_ % search_progress_step != 0) return;
        close_block();
        auto& progress = std::get<SearchMessage::Progress>(gathered_.emplace_back(SearchMessage{SearchMessage::Progress{}}).value);
        progress.files_scanned = files_scanned_;
        progress.files_looked_at = files_looked_at_;
    }

    // Messages go out together, under one lock of the channel: a few hundred hits at a time,
    // before a folder is read and at the end. A block holds at most a MiB.
    static constexpr std::size_t hits_at_once = 256;
    static constexpr std::size_t block_bytes = std::size_t{1} << 20;

    void close_block() {
        if (block_.empty()) return;
        gathered_hits_ += block_.size();
        gathered_.push_back(SearchMessage{SearchMessage::Hits{std::move(block_)}});
        block_ = SearchHitBlock{};
    }

    void send_when_full() {
        if (gathered_hits_ + block_.size() >= hits_at_once || block_.bytes() >= block_bytes) send_gathered();
    }

    void drop_gathered() {
        gathered_.clear();
        block_ = SearchHitBlock{};
        gathered_hits_ = 0;
    }

    void send_gathered() {
        close_block();
        if (gathered_.empty()) return;
        hits_ += gathered_hits_;
        gathered_hits_ = 0;
        sender_.send_all(std::move(gathered_));
        gathered_.clear();
        // The window takes them in within a twentieth of a second, not at its polling floor: a
        // frame for each batch would take from the search the processor time of its drawing.
        repaint_.after(search_results_repaint_interval);
    }

    // The counts and hits of a run of files, in order, under one lock of the channel.
    void report_run(FileRun&& run, std::vector<FileOutcome>&& outcomes) {
        for (std::size_t i = 0; i < outcomes.size() && !stopped(); ++i) {
            FileOutcome& outcome = outcomes[i];
            count_file();
            done_.limited_lines += outcome.limited_lines;
            if (outcome.unreadable) note_unreadable(run.prefix + run.names[i]);
            if (outcome.other_encoding) ++done_.not_utf8_texts;
            if (outcome.large.valid()) {
                report_large(outcome.large.get(), run.prefix + run.names[i]);
                continue;
            }
            for (const SearchHit& hit : outcome.hits) block_.add(hit);
        }
        if (stopped()) {
            drop_gathered();
            return;
        }
        send_gathered();
    }

    // A large file: is it text (read to its end)? Then its hits, sent as they are found, a few
    // hundred at a time.
    void report_large(int fd, const PathString& path) {
        send_gathered();
        const auto nothing = [](ContentHit&&) { return true; };
        const ContentScanner::End text = own_->scanner.scan(fd, nothing, stop_, false);
        if (text == ContentScanner::End::Unreadable) note_unreadable(path);
        if (text == ContentScanner::End::NotText && own_->scanner.other_encoding()) ++done_.not_utf8_texts;
        if (text != ContentScanner::End::Finished) return;
        own_->scanner.scan(
            fd,
            [&](ContentHit&& hit) {
                if (stopped()) return false;
                block_.add(path, hit.line, hit.excerpt);
                send_when_full();
                return true;
            },
            stop_);
        if (stopped()) {
            drop_gathered();
            return;
        }
        done_.limited_lines += own_->scanner.limited_lines();
        send_gathered();
    }

    SearchParams params_;
    Sender<SearchMessage> sender_;
    RepaintHandle repaint_;
    const TaskContext& task_;
    const CancelToken stop_;
    const std::size_t block_size_;
    Devices devices_;
    SearchMessage::Done done_;
    std::optional<NameMask> mask_;
    std::optional<ContentMatcher> matcher_;
    std::optional<ReaderScratch> own_;  // the walk's own reads
    std::optional<FileReaders> readers_;
    std::vector<Frame> stack_;
    std::size_t asked_ = 0;                 // listings the frames asked of the read-ahead
    std::optional<FolderReadAhead> ahead_;  // after stack_: closed before the listings go
    FileRun run_;                           // files found, not handed to the readers yet
    std::atomic<bool> noatime_{true};       // the walk's own reads
    std::vector<SearchMessage> gathered_;   // messages not sent yet
    SearchHitBlock block_;                  // hits not in gathered_ yet
    std::size_t gathered_hits_ = 0;         // the hits of the blocks in gathered_
    PathString path_;                       // a name search's hit, made here
    std::uint64_t files_scanned_ = 0;
    std::uint64_t files_looked_at_ = 0;
    std::uint64_t hits_ = 0;
    bool stopped_ = false;
};

}  // namespace

void search_worker(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task, RepaintHandle repaint) {
    struct stat st {};
    if (::stat(params.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        sender.send(SearchMessage{SearchMessage::Refused{utf8_lossy(params.root.str())}});
    } else {
        Search(std::move(params), std::move(sender), task, repaint).run();
    }
    repaint.now();
}

}  // namespace quennel
