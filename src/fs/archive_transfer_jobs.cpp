// Index of this file:
// [SECTION] The reader of planned entries
// [SECTION] Plans
// [SECTION] The runs
#include "fs/archive_transfer_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "archive/safe_destination.h"
#include "archive/zip_directory.h"
#include "core/text.h"
#include "fs/archive_file_system.h"
#include "fs/confined_file_system.h"
#include "fs/fs_texts.h"
#include "fs/transfer_engine.h"

namespace quennel {

using quennelops::OpAnswer;
using quennelops::OpEvent;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] The reader of planned entries
//-----------------------------------------------------------------------------

// A planned file: `key` is its source path in the run (its target below the destination, which is
// made of plain names whatever the stored name was); the entry is the listed name's entry past
// `earlier` others of that name.
struct WantedEntry {
    std::string key;
    std::string listed;
    std::size_t earlier = 0;
    std::uint64_t size = 0;
    std::size_t order = 0;                                     // the entry's place in the archive
    const ZipDirectoryEntry* zip = nullptr;                    // read by our reader; else by a walk
    std::optional<std::uint64_t> local_header = std::nullopt;  // a ZIP entry's, from its central directory
};

// A ZIP file open for our reader, with its central directory.
struct OpenZip {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::unique_ptr<ZipFdSource> source;
    std::vector<ZipDirectoryEntry> directory;
    std::vector<bool> overlapping;  // per entry (overlapping_zip_entries)
};

Result<std::unique_ptr<OpenZip>> open_zip(const LocalPath& archive, const TaskContext& task) {
    auto zip = std::make_unique<OpenZip>();
    Result<UniqueFd> fd = open_regular_file(archive);
    if (!fd) return make_error(fd.error());
    zip->fd = std::move(*fd);
    struct stat st {};
    if (::fstat(zip->fd.get(), &st) != 0) return make_error(os_error_text(errno));
    zip->size = static_cast<std::uint64_t>(st.st_size);
    zip->source = std::make_unique<ZipFdSource>(zip->fd.get(), zip->size);
    Result<std::vector<ZipDirectoryEntry>> directory = read_zip_directory(*zip->source, task);
    if (!directory) return make_error(directory.error());
    zip->directory = std::move(*directory);
    zip->overlapping = overlapping_zip_entries(zip->directory);
    return zip;
}

// Whether our reader takes the entry (else libarchive reads it).
bool our_reader_takes(const ZipDirectoryEntry& entry) { return entry.encrypted() || ZipEntryData::readable(entry); }

// The run's source: the planned entries, each read once, in the plan's order, by a helper of the
// task ahead of the run's writes. Asking for an entry drops what was read ahead of the entries
// before it (a skipped file).
class PlannedEntries : public ReadOnlyArchiveFileSystem {
public:
    explicit PlannedEntries(std::vector<WantedEntry> entries) : entries_(std::move(entries)) {
        for (std::size_t i = 0; i < entries_.size(); ++i) at_.emplace(entries_[i].key, i);
    }

    Status list_dir(const LocationPath& folder, const ListOptions&, ListingSink& sink) override {
        const ArchivePath* inside = archive_path_of(folder);
        if (inside == nullptr) return make_error(fs_texts::wrong_kind_of_path.str());
        const std::string prefix = inside->is_top() ? std::string() : inside->str() + "/";
        ListedItem item;
        for (const WantedEntry& entry : entries_) {
            if (entry.key.size() <= prefix.size() || entry.key.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string_view rest = std::string_view(entry.key).substr(prefix.size());
            if (rest.find('/') != std::string_view::npos) continue;
            item.name = rest;
            item.size = entry.size;
            sink.item(item);
        }
        return {};
    }
    Result<ItemInfo> stat(const LocationPath& path) override {
        const ArchivePath* inside = archive_path_of(path);
        if (inside == nullptr) return make_error(fs_texts::wrong_kind_of_path.str());
        const auto found = at_.find(inside->str());
        if (found == at_.end()) return make_error(fs_texts::archive_item_not_found.str());
        return ItemInfo{entries_[found->second].size, std::nullopt, ItemType::File};
    }
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) final;
    bool cannot_go_on() const override { return broken_.load(); }

    // The next bytes of the entry the run reads; 0 at its end.
    virtual Result<std::size_t> take(std::size_t entry, std::span<char> buffer) = 0;
    // The run begins to read the entry.
    void begin(std::size_t entry) {
        reading_ = entry;
        reading(entry);
    }

protected:
    // The run begins to read the entry (none before it is asked for again).
    virtual void reading(std::size_t /*entry*/) {}

