// Index of this file:
// [SECTION] Reading a folder
// [SECTION] Loading a tab
// [SECTION] Background listings
// [SECTION] A tab's listings
#include "pane/listing.h"

#include <cstring>
#include <numeric>

#include "core/bit_mix.h"
#include "core/memory_pages.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "fs/location.h"
#include "fs/location_text.h"
#include "pane/entry_order.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a folder
//-----------------------------------------------------------------------------

namespace {

// How a listing's entries are to be ordered (see list_sorted_entries).
struct EntryOrdering {
    const SortOptions& sort;
    std::optional<FileEntry>& head;
    const TaskContext& task;
};

// Two lanes of a 64-bit hash, each step a multiply and a shift.
struct HashLanes {
    std::uint64_t a;
    std::uint64_t b;

    void add(std::uint64_t w) {
        a = (a ^ w) * 0x9e3779b97f4a7c15ULL;
        a ^= a >> 29;
        b = (b + w) * 0xc2b2ae3d27d4eb4fULL;
        b ^= b >> 31;
    }
    void add_bytes(std::string_view s) {
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            add(w);
        }
        std::uint64_t tail = 0;
        if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
        add(tail ^ (std::uint64_t{s.size()} << 56));
    }
};

// The sum of each entry's hash with its position: the digest of what same_entry compares.
class DigestSum {
public:
    void add(const FileEntry& e, std::size_t position) {
        const PathString* f = e.folder.get();
        if (f != folder_ || !folder_known_) {
            folder_ = f;
            folder_known_ = true;
            folder_hash_ = HashLanes{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL};
            if (f != nullptr) folder_hash_.add_bytes(*f);
            folder_hash_.add(f != nullptr ? 1 : 0);
        }
        HashLanes h = folder_hash_;
        h.add_bytes(e.file_name());
        h.add(e.size);
        h.add(static_cast<std::uint64_t>(*e.modified));
        h.add(position << 2 | (e.is_parent ? 2u : 0u) | (e.is_dir ? 1u : 0u));
        sum_.low += mix_bits(h.a);
        sum_.high += mix_bits(h.b);
    }
    void add(const ListingDigest& d) {
        sum_.low += d.low;
        sum_.high += d.high;
    }
    const ListingDigest& digest() const { return sum_; }

private:
    ListingDigest sum_;
    const PathString* folder_ = nullptr;
    bool folder_known_ = false;
    HashLanes folder_hash_{0, 0};
};

// Fills an entry from a listed item; `plain`: the name needs no single_line_text.
void fill_entry(FileEntry& e, const ListedItem& item, const SharedFolder& folder, bool plain) {
    if (plain) {
        e.name = std::string(item.name);  // made at its length, where assign() would give a long name twice the room
    } else {
        e.name = single_line_text(item.name);
        e.raw_name = RawName(item.name);
    }
    e.folder = folder;
    e.is_link = item.type == ItemType::Link;
    e.link_to_folder = e.is_link && item.link_to_folder;
    e.is_dir = item.type == ItemType::Folder;
    e.size = e.is_dir ? 0 : item.size;
    e.modified = item.modified;
    e.is_hidden = item.is_hidden;
}

// Builds each entry in place in the listing's vector, as the file system hands the items over. With
// an ordering, a listing that comes whole is ordered first and each entry made once, at its place,
// by several threads for a large one.
class EntrySink final : public ListingSink {
public:
    EntrySink(std::vector<FileEntry>& entries, const SharedFolder& folder, std::vector<std::string>* refused,
              const EntryOrdering* ordering = nullptr, bool links_to_folders_as_folders = false)
        : entries_(entries),
          folder_(folder),
          refused_(refused),
          ordering_(ordering),
          links_to_folders_as_folders_(links_to_folders_as_folders) {}

    void reserve(std::size_t count) override { reserve_in_huge_pages(entries_, count + (ordering_ != nullptr && ordering_->head ? 1 : 0)); }

    void item(const ListedItem& item) override {
        FileEntry& e = entries_.emplace_back();
        fill_entry(e, item, folder_, !needs_single_line_text(item.name));
        // A server's link to a folder is shown, sorted and entered as a folder, still marked as a link
        // (a tree walk lists it again as the link it is, and never enters it).
        if (links_to_folders_as_folders_ && e.link_to_folder) e.is_dir = true;
    }

