// Listings on the background path: load_location never lists on the calling thread, a remote tab's
// connection goes with the task and comes back with the result, and results of folders the tab left
// are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::names_of;

TEST(BackgroundListing, ARemoteListingRunsInATaskWithTheConnectionAndGivesItBack) {
    TaskService tasks;  // outlives the opener: its shutdown waits for the listing
    auto gated = std::make_unique<test::GatedRemote>();
    gated->folders["/home/ann"] = {{"docs", 0, std::nullopt, true}, {"a.txt", 3, 6, false}};
    test::GatedRemote* remote = gated.get();
    test::GateOpener opener{gated->gate};
    Tab tab = new_remote_tab(test::remote_location(std::move(gated)), false);
    EXPECT_TRUE(waiting_for_listing(tab));
    EXPECT_TRUE(start_tab_listing(tab, tasks, RepaintHandle()));
    ASSERT_TRUE(opener.gate->wait_entered(1));
    // The calling thread goes on while the server has not answered; the tab lent its connection.
    EXPECT_NE(opener.gate->listing_thread, std::this_thread::get_id());
    EXPECT_EQ(remote_of(tab)->connection, nullptr);
    EXPECT_FALSE(take_tab_listing(tab));
    EXPECT_TRUE(tab.entries.empty());
    EXPECT_FALSE(shows_loading_state(tab, tab.listing.waiting_since));
    EXPECT_TRUE(shows_loading_state(tab, tab.listing.waiting_since + loading_state_delay));

    opener.gate->open_now();
    test::finish_listing(tab, tasks);
    EXPECT_EQ(remote_of(tab)->connection.get(), remote);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"docs", "a.txt"}));
    EXPECT_FALSE(listing_in_progress(tab));
}

TEST(BackgroundListing, AFolderLeftWhileItIsListedIsDroppedAndTheNextListingFollows) {
    TaskService tasks;  // outlives the opener: its shutdown waits for the listing
    auto gated = std::make_unique<test::GatedRemote>();
    gated->folders["/home/ann"] = {{"docs", 0, std::nullopt, true}};
    gated->folders["/home/ann/docs"] = {{"x", 1, 1, false}, {"y", 1, 1, false}};
    test::GatedRemote* remote = gated.get();
    test::GateOpener opener{gated->gate};
    Tab tab = new_remote_tab(test::remote_location(std::move(gated)), false);
    ASSERT_TRUE(start_tab_listing(tab, tasks, RepaintHandle()));
    ASSERT_TRUE(opener.gate->wait_entered(1));

    // A second request while the first holds the connection waits for it.
    navigate_to(tab, "REMOTE/sftp/example_22/docs", false);
    select_after_listing(tab, "REMOTE/sftp/example_22/docs/y");
    EXPECT_FALSE(start_tab_listing(tab, tasks, RepaintHandle()));
    EXPECT_TRUE(tab.listing.job->canceled);
    opener.gate->open_now();
    test::finish_listing(tab, tasks);
    EXPECT_EQ(remote->listed, (std::vector<std::string>{"/home/ann", "/home/ann/docs"}));
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "x", "y"}));
    EXPECT_EQ(tab.entries[tab.cursor].name, "y");
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"REMOTE/sftp/example_22/docs/y"}));
    EXPECT_EQ(remote_of(tab)->connection.get(), remote);
}

TEST(BackgroundListing, EntriesStayWhileTheirFolderIsListedAgainAndGoWhenTheTabMoves) {
    test::TempDir dir;
    fs::create_directory(dir / "sub");
    test::write_file(dir / "a", "");
    test::write_file(dir / "sub" / "b", "");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "sub", "a"}));

    // A reload keeps what is shown until the result comes.
    load_location(tab, false);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "sub", "a"}));
    EXPECT_FALSE(waiting_for_listing(tab));
    test::finish_listing(tab);

    // Another folder: the old entries are not the tab's any more; nothing acts on them.
    tab.selection.insert(dir.str() + "/a");
    navigate_to(tab, dir.str() + "/sub", false);
    EXPECT_TRUE(tab.entries.empty());
    EXPECT_TRUE(waiting_for_listing(tab));
    test::finish_listing(tab);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "b"}));
}

TEST(BackgroundListing, AClosedTabLetsItsListingGo) {
    TaskService tasks;  // outlives the opener: its shutdown waits for the listing
    auto gated = std::make_unique<test::GatedRemote>();
    gated->folders["/home/ann"] = {};
    test::GateOpener opener{gated->gate};
    {
        Pane pane;
        pane.tabs.push_back(new_tab("/", false));
        pane.tabs.push_back(new_remote_tab(test::remote_location(std::move(gated)), false));
        EXPECT_TRUE(run_pane_listings(pane, tasks, RepaintHandle()));
        ASSERT_TRUE(opener.gate->wait_entered(1));
        ASSERT_TRUE(close_tab(pane, 1).closed);
    }
    opener.gate->open_now();  // the task ends; its result and the connection go with it
    tasks.shutdown();
    EXPECT_EQ(tasks.live_threads(), 0u);
}