    const std::vector<WantedEntry> entries_;
    std::unordered_map<std::string, std::size_t> at_;
    std::atomic<bool> broken_ = false;
    std::size_t reading_ = 0;  // the entry the run reads
};

// Entries read by a walk through the archive, in its order, into a bounded queue. An entry that
// cannot be read is an error of its own and the walk goes on past it; one that libarchive cannot go
// on from is left behind by a new walk, which skips to the next entry without decoding the blocks
// before it. Past a header the walk refuses, each ZIP entry is read from its own local header, as
// the central directory places it. Only data longer than its entry states stops the run.
class WalkedEntries final : public PlannedEntries {
public:
    WalkedEntries(LocalPath archive, std::vector<WantedEntry> entries, const TaskContext& task)
        : PlannedEntries(std::move(entries)), archive_(std::move(archive)), helpers_(task) {
        threaded_ = helpers_.start([this] { read_ahead(); });
    }
    ~WalkedEntries() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        helpers_.join();
    }
    WalkedEntries(const WalkedEntries&) = delete;
    WalkedEntries& operator=(const WalkedEntries&) = delete;

    Result<std::size_t> take(std::size_t entry, std::span<char> buffer) override;

private:
    struct Chunk {
        std::size_t entry = 0;
        std::string data;
        bool end = false;
        std::optional<std::string> error;
        bool stops_run = false;
    };

    void read_ahead() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (queued_bytes_ >= queue_limit) {
                    // Full: on again once half of it was taken.
                    reader_waits_ = true;
                    changed_.wait(lock, [&] { return stop_ || queued_bytes_ <= queue_limit / 2; });
                    reader_waits_ = false;
                }
                if (stop_) break;
            }
            if (!produce()) break;
        }
        {
            std::lock_guard lock(mutex_);
            produced_all_ = true;
        }
        changed_.notify_all();
    }

    // Reads the next chunk of the planned entries into the queue; false once there is none.
    bool produce();
    Status open_current(const WantedEntry& wanted);
    Status open_at_local_header(const WantedEntry& wanted);
    // The walk is at the wanted entry: what it is read as.
    Status take_entry(const WalkEntry& entry);
    Result<std::size_t> read_current(std::span<char> buffer);
    void push(Chunk chunk) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            queued_bytes_ += chunk.data.size() + 1;
            queue_.push_back(std::move(chunk));
            wake = run_waits_;
        }
        if (wake) changed_.notify_all();
    }
    // The lock is held: a chunk leaves the queue.
    Chunk pop_front() {
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= chunk.data.size() + 1;
        if (reader_waits_ && queued_bytes_ <= queue_limit / 2) changed_.notify_all();
        return chunk;
    }
    // The current entry ended with an error.
    void fail_current(std::string error, bool stops_run = false) {
        if (stops_run) {
            halted_ = true;
            std::lock_guard lock(mutex_);
            halt_error_ = error;
        }
        push(Chunk{next_, {}, true, std::move(error), stops_run});
        close_current();
    }
    // The walk cannot go on: the next entry is sought by a new one.
    void leave_walk() {
        walk_.reset();
        renewed_ = true;
    }
    void close_current() {
        open_ = false;
        link_left_.reset();
        ++next_;
    }

    static constexpr std::size_t chunk_limit = 256 * 1024;
    static constexpr std::size_t queue_limit = 8 << 20;
    // How long the entries sought by new walks after failures may take to fail, in all: a damaged
    // block of a solid archive is decoded from its start for each entry after the damage.
    static constexpr std::chrono::seconds renewed_failures_limit{5};

    const LocalPath archive_;

    // The reading side (the helper, or the run's thread when no helper could be started).
    std::size_t next_ = 0;  // the entry being read
    bool open_ = false;
    bool halted_ = false;              // the run stops
    std::optional<std::string> dead_;  // no entry can be reached any more: each one left fails with this
    std::unique_ptr<ArchiveWalk> walk_;
    bool fresh_ = false;      // nothing of the walk's data was read: it skips entries without decoding them
    bool renewed_ = false;    // the walk was opened again after a failure
    bool by_offset_ = false;  // a header was refused: each entry is read from its own local header
    std::chrono::steady_clock::duration renewed_failures_{};
    std::unordered_map<std::string, std::size_t> seen_;  // walked file entries per listed name
    std::optional<std::string> link_left_;               // a link's target, given as its content

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    std::size_t queued_bytes_ = 0;
    bool stop_ = false;
    bool produced_all_ = false;
    bool reader_waits_ = false;  // for room in the queue
    bool run_waits_ = false;     // for a chunk
    std::string halt_error_;
    // The run's side.
    std::optional<Chunk> held_;
    std::size_t held_at_ = 0;
    bool threaded_ = false;

    HelperTeam helpers_;  // last: joined before the rest goes
};