    void items(const ListedItems& all) override {
        if (ordering_ == nullptr || !entries_.empty()) {
            ListingSink::items(all);
            return;
        }
        // Whether each name is shown as it is, found by the order's threads for the fill's.
        std::unique_ptr<bool[]> plain = huge_page_array<bool>(all.size());
        const std::vector<std::uint32_t> order = listing_order(
            all.size(),
            [&all, &plain](std::size_t i, std::string& scratch) {
                const ListedItem item = all.at(i);
                OrderFields f;
                f.name = item.name;
                plain[i] = !needs_single_line_text(item.name);
                if (!plain[i]) {
                    scratch = single_line_text(item.name);
                    f.name = scratch;
                }
                f.is_dir = item.type == ItemType::Folder;
                f.size = f.is_dir ? 0 : item.size;
                f.modified = item.modified;
                return f;
            },
            ordering_->sort, ordering_->task);
        const std::size_t lead = ordering_->head ? 1 : 0;
        const std::size_t n = order.size();
        const std::size_t parts = listing_parts(n);
        const auto range = [&](std::size_t p) { return std::pair{n * p / parts, n * (p + 1) / parts}; };
        HelperTeam helpers(ordering_->task);
        std::vector<ListingDigest> sums(parts);
        // Each item is read in the file system's order (one pass through its memory) and made at its
        // place: `place_of` is the order's inverse. The entries' pages are made by the threads, the
        // entries then made empty here and filled there.
        std::unique_ptr<std::uint32_t[]> place_of = huge_page_array<std::uint32_t>(n);
        reserve_in_huge_pages(entries_, lead + n);
        run_parts(helpers, parts, [&](std::size_t p) {
            const auto [begin, end] = range(p);
            for (std::size_t k = begin; k < end; ++k) place_of[order[k]] = static_cast<std::uint32_t>(k);
            if (parts > 1) populate_for_writing(entries_.data() + lead + begin, (end - begin) * sizeof(FileEntry));
        });
        entries_.resize(lead + n);
        if (ordering_->head) entries_[0] = std::move(*ordering_->head);
        run_parts(helpers, parts, [&](std::size_t p) {
            const auto [begin, end] = range(p);
            // The same folder, counted in a count of this thread's own: the entries' copies do not
            // all write one counter from every thread.
            const SharedFolder folder(std::make_shared<SharedFolder>(folder_), folder_.get());
            constexpr std::size_t ahead = 16;  // the entries a few items on are fetched meanwhile
            DigestSum sum;                     // each entry hashed as it is made
            for (std::size_t i = begin; i < end; ++i) {
                if (i + ahead < end) {
                    const FileEntry* next = entries_.data() + lead + place_of[i + ahead];
                    __builtin_prefetch(next, 1);
                    __builtin_prefetch(reinterpret_cast<const char*>(next) + sizeof(FileEntry) - 1, 1);
                }
                const std::size_t at = lead + place_of[i];
                fill_entry(entries_[at], all.at(i), folder, plain[i]);
                sum.add(entries_[at], at);
            }
            sums[p] = sum.digest();
        });
        DigestSum digest;
        if (lead != 0) digest.add(entries_[0], 0);
        for (const ListingDigest& d : sums) digest.add(d);
        digest_ = digest.digest();
        ordered_ = true;
    }

    void refused(std::string_view name) override {
        if (refused_ != nullptr) refused_->emplace_back(name);
    }

    // Whether the entries came in order, with the head; their digest then.
    bool ordered() const { return ordered_; }
    const ListingDigest& digest() const { return digest_; }

private:
    std::vector<FileEntry>& entries_;
    const SharedFolder& folder_;
    std::vector<std::string>* refused_;
    const EntryOrdering* ordering_;
    bool links_to_folders_as_folders_ = false;
    bool ordered_ = false;
    ListingDigest digest_;
};

