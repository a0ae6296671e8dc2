/*
 * Turns file-system events into background re-listings of the folders shown in the two panes. The
 * watcher's handler stamps times into PendingChanges under its mutex and asks for a repaint;
 * refresh_watched_folders, run once per frame, aligns the watch set, takes settled bursts out of
 * that map, and polls or starts one listing job per side. Folders that are not watched or lie on a
 * network drive are re-listed on a timer as well. A due re-listing waits in relist_pending until a
 * job can start or the side shows another folder.
 */
#include "pane/auto_refresh.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/pane_texts.h"

namespace quennel {

namespace {

bool contains_path(const std::vector<LocalPath>& set, const LocalPath& path) {
    return std::any_of(set.begin(), set.end(), [&](const LocalPath& p) { return paths_equal(p.str(), path.str()); });
}

// The first event of a burst sets both times; later ones move last alone, so first keeps measuring
// the age of the whole burst.
void record_key(PendingChanges& pending, std::string key, MonotonicClock::time_point now) {
    auto [it, inserted] = pending.changes.try_emplace(std::move(key), PendingChange{now, now});
    if (!inserted) it->second.last = now;
}

bool on_network_drive(const LocalPath& folder, const std::vector<DriveInfo>& drives) {
    return std::any_of(drives.begin(), drives.end(), [&](const DriveInfo& d) { return d.is_network && path_starts_with(folder.str(), d.root); });
}

}  // namespace

std::string normalize_watch_path(std::string_view path) {
    std::string key = utf8_lossy(clean_path(path));
    // The root folder gets the empty key; folders and events both pass through here, so they agree
    // on it.
    if (key == "/") key.clear();
    return key;
}

void record_watch_event(PendingChanges& pending, const WatchEvent& event, MonotonicClock::time_point now) {
    for (const PathString& path : event.paths) {
        // An event for /home/a.txt stamps /home, whose listing it alters, and /home/a.txt itself,
        // which matters when the path is a shown folder.
        if (auto parent = path_parent(path)) record_key(pending, normalize_watch_path(*parent), now);
        record_key(pending, normalize_watch_path(path), now);
    }
}

void on_watch_event(const WatchHandlerState& state, const Result<WatchEvent>& event) {
    if (!event.ok() || event->kind == WatchEventKind::Access) return;
    const auto now = MonotonicClock::now();
    {
        std::lock_guard lock(state.pending->mutex);
        record_watch_event(*state.pending, *event, now);
    }
    // Asked for once the lock is released. The 450 ms exceed the quiet time of 400 ms, so after a
    // single event the frame finds its burst settled.
    state.gui_context.after(event_repaint_delay);
}

DirWatch create_dir_watch(TaskService& tasks, RepaintHandle gui_context) {
    DirWatch dw;
    dw.gui_context = gui_context;
    dw.pending = std::make_shared<PendingChanges>();
    // The handler shares ownership of the map, which therefore lives as long as either the handler
    // or the DirWatch holds it.
    WatchHandlerState state{dw.pending, gui_context};
    auto watcher = InotifyWatcher::create(tasks, [state](const Result<WatchEvent>& e) { on_watch_event(state, e); });
    if (watcher.ok()) dw.watcher = std::move(watcher.value());
    return dw;
}

bool take_debounced_change(DirWatch& dw, std::string_view folder, MonotonicClock::time_point now) {
    if (!dw.pending) return false;
    const std::string key = normalize_watch_path(folder);
    std::lock_guard lock(dw.pending->mutex);
    auto it = dw.pending->changes.find(key);
    if (it == dw.pending->changes.end()) return false;
    // An event can be stamped on the watcher's thread after this frame's now was taken; the
    // negative difference counts as zero.
    const auto quiet = std::max(MonotonicClock::duration::zero(), now - it->second.last);
    const auto age = std::max(MonotonicClock::duration::zero(), now - it->second.first);
    // With an event every 100 ms the quiet time never reaches 400 ms, but once the burst is 2000
    // ms old it is released all the same, and the next event opens a new one.
    if (quiet < burst_quiet_time && age < burst_longest_wait) {
        dw.gui_context.after(burst_repaint_delay);
        return false;
    }
    dw.pending->changes.erase(it);
    return true;
}

void sync_watch_set(DirWatch& dw, const std::vector<LocalPath>& shown) {
    if (!dw.watcher) return;
    // Lost watches leave the list first, so the loops below do not unwatch them and ask again for
    // those still shown.
    for (const PathString& lost : dw.watcher->take_lost_watches()) {
        std::erase_if(dw.watched, [&](const LocalPath& p) { return paths_equal(p.str(), lost); });
    }
    for (auto it = dw.watched.begin(); it != dw.watched.end();) {
        if (contains_path(shown, *it)) {
            ++it;
        } else {
            dw.watcher->unwatch(*it);
            it = dw.watched.erase(it);
        }
    }
    // A failure is forgotten once its folder is no longer shown, so coming back to the folder
    // tries the watch again.
    std::erase_if(dw.failed_watches, [&](const LocalPath& p) { return !contains_path(shown, p); });
    for (const LocalPath& folder : shown) {
        // This also covers both panes showing one folder: the first pass puts it in one of the two
        // lists and the second skips it.
        if (contains_path(dw.watched, folder) || contains_path(dw.failed_watches, folder)) continue;
        if (auto failure = dw.watcher->watch(folder)) {
            if (failure->limit_reached()) dw.watch_limit_reached = true;
            dw.failed_watches.push_back(folder);
        } else {
            dw.watched.push_back(folder);
        }
    }
}

std::optional<std::string> take_watch_limit_message(DirWatch& dw) {
    if (!dw.watch_limit_reached || dw.watch_limit_told) return std::nullopt;
    dw.watch_limit_told = true;
    return pane_texts::watch_limit_reached.str();
}

PaneRefresh create_pane_refresh(TaskService& tasks, RepaintHandle gui_context) {
    PaneRefresh r;
    r.dir_watch = create_dir_watch(tasks, std::move(gui_context));
    return r;
}

void refresh_watched_folders(PaneRefresh& r, TaskService& tasks, Pane& left, Pane& right, const std::vector<DriveInfo>& drives, bool show_hidden,
                             WindowVisibility window, MonotonicClock::time_point now) {
    DirWatch& dw = r.dir_watch;
    // 1. Visibility.
    const bool hidden_now = window.minimized == WindowFlag::Yes || window.occluded == WindowFlag::Yes;
    // Kept for the polling below: a polled folder is re-listed as soon as the window shows again.
    const bool was_visible = r.window_visible;
    // An Unknown flag counts as visible.
    r.window_visible = !hidden_now;

    // 2. The local folders shown by the active tabs.
    Pane* panes[2] = {&left, &right};
    std::array<std::optional<LocalPath>, 2> shown;
    std::vector<LocalPath> shown_list;
    for (int s = 0; s < 2; ++s) {
        shown[s] = local_folder_of(active_tab(*panes[s]));
        if (shown[s]) shown_list.push_back(*shown[s]);
    }

    // 3. Watch set.
    if (dw.watcher) sync_watch_set(dw, shown_list);

    // 4. Settled bursts.
    const bool left_changed = shown[0] ? take_debounced_change(dw, shown[0]->str(), now) : false;
    bool right_changed = false;
    if (shown[1]) {
        // Taking a burst erases it, so when both sides show the same folder a second take would
        // find nothing; the right side reuses the left's answer.
        right_changed =
            (shown[0] && paths_equal(shown[0]->str(), shown[1]->str())) ? left_changed : take_debounced_change(dw, shown[1]->str(), now);
    }
    r.relist_pending[0] = r.relist_pending[0] || left_changed;
    r.relist_pending[1] = r.relist_pending[1] || right_changed;

    // Keys that no shown folder asks for (changed files, folders no longer shown) are forgotten, so
    // the map never grows beyond the bursts still settling; a folder that becomes shown starts from
    // a clean key anyway.
    if (dw.pending) {
        std::string keys[2];
        for (int s = 0; s < 2; ++s) {
            if (shown[s]) keys[s] = normalize_watch_path(shown[s]->str());
        }
        std::lock_guard lock(dw.pending->mutex);
        std::erase_if(dw.pending->changes,
                      [&](const auto& kv) { return !((shown[0] && kv.first == keys[0]) || (shown[1] && kv.first == keys[1])); });
    }

    // 5-6. Per side.
    std::optional<MonotonicClock::duration> delay;
    auto propose = [&](MonotonicClock::duration d) {
        if (!delay || d < *delay) delay = d;
    };
    for (int s = 0; s < 2; ++s) {
        if (r.listing_jobs[s]) {
            // While a job runs the side goes no further, which keeps it to one job at a time; a
            // change arriving meanwhile stays in relist_pending and is taken up afterwards.
            if (poll_listing_job(r.listing_jobs[s], *panes[s], r.last_listing[s], now) == ListingPoll::StillRunning) {
                propose(listing_repaint_delay);
                continue;
            }
        }
        if (!shown[s]) {
            r.last_listing[s].reset();
            r.relist_pending[s] = false;
            continue;
        }
        const LocalPath& folder = *shown[s];
        MonotonicClock::time_point reference;
        // A folder newly shown on this side counts as listed now: older changes are dropped and
        // its 30 seconds start from this frame.
        if (!r.last_listing[s] || !paths_equal(r.last_listing[s]->folder, folder.str())) {
            r.last_listing[s] = LastListing{folder.str(), now};
            r.relist_pending[s] = false;
            if (dw.pending) {
                std::lock_guard lock(dw.pending->mutex);
                dw.pending->changes.erase(normalize_watch_path(folder.str()));
            }
            reference = now;
        } else {
            reference = r.last_listing[s]->at;
        }
        // Nothing is started for a hidden window, but relist_pending keeps its value for the frame
        // that shows it again.
        if (hidden_now) continue;
        const bool polled = !contains_path(dw.watched, folder) || on_network_drive(folder, drives);
        bool relist = r.relist_pending[s];
        if (polled && !relist) {
            const auto since = now - reference;
            // For a listing 12 seconds old, a repaint in 18 seconds is proposed; if the window was
            // hidden in the previous frame, the folder is re-listed at once.
            if (!was_visible || since >= poll_interval) {
                relist = true;
            } else {
                propose(poll_interval - since);
            }
        }
        if (!relist) continue;
        // A listing the tab asked for itself is on its way: the change is taken up after it.
        if (listing_in_progress(active_tab(*panes[s]))) {
            propose(listing_repaint_delay);
            continue;
        }
        r.listing_jobs[s] = start_listing_job(tasks, active_tab(*panes[s]), show_hidden, true, RepaintHandle());
        // Cleared at the start of the job and not at its end, so a change that settles while it
        // runs asks for another listing.
        r.relist_pending[s] = false;
        propose(listing_repaint_delay);
    }

    // 7. Repaint.
    if (delay) dw.gui_context.after(std::chrono::ceil<std::chrono::milliseconds>(*delay));
}

}  // namespace quennel
