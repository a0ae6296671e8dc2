/*
 * Lists the drives in a task, one listing at a time, and puts the result in app.drives. The logic
 * pass polls the pending receiver and starts the next listing once the interval has passed since
 * the last start.
 */
#include "app/drive_listing.h"

#include <utility>

#include "app/app.h"

namespace quennel {

void start_drive_listing(App& app) {
    if (app.drive_listing.pending) return;
    const TaskGroup group = app.tasks.group("drive list", 1);
    // The function is copied out of the App and not moved, so the next listing still finds it.
    auto list = app.drive_listing.list ? app.drive_listing.list : std::function<std::vector<DriveInfo>(TaskService&)>(list_drives);
    TaskService& tasks = app.tasks;
    ResultTask<Result<std::vector<DriveInfo>>> task = tasks.start_with_result<Result<std::vector<DriveInfo>>>(
        "drive list", group, app.repaint,
        [list = std::move(list), &tasks](TaskContext&) { return Result<std::vector<DriveInfo>>(list(tasks)); });
    app.drive_listing.pending = std::move(task.receiver);
    app.drive_listing.started_at = std::chrono::steady_clock::now();
}

void run_drive_listing(App& app, std::chrono::steady_clock::time_point now) {
    DriveListing& listing = app.drive_listing;
    if (listing.pending) {
        std::optional<Result<std::vector<DriveInfo>>> reply = listing.pending->try_recv();
        // Both an answer and a closed channel end the wait. If the listing failed, the former
        // drives stay.
        if (!reply && !listing.pending->disconnected()) return;
        listing.pending.reset();
        if (reply && reply->ok()) app.drives = std::move(*reply).value();
    }
    if (!app.sidebar_visible || now < listing.started_at) return;
    // Counted from the start of the last listing, not its end: one started at second 10 is
    // followed at second 16 or later. One still running returns above, so listings do not pile up.
    if (now - listing.started_at < drives_refresh_interval) return;
    start_drive_listing(app);
}

}  // namespace quennel