class PlannedEntryStream final : public InputStream {
public:
    PlannedEntryStream(PlannedEntries& reader, std::size_t entry) : reader_(reader), entry_(entry) {}
    Result<std::size_t> read(std::span<char> buffer) override { return reader_.take(entry_, buffer); }

private:
    PlannedEntries& reader_;
    std::size_t entry_;
};

Result<std::unique_ptr<InputStream>> PlannedEntries::open_read(const LocationPath& path) {
    const ArchivePath* inside = archive_path_of(path);
    if (inside == nullptr) return make_error(fs_texts::wrong_kind_of_path.str());
    const auto found = at_.find(inside->str());
    if (found == at_.end() || found->second < reading_) return make_error(fs_texts::archive_item_not_found.str());
    begin(found->second);
    return std::unique_ptr<InputStream>(std::make_unique<PlannedEntryStream>(*this, found->second));
}

Result<std::size_t> WalkedEntries::take(std::size_t entry, std::span<char> buffer) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (held_ && held_->entry == entry) {
            if (held_->error) {
                if (held_->stops_run) broken_.store(true);
                return make_error(*held_->error);
            }
            if (held_at_ < held_->data.size()) {
                const std::size_t n = std::min(buffer.size(), held_->data.size() - held_at_);
                held_->data.copy(buffer.data(), n, held_at_);
                held_at_ += n;
                return n;
            }
            if (held_->end) return std::size_t{0};
        }
        if (held_ && held_->entry > entry) return make_error(fs_texts::archive_item_not_found.str());
        held_.reset();
        while (!queue_.empty() && queue_.front().entry < entry) pop_front();
        if (!queue_.empty()) {
            held_ = pop_front();
            held_at_ = 0;
            continue;
        }
        if (!threaded_) {
            lock.unlock();
            const bool more = produce();
            lock.lock();
            if (!more && queue_.empty()) produced_all_ = true;
            if (!more || !queue_.empty()) continue;
        }
        if (produced_all_) {
            if (!halt_error_.empty()) broken_.store(true);
            return make_error(halt_error_.empty() ? fs_texts::archive_item_not_found.str() : halt_error_);
        }
        run_waits_ = true;
        changed_.wait(lock, [&] { return !queue_.empty() || produced_all_; });
        run_waits_ = false;
    }
}

bool WalkedEntries::produce() {
    if (halted_ || next_ >= entries_.size()) return false;
    const WantedEntry& wanted = entries_[next_];
    if (dead_) {
        fail_current(*dead_);
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    // An entry sought by a renewed walk that fails adds to the time such failures may take.
    const auto failed = [&](std::string error) {
        if (renewed_) {
            renewed_failures_ += std::chrono::steady_clock::now() - started;
            if (renewed_failures_ > renewed_failures_limit) dead_ = error;
        }
        fail_current(std::move(error));
        return true;
    };
    if (!open_) {
        if (Status opened = open_current(wanted); !opened) return failed(opened.error());
        open_ = true;
    }
    const std::size_t length = static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted.size + 1, 1, chunk_limit));
    Chunk chunk{next_, std::string(length, '\0'), false, std::nullopt};
    std::size_t at = 0;
    while (at < length) {
        Result<std::size_t> got = read_current(std::span<char>(chunk.data.data() + at, length - at));
        if (!got) {
            if (walk_->size_disagreed()) {
                fail_current(got.error(), true);
                return true;
            }
            if (walk_->broken()) leave_walk();
            return failed(got.error());
        }
        if (*got == 0) {
            chunk.end = true;
            break;
        }
        at += *got;
    }
    chunk.data.resize(at);
    const bool end = chunk.end;
    push(std::move(chunk));
    if (end) close_current();
    return true;
}

Status WalkedEntries::open_current(const WantedEntry& wanted) {
    bool from_start = false;  // the walk was opened again for this entry
    for (;;) {
        if (by_offset_ && wanted.local_header) return open_at_local_header(wanted);
        if (!walk_) {
            Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(archive_, archive_format_of(archive_.str()));
            if (!walk) {
                dead_ = walk.error();
                return make_error(walk.error());
            }
            walk_ = std::move(*walk);
            fresh_ = true;
            seen_.clear();
        }
        Result<std::optional<WalkEntry>> next = walk_->next();
        if (!next) {
            // A walk that decoded data may have to decode a block it cannot to skip it; a new one
            // skips it unread.
            if (!fresh_) {
                leave_walk();
                continue;
            }
            if (wanted.local_header) {
                by_offset_ = true;
                walk_.reset();
                continue;
            }
            dead_ = next.error();
            return make_error(next.error());
        }
        if (!*next) {
            walk_.reset();
            if (from_start) return make_error(archive_reader_texts::entry_not_found);
            from_start = true;
            continue;
        }
        const WalkEntry& entry = **next;
        if (entry.type == WalkEntryType::Folder) continue;
        const std::string name = listed_name(entry.stored_name);
        if (seen_[name]++ != wanted.earlier || name != wanted.listed) continue;
        return take_entry(entry);
    }
}

