// Index of this file:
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
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/unicode_text.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"
#include "tools/search_content.h"
#include "tools/tools_unicode.h"

namespace quennel {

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
// Files handed to the readers and not yet reported, at most; files handed over at once.
constexpr std::size_t files_in_flight = 1024;
constexpr std::size_t files_per_hand = 16;

using Folder = std::shared_ptr<const UniqueFd>;

// Opens a regular file of the walk for reading: never through a link, never blocking on a FIFO
// that took the place of a file; none for anything else.
UniqueFd open_file(const Folder& folder, const std::string& name, const PathString& path, struct stat& st) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(folder && folder->valid() ? ::openat(folder->get(), name.c_str(), flags) : ::open(path.c_str(), flags));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

struct FileJob {
    std::uint64_t number = 0;  // its place in the walk, from 0
    Folder folder;
    std::string name;
    PathString path;
};

// What reading one file gave.
struct FileOutcome {
    PathString path;
    // Final: the whole file was read and is text. Made by the reader, so that the walk only
    // passes them on.
    std::vector<SearchMessage> hits;
    UniqueFd large;                // a large regular file, to be read when its turn comes
    std::uint64_t limited_lines = 0;
    bool unreadable = false;       // it could not be opened or read
    bool ready = false;
};

FileOutcome read_file_hits(ContentScanner& scanner, FileJob&& job, const CancelToken& stop) {
    FileOutcome outcome;
    outcome.path = std::move(job.path);
    struct stat st {};
    UniqueFd fd = open_file(job.folder, job.name, outcome.path, st);
    if (!fd.valid()) {
        outcome.unreadable = errno == EACCES || errno == EPERM || errno == EIO;
        return outcome;
    }
    if (static_cast<std::uint64_t>(st.st_size) > large_file_size) {
        outcome.large = std::move(fd);
        return outcome;
    }
    const ContentScanner::End end = scanner.scan(
        fd.get(),
        [&](ContentHit&& hit) {
            outcome.hits.push_back(SearchMessage{SearchMessage::Hit{SearchHit{outcome.path, hit.line, std::move(hit.excerpt)}}});
            return true;
        },
        stop);
    if (end != ContentScanner::End::Finished) outcome.hits.clear();
    if (end == ContentScanner::End::Finished) outcome.limited_lines = scanner.limited_lines();
    outcome.unreadable = end == ContentScanner::End::Unreadable;
    return outcome;
}

// The helpers that read files while the walk goes on. Outcomes are taken back in walk order.
class FileReaders {
public:
    FileReaders(const ContentMatcher& matcher, std::size_t block_size, const TaskContext& task, const CancelToken& stop)
        : matcher_(matcher), block_size_(block_size), stop_(stop), slots_(files_in_flight), team_(task) {
        // One thread is left for the walk and its messages.
        const std::size_t wanted = std::clamp<std::size_t>(hardware_threads() - 1, 1, 8);
        for (std::size_t i = 0; i < wanted; ++i) {
            if (!team_.start([this] { run(); })) break;
            ++helpers_;
        }
    }
    ~FileReaders() { close(); }

    std::size_t helpers() const { return helpers_; }

    // Room for `count` more files: at most files_in_flight handed out and not yet taken back.
    bool has_room(std::size_t count) const { return handed_ - taken_ + count <= files_in_flight; }

    // Hands the files over at once (one wake-up for all of them); has_room(jobs.size()) must hold.
    void hand(std::vector<FileJob>& jobs) {
        {
            std::lock_guard lock(mutex_);
            for (FileJob& job : jobs) {
                slots_[job.number % files_in_flight] = FileOutcome{};
                queue_.push_back(std::move(job));
            }
        }
        handed_ += jobs.size();
        jobs.clear();
        work_.notify_all();
    }

    bool pending() const { return taken_ < handed_; }

    // Whether the next outcome in walk order is there already.
    bool next_ready() {
        std::lock_guard lock(mutex_);
        return taken_ < handed_ && slots_[taken_ % files_in_flight].ready;
    }

