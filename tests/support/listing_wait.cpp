/*
 * Brings background listings and name changes to their end on the test's own thread: each listing
 * is started, its reply waited for and handed to the tab, one tab after another. What does not
 * come in time is reported with ADD_FAILURE, so the test goes on after it.
 */
#include "support/listing_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/file_requests.h"
#include "pane/listing.h"

namespace quennel::test {

namespace {

// Made on first use and shared by the calls that bring no service.
TaskService& own_tasks() {
    static TaskService tasks;
    return tasks;
}

}  // namespace

void finish_listing(Tab& tab, TaskService& tasks) {
    // Taking a reply may leave the tab with another listing to do, hence the loop; the bound keeps
    // a tab that asks forever from hanging the test.
    for (int round = 0; round < 100 && listing_in_progress(tab); ++round) {
        start_tab_listing(tab, tasks, RepaintHandle());
        if (!tab.listing.job) {
            ADD_FAILURE() << "a listing was asked for and none started";
            return;
        }
        std::optional<ListingReply> reply = tab.listing.job->receiver.recv_timeout(std::chrono::seconds(10));
        if (!reply) {
            ADD_FAILURE() << "no listing came for " << tab.listing.job->folder;
            return;
        }
        take_listing_reply(tab, std::move(*reply));
    }
}

void finish_listing(Tab& tab) { finish_listing(tab, own_tasks()); }

void finish_listings(Pane& pane) {
    for (Tab& tab : pane.tabs) finish_listing(tab);
}

void finish_listings(App& app) {
    for (Tab& tab : app.left_pane.tabs) finish_listing(tab, app.tasks);
    for (Tab& tab : app.right_pane.tabs) finish_listing(tab, app.tasks);
}

void finish_name_changes(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (take_name_change_results(app)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a name change did not end";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace quennel::test