Status WalkedEntries::open_at_local_header(const WantedEntry& wanted) {
    walk_.reset();
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_zip_stream_at(archive_, *wanted.local_header);
    if (!walk) return make_error(walk.error());
    walk_ = std::move(*walk);
    fresh_ = true;
    Result<std::optional<WalkEntry>> next = walk_->next();
    if (!next) return make_error(next.error());
    if (!*next || listed_name((*next)->stored_name) != wanted.listed) return make_error(archive_reader_texts::entry_not_found);
    return take_entry(**next);
}

Status WalkedEntries::take_entry(const WalkEntry& entry) {
    if (entry.encrypted) {
        return make_error(walk_->format() == ArchiveFormat::Zip ? encrypted_zip_entry_text() : archive_reader_texts::password_required);
    }
    if (entry.type == WalkEntryType::Other) return make_error(archive_texts::not_regular_file.str());
    if (entry.type == WalkEntryType::Link) link_left_ = entry.link_target;
    return {};
}

Result<std::size_t> WalkedEntries::read_current(std::span<char> buffer) {
    if (link_left_) {
        const std::size_t n = std::min(buffer.size(), link_left_->size());
        link_left_->copy(buffer.data(), n);
        link_left_->erase(0, n);
        return n;
    }
    fresh_ = false;
    return walk_->read(buffer);
}

// A ZIP's entries read by our reader on several helpers at once, each small entry whole into a slot
// of its own, out of order but at most a window ahead of the run; a large entry is read by the run
// itself when it comes to it.
class ZipEntries final : public PlannedEntries {
public:
    ZipEntries(std::shared_ptr<const OpenZip> zip, std::vector<WantedEntry> entries, const TaskContext& task)
        : PlannedEntries(std::move(entries)), zip_(std::move(zip)), helpers_(task) {
        const std::size_t wanted = std::clamp<std::size_t>(hardware_threads(), 1, 4);
        for (std::size_t i = 0; i < wanted && helpers_.start([this] { read_ahead(); }); ++i) ++readers_;
    }
    ~ZipEntries() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        helpers_.join();
    }
    ZipEntries(const ZipEntries&) = delete;
    ZipEntries& operator=(const ZipEntries&) = delete;

    Result<std::size_t> take(std::size_t entry, std::span<char> buffer) override {
        if (direct_) return read_direct(buffer);
        if (!held_) {
            std::unique_lock lock(mutex_);
            auto found = slots_.find(entry);
            if (found == slots_.end() && readers_ == 0) {
                lock.unlock();
                Slot slot = read_slot(entries_[entry]);
                lock.lock();
                found = slots_.emplace(entry, std::move(slot)).first;
            }
            if (found == slots_.end()) {
                run_waits_ = true;
                changed_.wait(lock, [&] { return slots_.count(entry) > 0; });
                run_waits_ = false;
                found = slots_.find(entry);
            }
            held_ = std::move(found->second);
            slots_.erase(found);
            slot_bytes_ -= held_->data.size();
            if (readers_wait_ > 0) changed_.notify_all();
            held_at_ = 0;
        }
        if (held_->direct) {
            Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(*zip_->source, *entries_[entry].zip);
            if (!data) return make_error(data.error());
            direct_ = std::move(*data);
            return read_direct(buffer);
        }
        if (held_->error) {
            if (held_->disagreed) broken_.store(true);
            return make_error(*held_->error);
        }
        const std::size_t n = std::min(buffer.size(), held_->data.size() - held_at_);
        held_->data.copy(buffer.data(), n, held_at_);
        held_at_ += n;
        return n;
    }