TEST(BackgroundListing, ARefreshOfAnUnchangedFolderLeavesTheTabUntouched) {
    test::TempDir dir;
    test::write_file(dir / "a", "");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    const FileEntry* before = tab.entries.data();
    tab.path_text = "/being typed";
    relist_tab(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.entries.data(), before);
    EXPECT_EQ(tab.path_text, "/being typed");
    // A load asked for meanwhile wins over the refresh mode.
    relist_tab(tab, false);
    load_location(tab, false);
    test::finish_listing(tab);
    EXPECT_NE(tab.entries.data(), before);
}

// A re-listing is compared with what the tab shows by digests made on the task: each field the
// comparison looks at, of every entry, must tell a changed folder from an unchanged one.
TEST(BackgroundListing, ARefreshTellsEveryChangeOfAnEntry) {
    struct Case {
        const char* change;
        void (*apply)(const fs::path& dir);
        bool replaced;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, false},
        {"a file's size alone",
         [](const fs::path& dir) {
             const auto time = fs::last_write_time(dir / "b.txt");
             test::write_file(dir / "b.txt", "12345");
             fs::last_write_time(dir / "b.txt", time);
         },
         true},
        {"a file's time alone",
         [](const fs::path& dir) { fs::last_write_time(dir / "b.txt", fs::last_write_time(dir / "b.txt") - std::chrono::hours(30)); }, true},
        {"a name, for one as long", [](const fs::path& dir) { fs::rename(dir / "b.txt", dir / "x.txt"); }, true},
        {"a file, for a folder of its name",
         [](const fs::path& dir) {
             fs::remove(dir / "c");
             fs::create_directory(dir / "c");
         },
         true},
        {"a hidden file shown", [](const fs::path& dir) { test::write_file(dir / ".h", ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        test::TempDir dir;
        fs::create_directory(dir / "sub");
        test::write_file(dir / "a.txt", "1");
        test::write_file(dir / "b.txt", "22");
        test::write_file(dir / "c", "");
        Tab tab = new_tab(dir.str(), false);
        test::finish_listing(tab);
        const FileEntry* before = tab.entries.data();
        const std::uint64_t generation = tab.listing_generation;
        c.apply(dir.path());
        relist_tab(tab, false);
        test::finish_listing(tab);
        EXPECT_EQ(tab.entries.data() != before, c.replaced);
        EXPECT_EQ(tab.listing_generation != generation, c.replaced);
    }
}

// A large folder is made and hashed by several threads: a change anywhere in its order tells.
TEST(BackgroundListing, ARefreshOfALargeFolderTellsAChangeAnywhereInIt) {
    test::TempDir dir;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) test::write_file(dir / ("f" + std::to_string(i)), "");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ASSERT_EQ(tab.entries.size(), count + 1u);
    for (const std::size_t at : {std::size_t{1}, std::size_t{count / 3}, std::size_t{count / 2 + 7}, std::size_t{count}}) {
        const std::string name = tab.entries[at].name;
        SCOPED_TRACE(name);
        const auto time = fs::last_write_time(dir / name);
        test::write_file(dir / name, "x");
        fs::last_write_time(dir / name, time);
        for (const bool changed : {true, false}) {
            const FileEntry* before = tab.entries.data();
            relist_tab(tab, false);
            test::finish_listing(tab);
            EXPECT_EQ(tab.entries.data() != before, changed);
        }
        EXPECT_EQ(tab.entries[at].size, 1u);
    }
}

// A server's listing is hashed in the tab's order: the same items in another order are no change.
TEST(BackgroundListing, ARefreshOfARemoteFolderTellsAChangeAndNotAnotherOrder) {
    auto fake = std::make_unique<test::FakeRemote>();
    test::FakeRemote* remote = fake.get();
    std::vector<RemoteEntry>& items = remote->folders["/home/ann"];
    items = {{"docs", 0, std::nullopt, true}, {"a.txt", 3, 6, false}, {"b.txt", 4, 6, false}};
    Tab tab = new_remote_tab(test::remote_location(std::move(fake)), false);
    test::finish_listing(tab);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"docs", "a.txt", "b.txt"}));
    struct Case {
        const char* change;
        void (*apply)(std::vector<RemoteEntry>& items);
        bool replaced;
    };
    const Case cases[] = {
        {"another order", [](std::vector<RemoteEntry>& items) { std::reverse(items.begin(), items.end()); }, false},
        {"a time", [](std::vector<RemoteEntry>& items) { items[0].modified = 7; }, true},
        {"a time unknown", [](std::vector<RemoteEntry>& items) { items[0].modified.reset(); }, true},
        {"nothing", [](std::vector<RemoteEntry>&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(items);
        const FileEntry* before = tab.entries.data();
        relist_tab(tab, false);
        test::finish_listing(tab);
        EXPECT_EQ(tab.entries.data() != before, c.replaced);
    }
}

// Entries put in another order on the tab since their digest was made are compared one by one.
TEST(BackgroundListing, ARefreshAfterTheTabsEntriesChangedPutsTheListingIn) {
    test::TempDir dir;
    for (const char* name : {"a", "b", "c"}) test::write_file(dir / name, "");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "a", "b", "c"}));
    // As a re-sort on the UI thread does.
    std::reverse(tab.entries.begin() + 1, tab.entries.end());
    ++tab.listing_generation;
    relist_tab(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "a", "b", "c"}));
}

