// The sidebar's drive list: listed by a task (the mount table, the labels and the space probes, off
// the UI thread), again every 6 seconds while the sidebar shows; the logic pass takes the result in.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/drives.h"

namespace quennel {

struct App;

inline constexpr std::chrono::seconds drives_refresh_interval{6};

struct DriveListing {
    // How the list is made, on the task's thread; empty: list_drives (tests put theirs).
    std::function<std::vector<DriveInfo>(TaskService&)> list;
    std::optional<Receiver<Result<std::vector<DriveInfo>>>> pending;  // while a listing runs
    std::chrono::steady_clock::time_point started_at;                 // of the last listing started
};

// Starts a listing unless one runs.
void start_drive_listing(App& app);

// The logic pass: takes a finished listing's drives, and starts the next one when the last is
// 6 s old (a start in the future counts as not elapsed) while the sidebar shows.
void run_drive_listing(App& app, std::chrono::steady_clock::time_point now);

}  // namespace quennel