private:
    struct Slot {
        std::string data;
        std::optional<std::string> error;
        bool disagreed = false;  // the data is not the size the archive states
        bool direct = false;     // too large to be read ahead: the run reads it
    };

    static constexpr std::uint64_t small_entry = 1 << 20;
    static constexpr std::size_t window = 256;
    static constexpr std::size_t bytes_limit = 16 << 20;

    void reading(std::size_t entry) override {
        held_.reset();
        direct_.reset();
        std::lock_guard lock(mutex_);
        run_at_ = entry;
        for (auto slot = slots_.begin(); slot != slots_.end() && slot->first < entry;) {
            slot_bytes_ -= slot->second.data.size();
            slot = slots_.erase(slot);
        }
        claim_ = std::max(claim_, entry);
        if (readers_wait_ > 0) changed_.notify_all();
    }

    Result<std::size_t> read_direct(std::span<char> buffer) {
        Result<std::size_t> got = direct_->read(buffer);
        if (!got && direct_->size_disagreed()) broken_.store(true);
        return got;
    }

    Slot read_slot(const WantedEntry& wanted) const {
        Slot slot;
        if (wanted.size > small_entry) {
            slot.direct = true;
            return slot;
        }
        Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(*zip_->source, *wanted.zip);
        if (!data) {
            slot.error = data.error();
            return slot;
        }
        slot.data.resize(static_cast<std::size_t>(wanted.size) + 1);
        std::size_t at = 0;
        for (;;) {
            Result<std::size_t> got = (*data)->read(std::span<char>(slot.data.data() + at, slot.data.size() - at));
            if (!got) {
                slot.error = got.error();
                slot.disagreed = (*data)->size_disagreed();
                slot.data.clear();
                return slot;
            }
            if (*got == 0) break;
            at += *got;
            if (at == slot.data.size()) slot.data.resize(at + 4096);  // more than stated: the reader refuses it next
        }
        slot.data.resize(at);
        return slot;
    }

    void read_ahead() {
        for (;;) {
            std::size_t entry = 0;
            {
                std::unique_lock lock(mutex_);
                const auto may_claim = [&] {
                    return stop_ || claim_ >= entries_.size() || (claim_ < run_at_ + window && slot_bytes_ < bytes_limit);
                };
                if (!may_claim()) {
                    ++readers_wait_;
                    changed_.wait(lock, may_claim);
                    --readers_wait_;
                }
                if (stop_ || claim_ >= entries_.size()) return;
                entry = claim_++;
            }
            Slot slot = read_slot(entries_[entry]);
            std::lock_guard lock(mutex_);
            if (entry < run_at_) continue;  // the run went past it
            slot_bytes_ += slot.data.size();
            slots_.emplace(entry, std::move(slot));
            if (run_waits_) changed_.notify_all();
        }
    }

    const std::shared_ptr<const OpenZip> zip_;
    // The run's side.
    std::optional<Slot> held_;
    std::size_t held_at_ = 0;
    std::unique_ptr<ZipEntryData> direct_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::size_t, Slot> slots_;
    std::size_t slot_bytes_ = 0;
    std::size_t claim_ = 0;   // the next entry a helper takes
    std::size_t run_at_ = 0;  // the entry the run reads
    std::size_t readers_ = 0;
    std::size_t readers_wait_ = 0;
    bool run_waits_ = false;
    bool stop_ = false;

    HelperTeam helpers_;  // last: joined before the rest goes
};

// A ZIP some of whose entries our reader lacks (a method it does not decode): those are read by a
// walk of libarchive's, which looks for nothing else, and the others by our reader, so that an
// entry libarchive cannot go past costs only the entries it alone reads.
class MixedZipEntries final : public PlannedEntries {
public:
    MixedZipEntries(std::shared_ptr<const OpenZip> zip, LocalPath archive, std::vector<WantedEntry> entries, const TaskContext& task)
        : PlannedEntries(entries) {
        std::vector<WantedEntry> ours;
        std::vector<WantedEntry> walked;
        for (WantedEntry& entry : entries) {
            std::vector<WantedEntry>& side = entry.zip ? ours : walked;
            route_.push_back({entry.zip != nullptr, side.size()});
            side.push_back(std::move(entry));
        }
        walked_ = std::make_unique<WalkedEntries>(std::move(archive), std::move(walked), task);
        ours_ = std::make_unique<ZipEntries>(std::move(zip), std::move(ours), task);
    }

    Result<std::size_t> take(std::size_t entry, std::span<char> buffer) override {
        const Route& route = route_[entry];
        return side(route).take(route.at, buffer);
    }
    bool cannot_go_on() const override { return broken_.load() || ours_->cannot_go_on() || walked_->cannot_go_on(); }

private:
    struct Route {
        bool ours = false;
        std::size_t at = 0;  // the entry's place among its reader's
    };

    PlannedEntries& side(const Route& route) { return route.ours ? static_cast<PlannedEntries&>(*ours_) : *walked_; }
    void reading(std::size_t entry) override {
        const Route& route = route_[entry];
        side(route).begin(route.at);
    }

    std::vector<Route> route_;
    std::unique_ptr<WalkedEntries> walked_;
    std::unique_ptr<ZipEntries> ours_;
};

//-----------------------------------------------------------------------------
// [SECTION] Plans
//-----------------------------------------------------------------------------