// The items of `folder` as entries in the order of `sort`, `head` (the ".." row) in front when given;
// the head is left where it is when the listing fails. `digest` is set when the entries were hashed
// as they were made.
ListingResult list_sorted_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options,
                                  const SortOptions& sort, std::optional<FileEntry>& head, std::vector<std::string>* refused,
                                  std::optional<ListingDigest>& digest) {
    std::vector<FileEntry> entries;
    const EntryOrdering ordering{sort, head, options.task};
    EntrySink sink(entries, shared, refused, &ordering, remote_path_of(folder) != nullptr);
    if (Status listed = fs.list_dir(folder, options, sink); !listed) return make_error(listed.error());
    if (sink.ordered()) digest = sink.digest();
    else sort_listing(entries, std::move(head), sort, options.task);
    return entries;
}

}  // namespace

ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options,
                                  std::vector<std::string>* refused) {
    std::vector<FileEntry> entries;
    EntrySink sink(entries, shared, refused, nullptr, remote_path_of(folder) != nullptr);
    if (Status listed = fs.list_dir(folder, options, sink); !listed) return make_error(listed.error());
    return entries;
}

ListingResult list_local_folder(const LocalPath& folder, bool show_hidden, const TaskContext& task) {
    const SharedFolder shared = std::make_shared<const PathString>(normalize_path(folder.str()));
    return list_folder_entries(local_file_system(), folder, shared, ListOptions{.skip_hidden = !show_hidden, .task = task});
}

//-----------------------------------------------------------------------------
// [SECTION] Loading a tab
//-----------------------------------------------------------------------------

namespace {

SortOptions load_sort_options(const Tab& tab) {
    SortOptions o;
    o.folders_first = true;
    o.column = tab.sort_column;
    o.order = tab.sort_order;
    return o;  // no folder sizes at load time: folders count as 0
}

// The path of the entry under the cursor, before the entries are replaced.
std::optional<PathString> remember_cursor(const Tab& tab) {
    if (tab.cursor < tab.entries.size()) return tab.entries[tab.cursor].path();
    return std::nullopt;
}

// Removes every selected path that names no current entry: one look-up per entry, linear.
void prune_selection(Tab& tab) {
    if (tab.selection.empty()) return;
    tab.selection.begin_marking();
    std::string buffer;
    std::size_t kept = 0;
    for (const FileEntry& e : tab.entries) {
        if (e.is_parent) continue;
        buffer.clear();
        e.append_path(buffer);
        if (tab.selection.mark(buffer) && ++kept == tab.selection.size()) return;  // all still there
    }
    tab.selection.drop_unmarked();
}

// What a listing task found out for the take-in (see ListingReply).
struct Prepared {
    const std::optional<PathString>* cursor_path = nullptr;
    std::optional<std::size_t> cursor_at;
    std::vector<std::size_t>* all_positions = nullptr;
    std::optional<ListingDigest> digest;
};

// The position of the entry with the normalized path `key`.
std::optional<std::size_t> position_of_path(const std::vector<FileEntry>& entries, std::string_view key) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].has_path(key)) return i;
    }
    return std::nullopt;
}

// Cursor and path text after the entries were replaced.
void settle(Tab& tab, const std::optional<PathString>& remembered, const Prepared& prepared) {
    if (remembered) {
        const PathString key = normalize_path(*remembered);
        std::optional<std::size_t> at;
        const bool looked_for = prepared.cursor_path != nullptr && *prepared.cursor_path == key;
        if (looked_for) at = prepared.cursor_at;
        if (at && (*at >= tab.entries.size() || !tab.entries[*at].has_path(key))) at.reset();
        if (!at && !(looked_for && !prepared.cursor_at)) at = position_of_path(tab.entries, key);
        if (at) {
            tab.cursor = *at;
            return;
        }
    }
    if (tab.cursor >= tab.entries.size()) tab.cursor = tab.entries.empty() ? 0 : tab.entries.size() - 1;
    tab.path_text = display_path_text(tab);
}

// The parent row of a local or archive tab path, none at "/".
std::optional<FileEntry> parent_row(const Tab& tab) {
    if (const RemoteLocation* remote = remote_of(tab)) {
        if (paths_equal(tab.path, remote->root)) return std::nullopt;
    }
    auto parent = path_parent(tab.path);
    if (!parent) return std::nullopt;
    return make_parent_entry(*parent);
}

// Listings this large are freed by a task (free_retired_entries).
constexpr std::size_t retire_threshold = 4096;

void retire(Tab& tab, std::vector<FileEntry>&& entries) {
    if (entries.size() >= retire_threshold) tab.listing.retired.push_back(std::move(entries));
}

