// Tab sessions and the pane snapshots they are made of (sessions.h).
//
// Index of this file:
// [SECTION] Pane snapshots
// [SECTION] Sessions
// [SECTION] Session strip requests
#include "app/sessions.h"

#include <sys/stat.h>

#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "app/app.h"
#include "app/app_texts.h"
#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/listing.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "settings/config_file.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Pane snapshots
//-----------------------------------------------------------------------------

bool is_existing_local_folder(std::string_view path) {
    const std::optional<LocalPath> local = LocalPath::from_text(path);
    if (!local) return false;
    struct stat st {};
    return ::stat(local->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The active index is counted among the kept tabs, not the pane's: with tabs local, remote, local
// and the third active, the snapshot holds two tabs and active 1.
PaneSnapshot snapshot_pane(const Pane& pane) {
    PaneSnapshot snapshot;
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        const Tab& tab = pane.tabs[i];
        if (!is_local(tab)) continue;
        if (i == pane.active) snapshot.active = snapshot.tabs.size();
        snapshot.tabs.push_back(TabSnapshot{tab.path, tab.sort_column, tab.sort_order, tab.pinned});
    }
    if (snapshot.tabs.empty()) {
        snapshot.tabs.push_back(TabSnapshot{home_dir_or_dot(), SortColumn::Name, SortOrder::Asc, false});
        snapshot.active = 0;
    }
    return snapshot;
}

std::vector<bool> existing_local_folders(TaskService& tasks, const std::vector<PathString>& paths, std::chrono::milliseconds time_limit) {
    // Taken before the tasks are started, so the time spent starting them counts against the limit
    // too.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // Shared with the checks, which may outlive the wait.
    struct Answers {
        // Guards both the map and the count once tasks are running.
        std::mutex mutex;
        std::condition_variable changed;
        std::map<PathString, std::optional<bool>> of;
        std::size_t waiting = 0;
    };
    auto answers = std::make_shared<Answers>();
    // Equal paths fall together in the map, so waiting counts distinct ones: three paths of which
    // two are the same wait for 2 answers.
    for (const PathString& path : paths) answers->of.emplace(path, std::nullopt);
    answers->waiting = answers->of.size();
    // Holds the shared answers by value, so a check that ends after the caller has gone still
    // writes to live memory. Each path must be answered once, by the body or by not_started: a
    // missing answer costs the full wait, and a second one would throw the count off.
    const auto answer = [answers](const PathString& path, bool exists) {
        const std::lock_guard lock(answers->mutex);
        answers->of[path] = exists;
        --answers->waiting;
        answers->changed.notify_all();
    };
    // The paths are copied out before the first task starts. Walking the map itself while starting
    // tasks would read it without the lock as earlier tasks write to it.
    std::vector<PathString> distinct;
    for (const auto& [path, _] : answers->of) distinct.push_back(path);
    for (const PathString& path : distinct) {
        TaskStart start;
        start.name = "saved folder check";
        start.body = [answer, path](TaskContext&) { answer(path, is_existing_local_folder(path)); };
        start.not_started = [answer, path](const Error&) { answer(path, false); };
        // A stat on a disk that does not answer cannot be interrupted: it ends with the process.
        start.shutdown_wait = std::chrono::milliseconds(100);
        tasks.start(std::move(start));
    }
    std::vector<bool> out;
    out.reserve(paths.size());
    std::unique_lock lock(answers->mutex);
    // Returns as soon as the last answer is in, or at the deadline. The lock is held again from
    // here on, so late tasks cannot change the map while the results are read.
    answers->changed.wait_until(lock, deadline, [&] { return answers->waiting == 0; });
    // One result per given path, in the given order and with duplicates repeated, so callers can
    // match results to their tabs by index. A path still without an answer gives false.
    for (const PathString& path : paths) out.push_back(answers->of[path].value_or(false));
    return out;
}

namespace {

// The pane of the snapshot, `exists` telling of each saved tab whether its folder answered as one.
Pane pane_of(const PaneSnapshot& snapshot, const std::vector<bool>& exists, bool show_hidden) {
    Pane pane;
    for (std::size_t i = 0; i < snapshot.tabs.size(); ++i) {
        const TabSnapshot& saved = snapshot.tabs[i];
        // A new local tab with the saved sort, listed once in that order.
        Tab tab;
        // exists must hold one entry per saved tab, in the same order. The sort fields are set
        // before load_location so that the listing is made with them.
        tab.path = clean_path(exists[i] ? saved.path : home_dir_or_dot());
        tab.sort_order = saved.sort_order;
        tab.pinned = saved.pinned;
        tab.sort_column = saved.sort_column;
        load_location(tab, show_hidden);
        pane.tabs.push_back(std::move(tab));
    }
    // Returning here also protects the clamp below, where size() - 1 would wrap around for an
    // empty pane.
    if (pane.tabs.empty()) {
        pane.tabs.push_back(new_tab(home_dir_or_dot(), show_hidden));
        pane.active = 0;
        return pane;
    }
    // A saved index of 5 with three tabs becomes 2.
    pane.active = std::min<std::uint64_t>(snapshot.active, pane.tabs.size() - 1);
    return pane;
}

// Keeps the order of the tabs, on which the index match in pane_of relies.
std::vector<PathString> saved_paths(const PaneSnapshot& snapshot) {
    std::vector<PathString> paths;
    for (const TabSnapshot& saved : snapshot.tabs) paths.push_back(saved.path);
    return paths;
}

}  // namespace

Pane restore_pane_from_snapshot(TaskService& tasks, const PaneSnapshot& snapshot, bool show_hidden) {
    return pane_of(snapshot, existing_local_folders(tasks, saved_paths(snapshot)), show_hidden);
}

std::pair<Pane, Pane> restore_panes_from_session(TaskService& tasks, const TabSession& session, bool show_hidden) {
    std::vector<PathString> paths = saved_paths(session.left);
    const std::size_t left_count = paths.size();
    for (PathString& path : saved_paths(session.right)) paths.push_back(std::move(path));
    // Both panes' folders asked at once: one wait at most.
    const std::vector<bool> exists = existing_local_folders(tasks, paths);
    // The answers are cut where the left pane's paths ended: with two left tabs and three right
    // ones, entries 0 and 1 go left and 2 to 4 go right.
    const std::vector<bool> left(exists.begin(), exists.begin() + static_cast<std::ptrdiff_t>(left_count));
    const std::vector<bool> right(exists.begin() + static_cast<std::ptrdiff_t>(left_count), exists.end());
    return {pane_of(session.left, left, show_hidden), pane_of(session.right, right, show_hidden)};
}

std::vector<TabSnapshot> clone_tab_snapshots(const std::vector<TabSnapshot>& tabs) {
    std::vector<TabSnapshot> copy;
    copy.reserve(tabs.size());
    for (const TabSnapshot& tab : tabs) copy.push_back(TabSnapshot{tab.path, tab.sort_column, tab.sort_order, tab.pinned});
    return copy;
}

TabSession clone_tab_session(const TabSession& session) {
    TabSession copy;
    copy.name = session.name;
    copy.left = PaneSnapshot{clone_tab_snapshots(session.left.tabs), session.left.active};
    copy.right = PaneSnapshot{clone_tab_snapshots(session.right.tabs), session.right.active};
    copy.active_side = session.active_side;
    copy.view_mode = session.view_mode;
    copy.saved_at = session.saved_at;
    return copy;
}

//-----------------------------------------------------------------------------
// [SECTION] Sessions
//-----------------------------------------------------------------------------

namespace {

// The list can be shorter than the slot number, so the size is tested before the slot is read.
bool slot_filled(const App& app, std::size_t slot) { return slot < app.config.sessions.size() && app.config.sessions[slot].has_value(); }

}  // namespace

// Slots count from 0 and names from 1: slot 0 gives "Session 1".
std::string default_session_name(std::size_t slot) { return "Session " + std::to_string(slot + 1); }

void save_session(App& app, std::size_t slot, std::string name) {
    auto& sessions = app.config.sessions;
    // Growing keeps the sessions already stored and leaves the added slots empty. An empty list
    // goes straight to the full slot count; a slot beyond that count extends the list just far
    // enough to hold it.
    if (slot >= sessions.size()) sessions.resize(std::max(slot + 1, session_slot_count));
    TabSession session;
    session.name = std::move(name);
    session.left = snapshot_pane(app.left_pane);
    session.right = snapshot_pane(app.right_pane);
    session.active_side = app.active_side;
    session.view_mode = app.config.view_mode;
    session.saved_at = format_local_time(static_cast<std::int64_t>(std::time(nullptr)));
    sessions[slot] = std::move(session);
    // Set before saving, so that the settings file names the session it has just received as the
    // active one.
    app.config.active_session = slot;
    save_config(app.config);
}

void restore_session(App& app, std::size_t slot) {
    if (!slot_filled(app, slot)) return;
    // Works on a copy, so nothing below depends on the stored entry staying in place.
    const TabSession session = clone_tab_session(*app.config.sessions[slot]);
    // Both panes are rebuilt before either is replaced, and the tabs they held are dropped.
    std::tie(app.left_pane, app.right_pane) = restore_panes_from_session(app.tasks, session, app.config.show_hidden);
    app.config.view_mode = session.view_mode;
    app.active_side = session.active_side;
    app.config.active_session = slot;
    save_config(app.config);
    set_status_message_owned(app, fill(tr(app_texts::session_restored), {session.name}));
}

void start_new_session(App& app) {
    for (std::size_t i = 0; i < session_slot_count; ++i) {
        // The size test comes first: at the end of a short list it ends the search before
        // sessions[i] is read. With three filled slots in a list of three, i = 3 is free and the
        // dialog proposes "Session 4".
        if (i == app.config.sessions.size() || !app.config.sessions[i]) {
            // Nothing is stored yet. The slot is filled by apply_session_name once the dialog is
            // confirmed, so cancelling leaves it free.
            app.modal = ModalDialog(ModalDialog::SessionName{default_session_name(i), i, true});
            return;
        }
    }
    set_status_message(app, tr(app_texts::session_slots_full));
}

void save_layout_to_active_session(App& app, bool from_palette) {
    if (!app.config.active_session) {
        if (from_palette) {
            set_status_message(app, tr(app_texts::no_active_session));
        }
        return;
    }
    const std::size_t slot = static_cast<std::size_t>(*app.config.active_session);
    // The name is copied out before save_session replaces the whole entry. The active index may
    // point at an empty slot, which then gets the default name.
    std::string name = slot_filled(app, slot) ? app.config.sessions[slot]->name : default_session_name(slot);
    save_session(app, slot, std::move(name));
    set_status_message(app, tr(app_texts::layout_saved));
}

void start_rename_session(App& app, std::size_t slot) {
    // An empty slot opens the dialog with an empty name; confirming it changes nothing, since
    // apply_session_name skips a rename of an empty slot.
    std::string name = slot_filled(app, slot) ? app.config.sessions[slot]->name : std::string();
    app.modal = ModalDialog(ModalDialog::SessionName{std::move(name), slot, false});
}

void delete_session(App& app, std::size_t slot) {
    // The entry is emptied rather than erased, so the other sessions keep their slots and
    // active_session still points at the right one.
    if (slot_filled(app, slot)) app.config.sessions[slot].reset();
    if (app.config.active_session == slot) app.config.active_session.reset();
    save_config(app.config);
}

void apply_session_name(App& app, std::string_view name, std::size_t slot, bool is_new) {
    std::string trimmed(trim_unicode_space(name));
    // A name of blanks alone counts as empty: for slot 2 it becomes "Session 3".
    if (trimmed.empty()) trimmed = default_session_name(slot);
    if (is_new) {
        save_session(app, slot, std::move(trimmed));
        set_status_message(app, tr(app_texts::session_saved));
        return;
    }
    // The slot is checked again because it may have been emptied since the dialog opened. A rename
    // leaves the saved layout and its time as they were.
    if (!slot_filled(app, slot)) return;
    app.config.sessions[slot]->name = std::move(trimmed);
    save_config(app.config);
}

void apply_dialog_outcome(App& app, DialogOutcome::SessionName&& outcome) {
    apply_session_name(app, outcome.name, outcome.slot, outcome.is_new);
}

//-----------------------------------------------------------------------------
// [SECTION] Session strip requests
//-----------------------------------------------------------------------------

void carry_out_session_strip_request(App& app, const SessionStripRequest& request) {
    // The order matters when several fields are set: a layout saved after a restore goes into the
    // session just restored, and a rename replaces the dialog opened for a new session, since both
    // assign app.modal.
    if (request.restore) restore_session(app, *request.restore);
    if (request.new_session) start_new_session(app);
    if (request.save_layout && app.config.active_session) save_layout_to_active_session(app, false);
    if (request.rename) start_rename_session(app, *request.rename);
    if (request.delete_slot) delete_session(app, *request.delete_slot);
}

}  // namespace quennel
