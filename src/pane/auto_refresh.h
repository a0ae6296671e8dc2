// Keeping the panes' listings current: the folders of both panes' active local tabs are watched,
// change events are grouped into bursts in PendingChanges (shared with the watcher's thread), and a
// settled burst re-lists the side in the background. Folders that cannot be trusted to report
// changes (not watched, on a network file system) are re-listed every 30 seconds instead.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/channel.h"
#include "pane/listing.h"
#include "pane/tab.h"
#include "platform/dir_watch.h"
#include "platform/drives.h"

namespace quennel {

inline constexpr std::chrono::milliseconds burst_quiet_time{400};
inline constexpr std::chrono::milliseconds burst_longest_wait{2000};
inline constexpr std::chrono::milliseconds event_repaint_delay{450};
inline constexpr std::chrono::milliseconds burst_repaint_delay{400};
inline constexpr std::chrono::seconds poll_interval{30};
inline constexpr std::chrono::milliseconds listing_repaint_delay{100};

struct PendingChange {
    MonotonicClock::time_point first;  // first event of the current burst
    MonotonicClock::time_point last;   // most recent event
};

// Changed folders and items by normalized key; one mutex, shared with the watcher's thread.
struct PendingChanges {
    std::mutex mutex;
    std::unordered_map<std::string, PendingChange> changes;
};

// The key of a path: its cleaned text (clean_path; invalid UTF-8 shown as U+FFFD) without
// trailing separators, so a folder and the changes in it meet under one key however it was written.
std::string normalize_watch_path(std::string_view path);

// What the watcher's event handler holds.
struct WatchHandlerState {
    std::shared_ptr<PendingChanges> pending;
    RepaintHandle gui_context;
};

// The event handler (watcher's thread): records each path's parent folder and the path itself,
// then asks for a repaint in 450 ms. Errors and access events are dropped.
void on_watch_event(const WatchHandlerState& state, const Result<WatchEvent>& event);
// The recording step alone, at a given instant.
void record_watch_event(PendingChanges& pending, const WatchEvent& event, MonotonicClock::time_point now);

struct DirWatch {
    std::unique_ptr<FolderWatcher> watcher;  // none when it could not be created
    RepaintHandle gui_context;
    std::vector<LocalPath> watched;         // compared component by component
    std::vector<LocalPath> failed_watches;  // watch requests that failed while shown
    std::shared_ptr<PendingChanges> pending;
    bool watch_limit_reached = false;
    bool watch_limit_told = false;
};

// A DirWatch with an inotify watcher whose handler records into a fresh PendingChanges; without a
// watcher when the system refuses one.
DirWatch create_dir_watch(TaskService& tasks, RepaintHandle gui_context);

// True when the folder's burst of changes has settled (400 ms quiet, or 2 s old); the burst is
// then forgotten. While it goes on, asks for a repaint in 400 ms.
bool take_debounced_change(DirWatch& dir_watch, std::string_view folder, MonotonicClock::time_point now);

// Watches the shown folders (left first) and unwatches the others. Failed requests are not retried
// while the folder stays shown; folders whose watch the system ended are asked for again.
void sync_watch_set(DirWatch& dir_watch, const std::vector<LocalPath>& shown);

// The status-bar text, given once per run, when a folder could not be watched because the
// system's limit of watches is reached (those folders are re-listed every 30 s).
std::optional<std::string> take_watch_limit_message(DirWatch& dir_watch);

enum class WindowFlag : std::uint8_t { No, Yes, Unknown };
inline WindowFlag window_flag(bool value) { return value ? WindowFlag::Yes : WindowFlag::No; }
struct WindowVisibility {
    WindowFlag minimized = WindowFlag::Unknown;
    WindowFlag occluded = WindowFlag::Unknown;
};

// The automatic-refresh state of both sides (index 0 = left, 1 = right), owned by the App.
struct PaneRefresh {
    DirWatch dir_watch;
    std::array<bool, 2> relist_pending{false, false};
    std::array<std::optional<LastListing>, 2> last_listing;
    std::array<std::optional<ListingJob>, 2> listing_jobs;
    bool window_visible = true;
};

// The watcher reads its events in a task of `tasks`, which outlives the refresh state.
PaneRefresh create_pane_refresh(TaskService& tasks, RepaintHandle gui_context);

// The per-frame upkeep, last step of the logic pass: visibility, watch set, settled bursts,
// background listing results, and new background listings where due.
// The listings run as tasks of `tasks`.
void refresh_watched_folders(PaneRefresh& refresh, TaskService& tasks, Pane& left, Pane& right, const std::vector<DriveInfo>& drives,
                             bool show_hidden, WindowVisibility window, MonotonicClock::time_point now);

}  // namespace quennel