// The task looks for the cursor's entry and makes the rows' positions, so that the take-in makes no
// pass over the entries; what it found must still hold when the tab changed meanwhile.
TEST(BackgroundListing, WhatTheTaskPreparedHoldsWhenTheTabChangedMeanwhile) {
    test::TempDir dir;
    for (const char* name : {"a", "b", "c", "d"}) test::write_file(dir / name, "");
    TaskService tasks;
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab, tasks);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "a", "b", "c", "d"}));
    EXPECT_EQ(shown_entries(tab).positions, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(shown_entries(tab).shown_count, 4u);

    // The order turns while the folder is listed again: the cursor stays on its entry.
    tab.cursor = 2;
    test::write_file(dir / "e", "");
    relist_tab(tab, false);
    ASSERT_TRUE(start_tab_listing(tab, tasks, RepaintHandle()));
    tab.sort_order = SortOrder::Desc;
    test::finish_listing(tab, tasks);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "e", "d", "c", "b", "a"}));
    EXPECT_EQ(tab.entries[tab.cursor].name, "b");
    EXPECT_EQ(shown_entries(tab).positions, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));

    // A filter typed meanwhile: the rows are the matches, not every entry.
    test::write_file(dir / "bb", "");
    relist_tab(tab, false);
    ASSERT_TRUE(start_tab_listing(tab, tasks, RepaintHandle()));
    tab.filter_text = "b";
    tab.filter_active = true;
    test::finish_listing(tab, tasks);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "e", "d", "c", "bb", "b", "a"}));
    EXPECT_EQ(shown_entries(tab).positions, (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_EQ(shown_entries(tab).shown_count, 2u);
    EXPECT_EQ(tab.entries[tab.cursor].name, "b");
}

TEST(BackgroundListing, ALargeListingLetGoIsFreedByATask) {
    test::TempDir dir;
    fs::create_directory(dir / "sub");
    for (int i = 0; i < 5000; ++i) test::write_file(dir / ("f" + std::to_string(i)), "");
    TaskService tasks;
    Pane pane;
    pane.tabs.push_back(new_tab(dir.str(), false));
    test::finish_listings(pane);
    Tab& tab = pane.tabs.front();
    ASSERT_EQ(tab.entries.size(), 5002u);
    // A changed re-listing lets the entries and the rows' positions go; an unchanged one, its own.
    for (const bool change : {true, false}) {
        SCOPED_TRACE(change ? "changed" : "unchanged");
        if (change) test::write_file(dir / "new", "");
        const FileEntry* before = tab.entries.data();
        relist_tab(tab, false);
        test::finish_listings(pane);
        EXPECT_EQ(tab.entries.size(), 5003u);
        EXPECT_EQ(tab.entries.data() != before, change);
        ASSERT_EQ(tab.listing.retired.size(), 1u);
        EXPECT_EQ(tab.listing.retired.front().size(), change ? 5002u : 5003u);
        ASSERT_EQ(tab.listing.retired_positions.size(), 1u);
        EXPECT_EQ(tab.listing.retired_positions.front().size(), change ? 5002u : 5003u);
        EXPECT_EQ(shown_entries(tab).positions.size(), 5003u);
        run_pane_listings(pane, tasks, RepaintHandle());
        EXPECT_TRUE(tab.listing.retired.empty());
        EXPECT_TRUE(tab.listing.retired_positions.empty());
    }
    navigate_to(tab, dir.str() + "/sub", false);
    EXPECT_TRUE(tab.entries.empty());
    ASSERT_EQ(tab.listing.retired.size(), 1u);
    EXPECT_EQ(tab.listing.retired.front().size(), 5003u);
    run_pane_listings(pane, tasks, RepaintHandle());
    EXPECT_TRUE(tab.listing.retired.empty());
    test::finish_listings(pane);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{".."}));
}

}  // namespace
}  // namespace quennel