// The plan of a run out of an archive: the folders first (each before the folders below it), then
// the files; of two files at one target, the later.
class PlanBuilder {
public:
    explicit PlanBuilder(LocalPath destination) : destination_(std::move(destination)) {}

    void problem(PathString path, std::string message) { plan_.problems.push_back({std::move(path), std::move(message)}); }

    // `mode`: the folder entry's stored mode (0: none stated).
    void folder(const std::string& relative, bool implied, std::uint32_t mode = 0) {
        if (relative.empty()) return;
        if (mode != 0) folder_permissions_[relative] = written_permissions(mode);
        if (const auto found = folder_at_.find(relative); found != folder_at_.end()) {
            if (!implied) folders_[found->second].implied = false;
            return;
        }
        const std::optional<ArchivePath> source = ArchivePath::from_text(relative);
        if (!source) return;
        for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
            folder(relative.substr(0, slash), true);
        }
        folder_at_.emplace(relative, folders_.size());
        folders_.push_back({*source, path_below(destination_, relative), 0, true, implied});
    }

    void file(WantedEntry wanted, std::optional<FileTime> modified, std::uint32_t permissions, const PathString& name) {
        const std::optional<ArchivePath> source = ArchivePath::from_text(wanted.key);
        if (!source) {
            problem(name, archive_texts::unsafe_entry_path.str());
            return;
        }
        const std::size_t slash = wanted.key.rfind('/');
        if (slash != std::string::npos) folder(wanted.key.substr(0, slash), true);
        if (const auto found = file_at_.find(wanted.key); found != file_at_.end()) {
            files_[found->second].dropped = true;
            file_at_.erase(found);
        }
        file_at_.emplace(wanted.key, files_.size());
        PlannedItem item{*source, path_below(destination_, wanted.key), wanted.size, false, false, modified, permissions};
        files_.push_back({std::move(item), std::move(wanted), false});
    }

    // The plan and the entries the reader reads, in one order; in the archive's order when `sort`.
    std::pair<TransferPlan, std::vector<WantedEntry>> finish(bool sort) {
        if (sort) std::stable_sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.wanted.order < b.wanted.order; });
        std::vector<WantedEntry> entries;
        plan_.items = std::move(folders_);
        for (File& file : files_) {
            if (file.dropped) continue;
            // A file and a folder of one name: the folder is made, the file is an error of the run.
            if (folder_at_.count(file.wanted.key) > 0) {
                problem(path_below(destination_, file.wanted.key).str(), archive_texts::name_claimed_twice.str());
                continue;
            }
            plan_.items.push_back(std::move(file.item));
            entries.push_back(std::move(file.wanted));
        }
        return {std::move(plan_), std::move(entries)};
    }

    // The permission bits of the folders whose entries state a mode, by relative path.
    std::unordered_map<std::string, std::uint32_t> take_folder_permissions() { return std::move(folder_permissions_); }

private:
    struct File {
        PlannedItem item;
        WantedEntry wanted;
        bool dropped = false;
    };
    LocalPath destination_;
    TransferPlan plan_;
    std::vector<PlannedItem> folders_;
    std::unordered_map<std::string, std::size_t> folder_at_;
    std::vector<File> files_;
    std::unordered_map<std::string, std::size_t> file_at_;
    std::unordered_map<std::string, std::uint32_t> folder_permissions_;
};

struct Prepared {
    TransferPlan plan;
    std::vector<WantedEntry> entries;
    std::unordered_map<std::string, std::uint32_t> folder_permissions;
    std::shared_ptr<const OpenZip> zip;  // our reader's; none: a walk
};

enum class ZipKind : std::uint8_t { File, Folder, Other };

ZipKind kind_of(const ZipDirectoryEntry& entry) {
    if (zip_entry_is_folder(entry)) return ZipKind::Folder;
    // The Unix mode of the upper external attributes, when the entry was made on Unix.
    const std::uint32_t type = zip_unix_mode(entry) & S_IFMT;
    if (type == 0 || type == S_IFREG || type == S_IFLNK) return ZipKind::File;  // a link: its target as a file's content
    return ZipKind::Other;
}