void retire(Tab& tab, std::vector<std::size_t>&& positions) {
    if (positions.size() >= retire_threshold) tab.listing.retired_positions.push_back(std::move(positions));
}

void replace_entries(Tab& tab, std::vector<FileEntry> entries, std::optional<std::string> error) {
    std::swap(tab.entries, entries);
    retire(tab, std::move(entries));
    tab.error_text = std::move(error);
    ++tab.listing_generation;
}

bool same_entry(const FileEntry& a, const FileEntry& b) {
    if (a.is_parent != b.is_parent || a.is_dir != b.is_dir || a.size != b.size || a.modified != b.modified) return false;
    const bool same_folder = a.folder == b.folder || (a.folder && b.folder && *a.folder == *b.folder);
    return same_folder && a.file_name() == b.file_name();
}

// By the digests when both are known (the tab's entries unchanged since theirs was made), else entry
// by entry.
bool listing_unchanged(const Tab& tab, const std::optional<std::string>& error, const std::vector<FileEntry>& new_entries,
                       const std::optional<ListingDigest>& digest) {
    if (error) return tab.error_text && *tab.error_text == *error;
    if (tab.error_text) return false;
    if (new_entries.size() != tab.entries.size()) return false;
    const TabListing& l = tab.listing;
    if (digest && l.digest && l.digest_generation == tab.listing_generation) return *digest == *l.digest;
    for (std::size_t i = 0; i < new_entries.size(); ++i) {
        if (!same_entry(new_entries[i], tab.entries[i])) return false;
    }
    return true;
}

// The entry the cursor is to stay on: the one remembered when the previous folder's entries were
// dropped, else the one under the cursor now.
std::optional<PathString> take_remembered_cursor(Tab& tab) {
    std::optional<PathString> remembered = std::move(tab.listing.remembered_cursor);
    tab.listing.remembered_cursor.reset();
    if (remembered) return remembered;
    return remember_cursor(tab);
}

// Entries in display order, with the error when the listing failed.
void put_entries(Tab& tab, std::vector<FileEntry> entries, std::optional<std::string> error, bool refresh, const Prepared& prepared = {}) {
    tab.listing.listed_folder = tab.path;
    if (refresh && listing_unchanged(tab, error, entries, prepared.digest)) {
        retire(tab, std::move(entries));
        if (prepared.all_positions != nullptr) retire(tab, std::move(*prepared.all_positions));
        return;
    }
    const auto remembered = take_remembered_cursor(tab);
    replace_entries(tab, std::move(entries), std::move(error));
    tab.listing.digest = prepared.digest;
    tab.listing.digest_generation = tab.listing_generation;
    if (prepared.all_positions != nullptr) {
        adopt_all_positions(tab, *prepared.all_positions);
        retire(tab, std::move(*prepared.all_positions));  // the positions replaced
    }
    prune_selection(tab);
    settle(tab, remembered, prepared);
}

// Drops the entries of a folder the tab no longer shows; the cursor's entry is kept for the result.
void drop_stale_entries(Tab& tab) {
    TabListing& l = tab.listing;
    if (l.listed_folder && paths_equal(*l.listed_folder, tab.path)) return;
    if (l.listed_folder || (!l.wanted && !l.job)) l.waiting_since = MonotonicClock::now();
    l.listed_folder.reset();
    if (tab.entries.empty() && !tab.error_text) return;
    if (auto cursor = remember_cursor(tab)) l.remembered_cursor = std::move(cursor);
    replace_entries(tab, {}, std::nullopt);
}

void ask_for_listing(Tab& tab, bool show_hidden, bool refresh) {
    drop_stale_entries(tab);
    TabListing& l = tab.listing;
    if (!l.listed_folder) refresh = false;
    l.wanted_refresh = l.wanted ? (l.wanted_refresh && refresh) : refresh;
    l.wanted = true;
    l.show_hidden = show_hidden;
}

}  // namespace

std::string not_a_local_folder_text() { return pane_texts::not_a_local_folder.str(); }

std::string not_in_this_location_text() { return pane_texts::not_in_this_location.str(); }

std::string no_path_in_tab_text(const Tab& tab) { return is_local(tab) ? not_a_local_folder_text() : not_in_this_location_text(); }

std::string display_path_text(const Tab& tab) { return location_path_text(tab.location, tab.path); }

