// Re-listing a pane's folder in the background after a change, without blocking the UI thread.
#pragma once

#include <chrono>
#include <optional>

#include "core/channel.h"
#include "core/task_service.h"
#include "pane/local_listing.h"
#include "pane/tab.h"

namespace quennel {

using MonotonicClock = std::chrono::steady_clock;

// One background listing of a side: the result's receiving end and the folder being listed.
struct ListingJob {
    Receiver<ListingResult> receiver;
    LocalPath folder;
};

// The local folder last re-listed in the background (or that the side started to show), and when.
struct LastListing {
    PathString folder;
    MonotonicClock::time_point at;
};

// Starts a task that lists the folder and sends its one result (a failure when it got no thread).
ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden);

enum class ListingPoll : std::uint8_t { StillRunning, EndedWithoutResult, ResultTakenIn };

// Looks at the side's job without blocking. A result is applied in refresh mode to the pane's active
// tab when it still shows that local folder, and dropped otherwise; either way the job leaves its
// slot and `last_listing` records the folder and `now`.
ListingPoll poll_listing_job(std::optional<ListingJob>& slot, Pane& pane, std::optional<LastListing>& last_listing,
                             MonotonicClock::time_point now);

}  // namespace quennel