    // The outcome of the next file in walk order, waiting for it; none once `stop` is raised.
    std::optional<FileOutcome> take_next() {
        std::unique_lock lock(mutex_);
        FileOutcome& slot = slots_[taken_ % files_in_flight];
        waiting_for_ = taken_;
        while (!slot.ready) {
            if (stop_.stop_requested()) {
                waiting_for_.reset();
                return std::nullopt;
            }
            done_.wait_for(lock, std::chrono::milliseconds(20));
        }
        waiting_for_.reset();
        ++taken_;
        return std::move(slot);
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
    void run() {
        ContentScanner scanner(matcher_, block_size_);
        for (;;) {
            FileJob job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (closing_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            const std::uint64_t number = job.number;
            FileOutcome outcome = stop_.stop_requested() ? FileOutcome{} : read_file_hits(scanner, std::move(job), stop_);
            outcome.ready = true;
            bool awaited = false;
            {
                std::lock_guard lock(mutex_);
                slots_[number % files_in_flight] = std::move(outcome);
                awaited = waiting_for_ == number;
            }
            // Only the outcome the walk waits for wakes it.
            if (awaited) done_.notify_one();
        }
    }

    const ContentMatcher& matcher_;
    const std::size_t block_size_;
    const CancelToken& stop_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<FileJob> queue_;
    std::vector<FileOutcome> slots_;  // by walk number modulo files_in_flight
    std::uint64_t handed_ = 0;        // walk thread only
    std::uint64_t taken_ = 0;         // walk thread only
    std::optional<std::uint64_t> waiting_for_;  // the walk number the walk waits for, under mutex_
    bool closing_ = false;
    std::size_t helpers_ = 0;
    HelperTeam team_;  // last: joined before the rest goes
};

//-----------------------------------------------------------------------------
// [SECTION] The walk
//-----------------------------------------------------------------------------

class Search {
public:
    Search(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task)
        : params_(std::move(params)), sender_(std::move(sender)), task_(task), stop_(task.cancel_token()),
          block_size_(params_.block_size == 0 ? ContentScanner::default_block_size : params_.block_size) {
        if (params_.name_mask) mask_.emplace(*params_.name_mask);
        if (params_.content) matcher_.emplace(*params_.content, params_.use_regex, params_.case_sensitive);
    }

    void run() {
        note_pseudo_devices();
        if (matcher_) {
            readers_.emplace(*matcher_, block_size_, task_, stop_);
            if (readers_->helpers() == 0) readers_.reset();  // no helper thread: the walk reads
            own_scanner_.emplace(*matcher_, block_size_);
        }
        walk();
        if (readers_) hand_batch();
        while (!stopped() && readers_ && readers_->pending()) report_next();
        if (readers_) readers_->close();
        if (!stopped()) send_gathered();
        gathered_.clear();
        done_.files_scanned = files_scanned_;
        done_.hits = hits_;
        sender_.send(SearchMessage{std::move(done_)});
    }

private:
    struct Frame {
        Folder fd;  // none: the folder's entries are opened by path
        PathString prefix;  // the folder's path followed by "/"
        FolderNames names;
        std::size_t next = 0;
    };

    bool stopped() const { return stopped_ || stop_.stop_requested(); }

    // The devices of the pseudo file systems mounted now. The root's own file system counts for
    // nothing here (a search of a folder in memory is one of user files).
    void note_pseudo_devices() {
        for (const MountEntry& m : read_mounts()) {
            if (is_pseudo_filesystem(m.fs_type) && m.fs_type != "rootfs" && m.fs_type != "ramfs") {
                pseudo_devices_.push_back(makedev(m.major, m.minor));
            }
        }
    }

    // Whether the open folder is on a pseudo file system (counted then).
    bool on_pseudo_filesystem(int fd) {
        if (pseudo_devices_.empty()) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        if (std::find(pseudo_devices_.begin(), pseudo_devices_.end(), st.st_dev) == pseudo_devices_.end()) return false;
        ++done_.pseudo_folders_skipped;
        return true;
    }

    void note_unreadable(const PathString& path) {
        ++done_.unreadable;
        if (done_.first_unreadable.size() < search_unreadable_paths_kept) done_.first_unreadable.push_back(path);
    }

    bool open_frame(const PathString& path, Frame* parent, std::string_view name, Frame& frame) {
        UniqueFd fd;
        // The root itself may be reached through a link; nothing below it is.
        int error = parent == nullptr ? open_folder(params_.root, fd)
                    : parent->fd      ? open_folder_at(parent->fd->get(), std::string(name).c_str(), fd)
                                      : open_by_path(path, fd);
        if ((error == EMFILE || error == ENFILE) && parent != nullptr) {
            // Deep trees: the folders above give their descriptors up and are reached by path.
            for (Frame& f : stack_) f.fd.reset();
            error = open_by_path(path, fd);
        }
        if (error != 0) {
            if (error != ENOENT && error != ENOTDIR && error != ELOOP) note_unreadable(path);  // vanished or replaced: not a fault
            return false;
        }
        if (on_pseudo_filesystem(fd.get())) return false;
        if (read_folder_names(fd.get(), frame.names) != 0) note_unreadable(path);  // the names read before it are kept
        frame.fd = std::make_shared<const UniqueFd>(std::move(fd));
        frame.prefix = path;
        if (frame.prefix.empty() || frame.prefix.back() != '/') frame.prefix.push_back('/');
        return true;
    }

    static int open_by_path(const PathString& path, UniqueFd& fd) {
        const int opened = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) return errno;
        fd.reset(opened);
        return 0;
    }

    void walk() {
        Frame root;
        if (!open_frame(params_.root.str(), nullptr, {}, root)) return;
        stack_.push_back(std::move(root));
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next >= frame.names.names.size()) {
                send_gathered();
                stack_.pop_back();
                continue;
            }
            const FolderName& entry = frame.names.names[frame.next++];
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
                Frame child;
                PathString path = frame.prefix;
                path.append(name);
                send_gathered();  // reading a folder may take time: what was found goes first
                if (open_frame(path, &frame, name, child)) stack_.push_back(std::move(child));
                continue;
            }
            if (kind != ItemKind::File) continue;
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
        PathString path = frame.prefix;
        path.append(name);
        if (!matcher_) {
            count_file();
            SearchMessage& message = gathered_.emplace_back(SearchMessage{SearchMessage::Hit{}});
            std::get<SearchMessage::Hit>(message.value).hit.path = std::move(path);
            send_when_full();
            return;
        }
        FileJob job{walked_++, frame.fd, std::string(name), std::move(path)};
        if (!readers_) {
            report(read_file_hits(*own_scanner_, std::move(job), stop_));
            return;
        }
        batch_.push_back(std::move(job));
        if (batch_.size() >= files_per_hand) hand_batch();
    }