void load_location(Tab& tab, bool show_hidden) { ask_for_listing(tab, show_hidden, false); }

void relist_tab(Tab& tab, bool show_hidden) { ask_for_listing(tab, show_hidden, true); }

void apply_listing(Tab& tab, ListingResult result, bool refresh) {
    std::vector<FileEntry> entries;
    std::optional<std::string> error;
    if (result.ok()) {
        entries = std::move(result.value());
        sort_listing(entries, parent_row(tab), load_sort_options(tab));
    } else {
        error = result.error();
        if (auto parent = parent_row(tab)) entries.push_back(std::move(*parent));
    }
    put_entries(tab, std::move(entries), std::move(error), refresh);
}

//-----------------------------------------------------------------------------
// [SECTION] Background listings
//-----------------------------------------------------------------------------

namespace {

// What one listing task needs, taken on the UI thread.
struct ListingTask {
    std::optional<LocationPath> folder;  // none: the tab path makes no path of the location
    std::string refusal;                 // the failure then
    SharedFolder shared;
    std::optional<FileEntry> parent;
    SortOptions sort;
    bool show_hidden = false;
    std::optional<PathString> cursor_path;  // normalized: the entry to look for
};

// Every position of the entries in order, and their digest when the listing did not make it; a
// large listing's shared between helpers of the task.
void prepare_rows(ListingReply& reply, const TaskContext& context) {
    const std::size_t n = reply.entries.size();
    reply.all_positions.reserve(n);
    populate_for_writing(reply.all_positions.data(), n * sizeof(std::size_t));
    reply.all_positions.resize(n);
    const bool hash = !reply.digest;
    const std::size_t parts = hash ? listing_parts(n) : 1;
    std::vector<ListingDigest> sums(parts);
    const auto part = [&](std::size_t p) {
        const std::size_t begin = n * p / parts, end = n * (p + 1) / parts;
        std::iota(reply.all_positions.begin() + static_cast<std::ptrdiff_t>(begin),
                  reply.all_positions.begin() + static_cast<std::ptrdiff_t>(end), begin);
        if (!hash) return;
        DigestSum sum;
        for (std::size_t i = begin; i < end; ++i) sum.add(reply.entries[i], i);
        sums[p] = sum.digest();
    };
    if (parts <= 1) {
        part(0);
    } else {
        HelperTeam helpers(context);
        run_parts(helpers, parts, part);
    }
    if (!hash) return;
    DigestSum digest;
    for (const ListingDigest& d : sums) digest.add(d);
    reply.digest = digest.digest();
}

// The position of the entry whose normalized path is `key` in a fresh listing of `folder`: past the
// ".." row in front, only when the key is a name in that folder.
std::optional<std::size_t> position_in_listing(const std::vector<FileEntry>& entries, std::string_view key, std::string_view folder) {
    if (folder.empty()) return position_of_path(entries, key);
    if (!entries.empty() && entries.front().is_parent && entries.front().has_path(key)) return 0;
    const std::size_t name_at = folder.size() + (!folder.empty() && folder.back() != '/' ? 1 : 0);
    const bool in_folder =
        key.size() > name_at && key.starts_with(folder) && key[name_at - 1] == '/' && key.find('/', name_at) == std::string_view::npos;
    if (!in_folder) return std::nullopt;
    return position_of_path(entries, key);
}

ListingReply listing_reply(ListingTask& task, ListingLease lease, const TaskContext& context) {
    ListingReply reply;
    reply.column = task.sort.column;
    reply.order = task.sort.order;
    ListingResult listed = task.folder ? list_sorted_entries(lease.file_system(), *task.folder, task.shared,
                                                             ListOptions{.skip_hidden = !task.show_hidden, .task = context}, task.sort,
                                                             task.parent, &reply.refused_names, reply.digest)
                                       : ListingResult(make_error(task.refusal));
    if (listed.ok()) {
        reply.entries = std::move(listed.value());
        if (task.cursor_path) reply.cursor_at = position_in_listing(reply.entries, *task.cursor_path, *task.shared);
        reply.cursor_path = std::move(task.cursor_path);
        prepare_rows(reply, context);
    } else {
        reply.error = listed.error();
        if (task.parent) reply.entries.push_back(std::move(*task.parent));
    }
    reply.lease = std::move(lease);
    return reply;
}

ListingJob start_listing(TaskService& tasks, ListingTask task, PathString tab_path, ListingLease lease, bool refresh,
                         const RepaintHandle& repaint) {
    Channel<ListingReply> channel = make_channel<ListingReply>();
    ListingJob job{std::move(channel.receiver), std::move(tab_path), 0, refresh, false, MonotonicClock::now()};
    if (!task.folder) {
        channel.sender.send(listing_reply(task, std::move(lease), TaskContext::outside_services()));
        return job;
    }
    // Whichever runs of the body and the not-started handler takes the lease with it.
    struct Shared {
        ListingTask task;
        ListingLease lease;
    };
    auto shared = std::make_shared<Shared>(Shared{std::move(task), std::move(lease)});
    auto sent = std::make_shared<bool>(false);  // written by the body, read after it on the same thread
    TaskStart start;
    start.name = "folder listing";
    start.body = [sender = channel.sender, shared, sent](TaskContext& context) {
        *sent = sender.send(listing_reply(shared->task, std::move(shared->lease), context));
    };
    start.not_started = [sender = channel.sender, shared, repaint](const Error& error) {
        shared->task.folder.reset();
        shared->task.refusal = error.message;
        if (sender.send(listing_reply(shared->task, std::move(shared->lease), TaskContext::outside_services()))) repaint.now();
    };
    start.ended = [sent, repaint] {
        if (*sent) repaint.now();
    };
    job.task = tasks.start(std::move(start));
    return job;
}

// The tab's entries in the tab's order: a reply sorted otherwise (the order changed meanwhile, or
// a job that did not know it) is sorted again here.
void put_reply(Tab& tab, ListingReply reply, bool refresh) {
    Prepared prepared{&reply.cursor_path, reply.cursor_at, &reply.all_positions, reply.digest};
    if (!reply.error && (reply.column != tab.sort_column || reply.order != tab.sort_order)) {
        const std::size_t first = !reply.entries.empty() && reply.entries.front().is_parent ? 1 : 0;
        sort_entries(reply.entries, first, load_sort_options(tab));
        prepared.digest.reset();   // of the order it came in
        if (prepared.cursor_at) {  // its position changed: looked for again
            prepared.cursor_at.reset();
            prepared.cursor_path = nullptr;
        }
    }
    if (reply.error) prepared = {};
    put_entries(tab, std::move(reply.entries), std::move(reply.error), refresh, prepared);
}

}  // namespace

