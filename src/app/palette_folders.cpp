/*
 * Gathers folders from the tabs' back histories and checks on disk which of them still exist.
 * update_recent_folders drives both steps: a changed query collects the candidates on the calling
 * thread and hands them to a task, and this or a later call takes the answer. RecentFolders
 * carries the query, the receiver and the last result from call to call, so the same object must
 * be passed each time.
 */
#include "app/palette_folders.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/path_text.h"
#include "platform/local_files.h"

namespace quennel {

std::vector<PathString> palette_folder_candidates(const Pane& left, const Pane& right) {
    std::vector<PathString> candidates;
    // Guards the two lookups below, which index the tabs of both panes.
    if (left.active >= left.tabs.size() || right.active >= right.tabs.size()) return candidates;
    const PathString& shown_left = left.tabs[left.active].path;
    const PathString& shown_right = right.tabs[right.active].path;
    const auto taken = [&](const PathString& path) {
        if (paths_equal(path, shown_left) || paths_equal(path, shown_right)) return true;
        return std::any_of(candidates.begin(), candidates.end(), [&](const PathString& c) { return paths_equal(c, path); });
    };
    for (const Pane* pane : {&left, &right}) {
        for (const Tab& tab : pane->tabs) {
            if (!is_local(tab)) continue;
            // Backwards, because the newest visit is last; `taken` then drops the older repeats.
            for (auto it = tab.back_history.rbegin(); it != tab.back_history.rend(); ++it) {
                if (!taken(*it)) candidates.push_back(*it);
            }
        }
    }
    return candidates;
}

std::vector<PathString> existing_palette_folders(const std::vector<PathString>& candidates) {
    std::vector<PathString> folders;
    for (const PathString& candidate : candidates) {
        // Tested before the disk call, so no further candidate is examined once the list is full.
        if (folders.size() >= palette_recent_folder_limit) break;
        const std::optional<LocalPath> local = LocalPath::from_text(candidate);
        if (!local) continue;
        struct stat st {};
        if (::lstat(local->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(candidate);
    }
    return folders;
}

void update_recent_folders(RecentFolders& recent, TaskService& tasks, const std::string& query, const Pane& left, const Pane& right,
                           const RepaintHandle& repaint, std::chrono::milliseconds wait) {
    bool started = false;
    if (!recent.checked_query || *recent.checked_query != query) {
        recent.checked_query = query;
        ++recent.checks_started;
        // A check whose palette has closed or moved on finds its receiver gone: nothing is sent.
        using Folders = Result<std::vector<PathString>>;
        // The capture copies the paths before the task starts, which keeps the task away from the
        // live panes.
        ResultTask<Folders> check = tasks.start_with_result<Folders>(
            "palette folders", TaskGroup{}, repaint,
            [candidates = palette_folder_candidates(left, right)](TaskContext&) { return Folders(existing_palette_folders(candidates)); });
        recent.pending = std::move(check.receiver);
        started = true;
    }
    if (!recent.pending) return;
    std::optional<Result<std::vector<PathString>>> result = started ? recent.pending->recv_timeout(wait) : recent.pending->try_recv();
    if (result) {
        if (result->ok()) recent.folders = std::move(result->value());
        // Cleared after a failure too; otherwise later calls would keep polling a check that has
        // already answered.
        recent.pending.reset();
    }
}

}  // namespace quennel
