#include "pane/listing_job.h"

#include <thread>

#include "core/path_text.h"
#include "pane/load_location.h"

namespace quennel {

void listing_worker(Sender<ListingResult> sender, LocalPath folder, bool show_hidden) {
    sender.send(list_local_folder(folder, show_hidden));  // dropped when the receiver is gone
}

ListingJob start_listing_job(const LocalPath& folder, bool show_hidden) {
    auto channel = make_channel<ListingResult>();
    std::thread(listing_worker, std::move(channel.sender), folder, show_hidden).detach();
    return ListingJob{std::move(channel.receiver), folder};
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

}  // namespace quennel