ListingJob start_listing_job(TaskService& tasks, Tab& tab, bool show_hidden, bool refresh, const RepaintHandle& repaint) {
    ListingTask task;
    task.folder = location_path_in(tab.location, tab.path);
    if (!task.folder) task.refusal = no_path_in_tab_text(tab);
    task.shared = std::make_shared<const PathString>(normalize_path(tab.path));
    task.parent = parent_row(tab);
    task.sort = load_sort_options(tab);
    task.show_hidden = show_hidden;
    // The entry the cursor is to stay on as the take-in will see it, unless the cursor moves meanwhile.
    const std::optional<PathString> cursor = tab.listing.remembered_cursor ? tab.listing.remembered_cursor : remember_cursor(tab);
    if (cursor) task.cursor_path = normalize_path(*cursor);
    return start_listing(tasks, std::move(task), tab.path, lease_for_listing(tab.location), refresh, repaint);
}

ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden) {
    ListingTask task;
    task.folder = LocationPath(folder);
    task.shared = std::make_shared<const PathString>(normalize_path(folder.str()));
    if (auto parent = path_parent(folder.str())) task.parent = make_parent_entry(*parent);
    task.show_hidden = show_hidden;
    return start_listing(tasks, std::move(task), folder.str(), ListingLease(), true, RepaintHandle());
}

ListingPoll poll_listing_job(std::optional<ListingJob>& slot, Pane& pane, std::optional<LastListing>& last_listing,
                             MonotonicClock::time_point now) {
    if (!slot) return ListingPoll::EndedWithoutResult;
    std::optional<ListingReply> reply = slot->receiver.try_recv();
    if (!reply) {
        if (!slot->receiver.disconnected()) return ListingPoll::StillRunning;
        slot.reset();
        return ListingPoll::EndedWithoutResult;
    }
    const PathString folder = std::move(slot->folder);
    slot.reset();
    Tab& tab = active_tab(pane);
    give_back_lease(tab.location, std::move(reply->lease));
    if (is_local(tab) && paths_equal(tab.path, folder)) put_reply(tab, std::move(*reply), true);
    last_listing = LastListing{folder, now};
    return ListingPoll::ResultTakenIn;
}

