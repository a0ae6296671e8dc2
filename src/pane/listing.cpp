// Index of this file:
// [SECTION] Reading a folder
// [SECTION] Loading a tab
// [SECTION] Background listings
// [SECTION] Remote listings
#include "pane/listing.h"

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "fs/location.h"
#include "fs/remote_connection_file_system.h"
#include "pane/entry_order.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a folder
//-----------------------------------------------------------------------------

namespace {

// Builds each entry in place in the listing's vector, as the file system hands the items over.
class EntrySink final : public ListingSink {
public:
    EntrySink(std::vector<FileEntry>& entries, const SharedFolder& folder, std::vector<std::string>* refused = nullptr)
        : entries_(entries), folder_(folder), refused_(refused) {}

    void refused(std::string_view name) override {
        if (refused_ != nullptr) refused_->emplace_back(name);
    }

    void reserve(std::size_t count) override { entries_.reserve(count); }

    void item(const ListedItem& item) override {
        FileEntry& e = entries_.emplace_back();
        if (is_valid_utf8(item.name)) {
            e.name.assign(item.name);
        } else {
            e.name = utf8_lossy(item.name);
            e.raw_name = std::make_shared<const std::string>(item.name);
        }
        e.folder = folder_;
        e.is_link = item.type == ItemType::Link;
        e.is_dir = item.type == ItemType::Folder;
        e.size = e.is_dir ? 0 : item.size;
        e.modified = item.modified;
        e.is_hidden = item.is_hidden;
        if (!e.is_dir) e.extension = extension_of_name(e.name);
    }

private:
    std::vector<FileEntry>& entries_;
    const SharedFolder& folder_;
    std::vector<std::string>* refused_;
};

}  // namespace

ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options) {
    std::vector<FileEntry> entries;
    EntrySink sink(entries, shared);
    if (Status listed = fs.list_dir(folder, options, sink); !listed) return make_error(listed.error());
    return entries;
}

ListingResult list_local_folder(const LocalPath& folder, bool show_hidden) { return list_local_folder(folder, show_hidden, TaskContext()); }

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

// Cursor and path text after the entries were replaced.
void settle(Tab& tab, const std::optional<PathString>& remembered) {
    if (remembered) {
        const PathString key = normalize_path(*remembered);
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].has_path(key)) {
                tab.cursor = i;
                return;
            }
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

void replace_entries(Tab& tab, std::vector<FileEntry> entries, std::optional<std::string> error) {
    tab.entries = std::move(entries);
    tab.error_text = std::move(error);
    ++tab.listing_generation;
}

bool same_entry(const FileEntry& a, const FileEntry& b) {
    if (a.is_parent != b.is_parent || a.is_dir != b.is_dir || a.size != b.size || a.modified != b.modified) return false;
    const bool same_folder = a.folder == b.folder || (a.folder && b.folder && *a.folder == *b.folder);
    return same_folder && a.file_name() == b.file_name();
}

bool listing_unchanged(const Tab& tab, const ListingResult& result, const std::vector<FileEntry>& new_entries) {
    if (!result.ok()) return tab.error_text && *tab.error_text == result.error();
    if (tab.error_text) return false;
    if (new_entries.size() != tab.entries.size()) return false;
    for (std::size_t i = 0; i < new_entries.size(); ++i) {
        if (!same_entry(new_entries[i], tab.entries[i])) return false;
    }
    return true;
}

}  // namespace

std::string not_a_local_folder_text() { return pane_texts::not_a_local_folder.str(); }

std::string not_in_this_location_text() { return pane_texts::not_in_this_location.str(); }

std::string display_path_text(const Tab& tab) {
    if (const RemoteLocation* remote = remote_of(tab)) return remote_display_url(*remote, tab.path);
    if (const ArchiveIndex* archive = archive_of(tab)) {
        std::string text = utf8_lossy(path_file_name(archive->archive_path.str()));
        text += ":/";
        text += archive_relative_path(archive->virtual_root, tab.path);
        return text;
    }
    return utf8_lossy(tab.path);
}

void load_location(Tab& tab, bool show_hidden) {
    if (remote_of(tab) != nullptr) {
        // Asked of the logic pass, which lists it by a task (run_remote_listing).
        RemoteListingState& state = tab.remote_listing;
        state.wanted = true;
        state.show_hidden = show_hidden;
        if (!paths_equal(state.shown, tab.path)) {
            // Another folder: nothing of the one left stays shown while the new one comes.
            state.cursor_path = remember_cursor(tab);
            std::vector<FileEntry> entries;
            if (auto parent = parent_row(tab)) entries.push_back(std::move(*parent));
            replace_entries(tab, std::move(entries), std::nullopt);
            tab.selection.clear();
            tab.cursor = 0;
            tab.path_text = display_path_text(tab);
            state.shown = tab.path;
            state.placeholder = true;
        }
        return;
    }
    const std::optional<LocationPath> folder = location_path_in(tab.location, tab.path);
    if (!folder) {
        apply_listing(tab, make_error(is_local(tab) ? not_a_local_folder_text() : not_in_this_location_text()), false);
        return;
    }
    const std::unique_ptr<FileSystem> fs = file_system_of(tab.location);
    const SharedFolder shared = std::make_shared<const PathString>(normalize_path(tab.path));
    apply_listing(tab, list_folder_entries(*fs, *folder, shared, ListOptions{.skip_hidden = !show_hidden}), false);
}

