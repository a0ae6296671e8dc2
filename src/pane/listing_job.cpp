/*
 * Lists a folder on a background task and merges the result into the pane: start_listing_job
 * returns the receiver with the folder, and poll_listing_job, called repeatedly with the same
 * slot, empties that slot once the task has answered or ended.
 */
#include "pane/listing_job.h"

#include "core/path_text.h"
#include "pane/load_location.h"

namespace quennel {

ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden) {
    // The result is dropped when the receiver is gone; the refresh upkeep asks for the repaint.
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
    // Moved out first, because the reset destroys the job that holds the folder.
    const LocalPath folder = std::move(slot->folder);
    slot.reset();
    Tab& tab = active_tab(pane);
    // The tab may have moved on meanwhile: a result for /a that arrives while the tab shows /b is
    // dropped.
    if (is_local(tab) && paths_equal(tab.path, folder.str())) apply_listing(tab, std::move(*result), true);
    last_listing = LastListing{folder.str(), now};
    return ListingPoll::ResultTakenIn;
}

}  // namespace quennel