// A whole ZIP from its central directory: names made safe by the ZIP rule, an unsafe one reported
// and left out.
Prepared plan_whole_zip(const LocalPath& archive, const LocalPath& destination, const TaskContext& task) {
    Prepared prepared;
    Result<std::unique_ptr<OpenZip>> zip = open_zip(archive, task);
    if (!zip) {
        prepared.plan.problems.push_back({archive.str(), zip.error()});
        return prepared;
    }
    PlanBuilder builder(destination);
    std::unordered_map<std::string, std::size_t> held;  // entries per listed name so far
    for (std::size_t i = 0; i < (*zip)->directory.size(); ++i) {
        const ZipDirectoryEntry& entry = (*zip)->directory[i];
        const std::string name = zip_name_text(entry);
        const std::optional<std::string> relative = zip_extraction_target(name);
        if (!relative) {
            builder.problem(name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        const ZipKind kind = kind_of(entry);
        if ((*zip)->overlapping[i]) {
            builder.problem(relative->empty() ? name : path_below(destination, *relative).str(), archive_texts::overlapping_entry.str());
            continue;
        }
        if (kind == ZipKind::Folder) {
            builder.folder(*relative, false, zip_unix_mode(entry));
            continue;
        }
        if (kind == ZipKind::Other) {
            builder.problem(path_below(destination, *relative).str(), archive_texts::not_regular_file.str());
            continue;
        }
        if (relative->empty()) {
            builder.problem(name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (entry.encrypted()) {
            builder.problem(path_below(destination, *relative).str(), encrypted_zip_entry_text());
            continue;
        }
        std::string listed = listed_name(name);
        const std::size_t earlier = held[listed]++;
        builder.file(WantedEntry{*relative, std::move(listed), earlier, entry.size, i, our_reader_takes(entry) ? &entry : nullptr,
                                 entry.local_header_offset},
                     std::nullopt, written_permissions(zip_unix_mode(entry)), name);
    }
    std::tie(prepared.plan, prepared.entries) = builder.finish(false);
    prepared.folder_permissions = builder.take_folder_permissions();
    prepared.zip = std::move(*zip);
    return prepared;
}

// A whole 7z from its headers, walked once without their data (a solid archive is not
// decompressed for it): names by the 7z rule; an escaping name ends the plan there.
Prepared plan_whole_7z(const LocalPath& archive, const LocalPath& destination) {
    Prepared prepared;
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(archive, ArchiveFormat::SevenZip);
    if (!walk) {
        prepared.plan.problems.push_back({archive.str(), walk.error()});
        return prepared;
    }
    PlanBuilder builder(destination);
    std::unordered_map<std::string, std::size_t> held;
    for (std::size_t i = 0;; ++i) {
        Result<std::optional<WalkEntry>> next = (*walk)->next();
        if (!next) {
            builder.problem(archive.str(), next.error());
            break;
        }
        if (!*next) break;
        const WalkEntry& entry = **next;
        const std::optional<std::string> relative = sevenz_extraction_target(entry.stored_name);
        if (!relative) {
            builder.problem(archive.str(), fill(archive_reader_texts::escapes_destination, {entry.stored_name}));
            break;
        }
        if (entry.type == WalkEntryType::Folder) {
            builder.folder(*relative, false, entry.mode);
            continue;
        }
        if (entry.type == WalkEntryType::Other) {
            builder.problem(path_below(destination, *relative).str(), archive_texts::not_regular_file.str());
            continue;
        }
        if (relative->empty()) {
            builder.problem(entry.stored_name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (entry.encrypted) {
            builder.problem(path_below(destination, *relative).str(), archive_reader_texts::password_required);
            continue;
        }
        std::string listed = listed_name(entry.stored_name);
        const std::size_t earlier = held[listed]++;
        const std::uint64_t size = entry.type == WalkEntryType::Link ? entry.link_target.size() : entry.size.value_or(0);
        builder.file(WantedEntry{*relative, std::move(listed), earlier, size, i, nullptr}, entry.modified, written_permissions(entry.mode),
                     entry.stored_name);
    }
    std::tie(prepared.plan, prepared.entries) = builder.finish(false);
    prepared.folder_permissions = builder.take_folder_permissions();
    return prepared;
}

// Items copied out of a tab: each target checked by the copy-out rule; the files in the archive's
// order, so that one walk reads them all.
Prepared plan_copy_out(const LocalPath& archive, const LocalPath& destination, const std::vector<ExtractItem>& items, const TaskContext& task) {
    Prepared prepared;
    std::shared_ptr<const OpenZip> zip;
    // The entries of each listed name, in directory order.
    std::unordered_map<std::string, std::vector<std::size_t>> zip_entries;
    if (archive_format_of(archive.str()) == ArchiveFormat::Zip) {
        if (Result<std::unique_ptr<OpenZip>> opened = open_zip(archive, task)) {
            zip = std::move(*opened);
            for (std::size_t i = 0; i < zip->directory.size(); ++i) {
                const ZipDirectoryEntry& entry = zip->directory[i];
                if (!zip_entry_is_folder(entry)) zip_entries[listed_name(zip_name_text(entry))].push_back(i);
            }
        }
    }
    PlanBuilder builder(destination);
    for (const ExtractItem& item : items) {
        const std::optional<std::string> target = copy_out_target(item.relative);
        if (!target) {
            builder.problem(item.inner_name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (item.is_dir) {
            builder.folder(*target, false, item.mode);
            continue;
        }
        const PathString shown = path_below(destination, *target).str();
        if (const std::uint32_t type = item.mode & S_IFMT; type != 0 && type != S_IFREG && type != S_IFLNK && type != S_IFDIR) {
            builder.problem(shown, archive_texts::not_regular_file.str());
            continue;
        }
        std::string listed = listed_name(item.inner_name);
        const std::size_t earlier = std::max<std::size_t>(item.entries, 1) - 1;
        const ZipDirectoryEntry* entry = nullptr;
        std::optional<std::uint64_t> local_header;
        if (zip) {
            const auto found = zip_entries.find(listed);
            if (found == zip_entries.end() || found->second.size() <= earlier) {
                builder.problem(shown, archive_reader_texts::entry_not_found);
                continue;
            }
            const std::size_t at = found->second[earlier];
            if (zip->overlapping[at]) {
                builder.problem(shown, archive_texts::overlapping_entry.str());
                continue;
            }
            if (zip->directory[at].encrypted()) {
                builder.problem(shown, encrypted_zip_entry_text());
                continue;
            }
            if (our_reader_takes(zip->directory[at])) entry = &zip->directory[at];
            local_header = zip->directory[at].local_header_offset;
        }
        builder.file(WantedEntry{*target, std::move(listed), earlier, item.size, item.order, entry, local_header}, std::nullopt,
                     written_permissions(item.mode), item.inner_name);
    }
    std::tie(prepared.plan, prepared.entries) = builder.finish(true);
    prepared.folder_permissions = builder.take_folder_permissions();
    prepared.zip = std::move(zip);
    return prepared;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The runs
//-----------------------------------------------------------------------------

void extraction_worker(ExtractJob job, TaskContext& task) {
    if (job.make_destination) {
        Result<LocalPath> folder = make_extract_here_folder(job.archive);
        if (!folder) {
            job.events.send(OpEvent::Totals{0, 0});
            job.events.send(OpEvent::Error{job.archive.str(), fill(tr(archive_texts::cannot_extract_here), {folder.error()})});
            job.events.send(OpEvent::Finished{0, 1});
            return;
        }
        job.destination = std::move(*folder);
    }
    Prepared prepared;
    if (!job.whole) {
        prepared = plan_copy_out(job.archive, job.destination, job.items, task);
    } else {
        switch (archive_format_of(job.archive.str())) {
            case ArchiveFormat::Zip: prepared = plan_whole_zip(job.archive, job.destination, task); break;
            case ArchiveFormat::SevenZip: prepared = plan_whole_7z(job.archive, job.destination); break;
            case ArchiveFormat::Other:
                prepared.plan.problems.push_back({job.archive.str(), archive_texts::unsupported_for_extraction.str()});
                break;
        }
    }
    if (task.canceled()) {  // the plan stopped where it was: nothing to report of it
        job.events.send(OpEvent::Totals{0, 0});
        job.events.send(OpEvent::Canceled{});
        return;
    }
    Result<std::unique_ptr<ConfinedFileSystem>> destination = ConfinedFileSystem::open(job.destination);
    if (!destination) {
        job.events.send(OpEvent::Totals{0, 0});
        job.events.send(OpEvent::Error{job.destination.str(), destination.error()});
        job.events.send(OpEvent::Finished{0, 1});
        return;
    }
    (*destination)->limit_folder_permissions(std::move(prepared.folder_permissions));
    // Declared before the engine's helpers: the reader's helper is stopped after the run.
    std::unique_ptr<PlannedEntries> source;
    const auto ours = [](const WantedEntry& entry) { return entry.zip != nullptr; };
    if (prepared.zip && std::all_of(prepared.entries.begin(), prepared.entries.end(), ours)) {
        source = std::make_unique<ZipEntries>(std::move(prepared.zip), std::move(prepared.entries), task);
    } else if (prepared.zip && std::any_of(prepared.entries.begin(), prepared.entries.end(), ours)) {
        source = std::make_unique<MixedZipEntries>(std::move(prepared.zip), job.archive, std::move(prepared.entries), task);
    } else {
        source = std::make_unique<WalkedEntries>(job.archive, std::move(prepared.entries), task);
    }
    TransferJob run{std::move(job.events), std::move(job.answers), source.get(), destination->get(), {}, job.destination};
    run.name_targets = true;
    run.plan = std::move(prepared.plan);
    run.replace_existing = job.whole;
    run_transfer(std::move(run), task);
}

}  // namespace quennel