namespace {

// apply_listing, with the cursor put back on `remembered` when given.
void apply_listing_at(Tab& tab, ListingResult result, bool refresh, const std::optional<PathString>* remembered_path) {
    std::vector<FileEntry> entries;
    if (result.ok()) {
        entries = std::move(result.value());
        sort_listing(entries, parent_row(tab), load_sort_options(tab));
    } else if (auto parent = parent_row(tab)) {
        entries.push_back(std::move(*parent));
    }
    if (refresh && listing_unchanged(tab, result, entries)) return;
    const auto remembered = remembered_path != nullptr ? *remembered_path : remember_cursor(tab);
    std::optional<std::string> error;
    if (!result.ok()) error = result.error();
    replace_entries(tab, std::move(entries), std::move(error));
    prune_selection(tab);
    settle(tab, remembered);
}

}  // namespace

void apply_listing(Tab& tab, ListingResult result, bool refresh) { apply_listing_at(tab, std::move(result), refresh, nullptr); }

//-----------------------------------------------------------------------------
// [SECTION] Background listings
//-----------------------------------------------------------------------------

ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden) {
    // The result is dropped when the receiver is gone; the automatic refresh asks for the repaint.
    ResultTask<ListingResult> task = tasks.start_with_result<ListingResult>(
        "folder listing", TaskGroup{}, RepaintHandle(),
        [folder, show_hidden](TaskContext& context) { return list_local_folder(folder, show_hidden, context); });
    return ListingJob{std::move(task.receiver), folder};
}

ListingPoll poll_listing_job(std::optional<ListingJob>& slot, Pane& pane, std::optional<LastListing>& last_listing,
                             MonotonicClock::time_point now) {
    if (!slot) return ListingPoll::EndedWithoutResult;
    std::optional<ListingResult> result = slot->receiver.try_recv();
    if (!result) {
        if (!slot->receiver.disconnected()) return ListingPoll::StillRunning;
        slot.reset();
        return ListingPoll::EndedWithoutResult;
    }
    const LocalPath folder = std::move(slot->folder);
    slot.reset();
    Tab& tab = active_tab(pane);
    if (is_local(tab) && paths_equal(tab.path, folder.str())) apply_listing(tab, std::move(*result), true);
    last_listing = LastListing{folder.str(), now};
    return ListingPoll::ResultTakenIn;
}

//-----------------------------------------------------------------------------
// [SECTION] Remote listings
//-----------------------------------------------------------------------------

bool run_remote_listing(Tab& tab, TaskService& tasks, const RepaintHandle& repaint) {
    RemoteLocation* remote = remote_of(tab);
    if (remote == nullptr) return false;
    RemoteListingState& state = tab.remote_listing;
    if (state.job) {
        std::optional<ListingResult> result = state.job->receiver.try_recv();
        if (!result && !state.job->receiver.disconnected()) return true;
        // The task is done with the connection once its result is sent (or it never ran).
        if (!remote->connection) remote->connection = std::move(*state.job->connection);
        const PathString folder = std::move(state.job->folder);
        // Written by the task before its result was sent.
        for (std::string& name : *state.job->refused) state.refused_names.push_back(std::move(name));
        state.job.reset();
        // A result for a folder the tab has left is dropped: the tab asked for its new one.
        if (result && paths_equal(folder, tab.path) && paths_equal(state.shown, folder)) {
            if (state.placeholder) {
                apply_listing_at(tab, std::move(*result), false, &state.cursor_path);
                state.placeholder = false;
                state.cursor_path.reset();
            } else {
                apply_listing(tab, std::move(*result), true);
            }
            if (state.select_after && !state.wanted) {
                select_entry_by_path(tab, *state.select_after);
                state.select_after.reset();
            }
        }
    }
    if (!state.wanted) return false;
    state.wanted = false;
    const std::optional<LocationPath> folder = location_path_in(tab.location, tab.path);
    if (!folder || !remote->connection) {
        // Nothing to ask of a server: the error is known at once ("Not connected" without one).
        ListingResult failed = folder ? list_folder_entries(*file_system_of(tab.location), *folder, nullptr, {})
                                      : ListingResult(make_error(not_in_this_location_text()));
        apply_listing_at(tab, std::move(failed), !state.placeholder, state.placeholder ? &state.cursor_path : nullptr);
        state.placeholder = false;
        state.cursor_path.reset();
        return false;
    }
    auto connection = std::make_shared<std::unique_ptr<RemoteFileSystem>>(std::move(remote->connection));
    auto refused = std::make_shared<std::vector<std::string>>();
    const SharedFolder shared = std::make_shared<const PathString>(normalize_path(tab.path));
    const ListOptions options{.skip_hidden = !state.show_hidden};
    ResultTask<ListingResult> task = tasks.start_with_result<ListingResult>(
        "remote listing", TaskGroup{}, repaint, [connection, refused, folder = *folder, shared, options](TaskContext&) -> ListingResult {
            RemoteConnectionFileSystem fs(connection->get());
            std::vector<FileEntry> entries;
            EntrySink sink(entries, shared, refused.get());
            if (Status listed = fs.list_dir(folder, options, sink); !listed) return make_error(listed.error());
            return entries;
        });
    state.job = RemoteListingJob{std::move(task.receiver), std::move(connection), std::move(refused), tab.path};
    return true;
}

bool run_remote_listings(Pane& pane, TaskService& tasks, const RepaintHandle& repaint) {
    bool pending = false;
    for (Tab& tab : pane.tabs) pending = run_remote_listing(tab, tasks, repaint) || pending;
    return pending;
}

}  // namespace quennel