//-----------------------------------------------------------------------------
// [SECTION] A tab's listings
//-----------------------------------------------------------------------------

bool listing_in_progress(const Tab& tab) { return tab.listing.wanted || tab.listing.job.has_value(); }

bool waiting_for_listing(const Tab& tab) { return listing_in_progress(tab) && !tab.listing.listed_folder; }

std::optional<MonotonicClock::time_point> loading_state_due(const Tab& tab) {
    const TabListing& l = tab.listing;
    if (waiting_for_listing(tab)) return l.waiting_since + loading_state_delay;
    if (remote_of(tab) != nullptr && l.job && !l.job->canceled && paths_equal(l.job->folder, tab.path)) {
        return l.job->started + stalled_relisting_delay;
    }
    return std::nullopt;
}

bool shows_loading_state(const Tab& tab, MonotonicClock::time_point now) {
    const std::optional<MonotonicClock::time_point> due = loading_state_due(tab);
    return due && now >= *due;
}

void select_after_listing(Tab& tab, std::string_view path) {
    if (listing_in_progress(tab)) {
        tab.listing.select_after = PathString(path);
        return;
    }
    select_entry_by_path(tab, path);
}

bool start_tab_listing(Tab& tab, TaskService& tasks, const RepaintHandle& repaint) {
    TabListing& l = tab.listing;
    if (!l.wanted) return false;
    if (l.job) {
        // It may hold the location's connection: the next listing starts once it is back.
        if (!l.job->canceled && !paths_equal(l.job->folder, tab.path)) {
            l.job->canceled = true;
            tasks.cancel(l.job->task);
        }
        return false;
    }
    l.wanted = false;
    l.job = start_listing_job(tasks, tab, l.show_hidden, l.wanted_refresh, repaint);
    return true;
}

bool take_tab_listing(Tab& tab) {
    TabListing& l = tab.listing;
    if (!l.job) return false;
    std::optional<ListingReply> reply = l.job->receiver.try_recv();
    if (!reply) {
        // The task was dropped without an answer (the service is shutting down): nothing will come.
        if (l.job->receiver.disconnected()) l.job.reset();
        return false;
    }
    take_listing_reply(tab, std::move(*reply));
    return true;
}

void take_listing_reply(Tab& tab, ListingReply reply) {
    TabListing& l = tab.listing;
    if (!l.job) return;
    const ListingJob job = std::move(*l.job);
    l.job.reset();
    give_back_lease(tab.location, std::move(reply.lease));
    if (!paths_equal(job.folder, tab.path)) return;  // the tab moved on: dropped
    for (std::string& name : reply.refused_names) l.refused_names.push_back(std::move(name));
    put_reply(tab, std::move(reply), job.refresh);
    if (l.select_after && !l.wanted) {
        select_entry_by_path(tab, *l.select_after);
        l.select_after.reset();
    }
}

void free_retired_entries(Tab& tab, TaskService& tasks) {
    TabListing& l = tab.listing;
    if (l.retired.empty() && l.retired_positions.empty()) return;
    struct Retired {
        std::vector<std::vector<FileEntry>> listings;
        std::vector<std::vector<std::size_t>> positions;
    };
    auto retired = std::make_shared<Retired>(Retired{std::move(l.retired), std::move(l.retired_positions)});
    l.retired.clear();
    l.retired_positions.clear();
    const auto free = [retired] { *retired = Retired(); };
    TaskStart start;
    start.name = "freeing a listing";
    start.body = [free](TaskContext&) { free(); };
    start.not_started = [free](const Error&) { free(); };
    tasks.start(std::move(start));
}

bool run_pane_listings(Pane& pane, TaskService& tasks, const RepaintHandle& repaint) {
    bool in_progress = false;
    for (Tab& tab : pane.tabs) {
        take_tab_listing(tab);
        free_retired_entries(tab, tasks);
        start_tab_listing(tab, tasks, repaint);
        in_progress = in_progress || listing_in_progress(tab);
    }
    return in_progress;
}

}  // namespace quennel
