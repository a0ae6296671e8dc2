// The recently visited folders that the command palette offers: the back histories of both panes'
// local tabs, without the two folders shown, each folder once, only folders that exist. The
// existence checks run as a task, once when the palette opens and again when its query changes,
// never on every frame and never blocking the frame beyond a short wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "pane/tab.h"

namespace quennel {

inline constexpr std::size_t palette_recent_folder_limit = 8;
// How long the frame that starts a check waits for it, so that the rows usually come at once.
inline constexpr std::chrono::milliseconds palette_folder_check_wait{30};

// The candidates in order, without touching the disk: left pane then right pane, tabs in order,
// local tabs only, each back history from the most recent; the folders of the two active tabs
// left out, each folder once (paths compared component by component). Empty when a pane has no
// active tab.
std::vector<PathString> palette_folder_candidates(const Pane& left, const Pane& right);

// The candidates that are folders now (a symbolic link does not count), in order, at most 8.
std::vector<PathString> existing_palette_folders(const std::vector<PathString>& candidates);

struct RecentFolders {
    std::vector<PathString> folders;          // the result of the last finished check
    std::optional<std::string> checked_query;  // the query the last check was started for
    std::optional<Receiver<Result<std::vector<PathString>>>> pending;
    std::size_t checks_started = 0;
};

// Starts a check when the query is not the one last checked (the folders shown so far stay until it
// answers), waits for a check it started at most `wait`, and takes the result of a finished one (a
// check that got no thread leaves the folders as they were). The checking task asks for a repaint
// when it answers.
void update_recent_folders(RecentFolders& recent, TaskService& tasks, const std::string& query, const Pane& left, const Pane& right,
                           const RepaintHandle& repaint, std::chrono::milliseconds wait = palette_folder_check_wait);

}  // namespace quennel