    // The files of the batch go to the readers; outcomes that are ready go out at once, so hits
    // arrive while the walk goes on.
    void hand_batch() {
        if (batch_.empty()) return;
        while (!readers_->has_room(batch_.size()) && !stopped()) report_next();
        if (stopped()) return;
        readers_->hand(batch_);
        while (!stopped() && readers_->next_ready()) report_next();
    }

    void report_next() {
        std::optional<FileOutcome> outcome = readers_->take_next();
        if (!outcome) {
            stopped_ = true;
            return;
        }
        report(std::move(*outcome));
    }

    // A name search's counts wait with its hits; a content search's go out at once.
    void count_file() {
        ++files_scanned_;
        if (files_scanned_ % search_progress_step != 0) return;
        if (matcher_) {
            sender_.send(SearchMessage{SearchMessage::Progress{files_scanned_}});
        } else {
            gathered_.push_back(SearchMessage{SearchMessage::Progress{files_scanned_}});
            send_when_full();
        }
    }

    // Messages go out together, under one lock of the channel: a few hundred at a time, before a
    // folder is read and at the end.
    static constexpr std::size_t messages_at_once = 256;

    void send_when_full() {
        if (gathered_.size() >= messages_at_once) send_gathered();
    }

    void send_gathered() {
        if (gathered_.empty()) return;
        for (const SearchMessage& m : gathered_) hits_ += std::holds_alternative<SearchMessage::Hit>(m.value) ? 1 : 0;
        sender_.send_all(std::move(gathered_));
        gathered_.clear();
    }

    void report(FileOutcome&& outcome) {
        count_file();
        done_.limited_lines += outcome.limited_lines;
        if (outcome.unreadable) note_unreadable(outcome.path);
        if (outcome.large.valid()) return report_large(std::move(outcome));
        if (stopped() || outcome.hits.empty()) return;
        hits_ += outcome.hits.size();
        sender_.send_all(std::move(outcome.hits));
    }

    // A large file: is it text (read to its end)? Then its hits, sent as they are found, a few
    // hundred at a time.
    void report_large(FileOutcome&& outcome) {
        const int fd = outcome.large.get();
        const auto nothing = [](ContentHit&&) { return true; };
        const ContentScanner::End text = own_scanner_->scan(fd, nothing, stop_, false);
        if (text == ContentScanner::End::Unreadable) note_unreadable(outcome.path);
        if (text != ContentScanner::End::Finished) return;
        own_scanner_->scan(
            fd,
            [&](ContentHit&& hit) {
                if (stopped()) return false;
                gathered_.push_back(SearchMessage{SearchMessage::Hit{SearchHit{outcome.path, hit.line, std::move(hit.excerpt)}}});
                send_when_full();
                return true;
            },
            stop_);
        if (stopped()) {
            gathered_.clear();
            return;
        }
        done_.limited_lines += own_scanner_->limited_lines();
        send_gathered();
    }

    SearchParams params_;
    Sender<SearchMessage> sender_;
    const TaskContext& task_;
    const CancelToken stop_;
    const std::size_t block_size_;
    std::vector<dev_t> pseudo_devices_;
    SearchMessage::Done done_;
    std::optional<NameMask> mask_;
    std::optional<ContentMatcher> matcher_;
    std::optional<ContentScanner> own_scanner_;
    std::optional<FileReaders> readers_;
    std::vector<Frame> stack_;
    std::vector<FileJob> batch_;  // files found, not handed to the readers yet
    std::vector<SearchMessage> gathered_;  // hits not sent yet
    std::uint64_t walked_ = 0;
    std::uint64_t files_scanned_ = 0;
    std::uint64_t hits_ = 0;
    bool stopped_ = false;
};

}  // namespace

void search_worker(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task, RepaintHandle repaint) {
    struct stat st {};
    if (::stat(params.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        sender.send(SearchMessage{SearchMessage::Refused{utf8_lossy(params.root.str())}});
    } else {
        Search(std::move(params), std::move(sender), task).run();
    }
    repaint.now();
}

}  // namespace quennel
