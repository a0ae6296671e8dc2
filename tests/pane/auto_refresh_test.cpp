/*
 * Checks when the folders shown in the two panes are listed again after a change on disk. A
 * watcher records changed paths with their times in a shared pending map; each frame takes the
 * settled ones, starts listing jobs on the task service and puts finished results into the tabs.
 * Folders that cannot be watched, or are on a network, are polled instead. The Refresh tests use a
 * fake watcher and invent the time of each frame, though jobs still run on real threads and must
 * be waited for. The last two use inotify and the real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <sys/inotify.h>

#include "pane/auto_refresh.h"
#include "pane/navigation.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::lp;
using test::names_of;

// Repaint requests, from any thread.
struct Repaints {
    // The handle may be called on the watcher's thread while the test reads the delays.
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> delays;
    // The handle keeps a pointer to this object, which must therefore outlive whatever holds the
    // handle.
    RepaintHandle handle() {
        return RepaintHandle([this](std::chrono::milliseconds d) {
            std::lock_guard lock(mutex);
            delays.push_back(d);
        });
    }
    // Empties the list, so each call gives only the delays asked for since the one before.
    std::vector<std::chrono::milliseconds> take() {
        std::lock_guard lock(mutex);
        std::vector<std::chrono::milliseconds> out;
        out.swap(delays);
        return out;
    }
};

// A watcher whose answers the test chooses.
struct FakeWatcher : FolderWatcher {
    // The first two record what was asked of the watcher; lost is filled by a test and read by the
    // code under test.
    std::vector<PathString> watch_calls, unwatch_calls, lost;
    std::map<PathString, int> refuse;  // path -> errno
    std::optional<WatchFailure> watch(const LocalPath& f) override {
        // Recorded before the refusal, so watch_calls counts attempts and not successes.
        watch_calls.push_back(f.str());
        if (auto it = refuse.find(f.str()); it != refuse.end()) return WatchFailure{it->second, "refused"};
        return std::nullopt;
    }
    void unwatch(const LocalPath& f) override { unwatch_calls.push_back(f.str()); }
    std::vector<PathString> take_lost_watches() override {
        std::vector<PathString> out;
        // A lost watch is reported once, then forgotten.
        out.swap(lost);
        return out;
    }
};

const WindowVisibility visible{WindowFlag::No, WindowFlag::No};
// The second flag is Unknown, so the first alone must be enough to count as hidden.
const WindowVisibility minimized{WindowFlag::Yes, WindowFlag::Unknown};

TEST(WatchKeys, NormalizeWatchPath) {
    EXPECT_EQ(normalize_watch_path("/data/"), "/data");
    EXPECT_EQ(normalize_watch_path("/data//"), "/data");
    EXPECT_EQ(normalize_watch_path("/data"), "/data");
    EXPECT_EQ(normalize_watch_path("/data/./x/.."), "/data");
    EXPECT_EQ(normalize_watch_path("//data"), "/data");
    EXPECT_EQ(normalize_watch_path("/"), "");  // the root's key, as the parent of /x gives
    // Keys are valid text: a byte that is not UTF-8 becomes U+FFFD.
    EXPECT_EQ(normalize_watch_path("/caf\xe9"), "/caf\xEF\xBF\xBD");
}

TEST(WatchKeys, EventsRecordParentAndItem) {
    Repaints repaints;
    WatchHandlerState state{std::make_shared<PendingChanges>(), repaints.handle()};
    // Reading a file changes nothing in a listing. If Access events counted, listing a folder
    // could itself cause the next one.
    on_watch_event(state, Result<WatchEvent>(WatchEvent{WatchEventKind::Access, {"/d/a.txt"}}));
    on_watch_event(state, Result<WatchEvent>(make_error("broken")));
    EXPECT_TRUE(state.pending->changes.empty());
    EXPECT_TRUE(repaints.take().empty());  // not even a repaint

    on_watch_event(state, Result<WatchEvent>(WatchEvent{WatchEventKind::Modify, {"/d/a.txt", "/x"}}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : state.pending->changes) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // Each path gives two keys, its parent and itself: "/d" and "/d/a.txt" for the first, the
    // empty root key and "/x" for the second. The item's own key matters when the item is a folder
    // shown in a pane.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "/d", "/d/a.txt", "/x"}));
    // One request for the whole event, not one per path. Its 450 ms are longer than the 400 ms of
    // quiet a change needs, so the frame it brings finds the change settled.
    EXPECT_EQ(repaints.take(), (std::vector<std::chrono::milliseconds>{450ms}));
}

TEST(WatchKeys, BurstsSettleAfterQuietOrAge) {
    Repaints repaints;
    DirWatch dw;
    dw.pending = std::make_shared<PendingChanges>();
    dw.gui_context = repaints.handle();
    const auto t0 = MonotonicClock::now();
    record_watch_event(*dw.pending, WatchEvent{WatchEventKind::Create, {"/d/a"}}, t0);
    // The folder is asked for with a final slash while the key is "/d": the lookup normalizes it.
    EXPECT_FALSE(take_debounced_change(dw, "/d/", t0 + 399ms));
    // The delay asked for is the full 400 ms, although only 1 ms is left.
    EXPECT_EQ(repaints.take(), (std::vector<std::chrono::milliseconds>{400ms}));
    EXPECT_TRUE(take_debounced_change(dw, "/d/", t0 + 400ms));
    EXPECT_FALSE(take_debounced_change(dw, "/d", t0 + 5s));  // taken: forgotten

    // An event every 100 ms for 10 s: taken about every 2 s, not only at the end.
    std::vector<int> taken_at;
    for (int ms = 0; ms <= 10000; ms += 100) {
        const auto t = t0 + std::chrono::milliseconds(ms);
        record_watch_event(*dw.pending, WatchEvent{WatchEventKind::Modify, {"/d/a"}}, t);
        if (take_debounced_change(dw, "/d", t)) taken_at.push_back(ms);
    }
    // The quiet time is never reached, so age decides. The first event at 0 is taken at 2000; the
    // next one, at 2100, starts a new burst taken at 4100, and so on. The burst begun at 8400
    // would be due at 10400, after the loop.
    EXPECT_EQ(taken_at, (std::vector<int>{2000, 4100, 6200, 8300}));
}

// Two panes, left on folder a and right on folder b, with a refresh state built by hand so that
// its watcher is the fake one. In the arrays of the state, index 0 is the left side and 1 the
// right.
class Refresh : public ::testing::Test {
protected:
    Refresh() {
        fs::create_directory(dir / "a");
        fs::create_directory(dir / "b");
        test::write_file(dir / "a" / "one", "");
        test::write_file(dir / "b" / "two", "");
        r.dir_watch.gui_context = repaints.handle();
        r.dir_watch.pending = std::make_shared<PendingChanges>();
        auto w = std::make_unique<FakeWatcher>();
        // The state owns the watcher; this plain pointer is kept to read its calls and choose its
        // answers.
        watcher = w.get();
        r.dir_watch.watcher = std::move(w);
        left = new_pane_with_tab(a(), false);
        // The first listing is finished here, so a job seen later in a test comes from the
        // refresh.
        test::finish_listings(left);
        right = new_pane_with_tab(b(), false);
        test::finish_listings(right);
    }
    std::string a() const { return dir.str() + "/a"; }
    std::string b() const { return dir.str() + "/b"; }

    void frame(MonotonicClock::time_point now, WindowVisibility window = visible) {
        refresh_watched_folders(r, tasks, left, right, drives, false, window, now);
    }
    bool jobs_running() const { return r.listing_jobs[0] || r.listing_jobs[1]; }
    // Frames at the same instant until the background listings are in.
    void finish_jobs(MonotonicClock::time_point now) {
        // Waits about a second at most. As now does not move, no timer can fall due and start
        // another job meanwhile.
        for (int i = 0; i < 500 && jobs_running(); ++i) {
            std::this_thread::sleep_for(2ms);
            frame(now);
        }
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_FALSE(jobs_running());
    }
    // Plays the watcher's part, which records events under the same mutex. The path is the item's,
    // so the folder is reached through its parent key.
    void change(const std::string& path, MonotonicClock::time_point now) {
        std::lock_guard lock(r.dir_watch.pending->mutex);
        record_watch_event(*r.dir_watch.pending, WatchEvent{WatchEventKind::Create, {path}}, now);
    }

    test::TempDir dir;
    // Declared before r, whose gui_context points to it: members are destroyed in reverse order.
    Repaints repaints;
    PaneRefresh r;
    FakeWatcher* watcher = nullptr;
    Pane left, right;
    std::vector<DriveInfo> drives;
    TaskService tasks;
    const MonotonicClock::time_point t0 = MonotonicClock::now();
};

TEST_F(Refresh, SettledChangeRelistsTheSideInTheBackground) {
    frame(t0);
    EXPECT_EQ(watcher->watch_calls, (std::vector<PathString>{a(), b()}));
    EXPECT_FALSE(jobs_running());  // trusted folders are not re-listed without a change

    test::write_file(dir / "a" / "new", "");
    change(a() + "/new", t0 + 1s);
    frame(t0 + 1s + 100ms);
    EXPECT_FALSE(jobs_running());  // burst still going
    // Exactly 400 ms after the event is enough.
    frame(t0 + 1s + 400ms);
    EXPECT_TRUE(r.listing_jobs[0]);
    EXPECT_FALSE(r.listing_jobs[1]);
    finish_jobs(t0 + 1s + 400ms);
    EXPECT_EQ(names_of(active_tab(left)), (std::vector<std::string>{"..", "new", "one"}));
    EXPECT_TRUE(r.dir_watch.pending->changes.empty());  // the file's key is not kept for ever
}

TEST_F(Refresh, BothPanesOnOneFolderShareItsWatchAndBothRelist) {
    // The right pane moves before the first frame, so b was never watched and there is nothing to
    // unwatch.
    navigate_to(active_tab(right), a() + "/", false);
    test::finish_listing(active_tab(right));
    frame(t0);
    EXPECT_EQ(watcher->watch_calls, (std::vector<PathString>{a()}));
    EXPECT_EQ(watcher->unwatch_calls, std::vector<PathString>{});
    change(a() + "/x", t0);
    // Taking a change forgets it, so one taking must serve both sides.
    frame(t0 + 500ms);
    EXPECT_TRUE(r.listing_jobs[0]);
    EXPECT_TRUE(r.listing_jobs[1]);
    finish_jobs(t0 + 500ms);
}

TEST_F(Refresh, AFolderTypedWithDotsAndDoubleSlashesIsWatchedAndRelistedLikeTheOther) {
    navigate_to(active_tab(right), dir.str() + "//a/./", false);
    test::finish_listing(active_tab(right));
    // The path is cleaned on navigation, which lets both panes share one watch below.
    EXPECT_EQ(active_tab(right).path, a());
    frame(t0);
    EXPECT_EQ(watcher->watch_calls, (std::vector<PathString>{a()}));
    test::write_file(dir / "a" / "x", "");
    change(a() + "/x", t0);
    frame(t0 + 500ms);
    EXPECT_TRUE(r.listing_jobs[0]);
    EXPECT_TRUE(r.listing_jobs[1]);
    finish_jobs(t0 + 500ms);
    EXPECT_EQ(names_of(active_tab(right)), (std::vector<std::string>{"..", "one", "x"}));
}

TEST_F(Refresh, ChangeDuringAJobRelistsRightAfterIt) {
    frame(t0);
    change(a() + "/x", t0);
    frame(t0 + 500ms);
    ASSERT_TRUE(r.listing_jobs[0]);
    change(a() + "/y", t0 + 500ms);
    frame(t0 + 1s);  // settled, but a job runs: pending only (or the result came and a new job started)
    // The flag falls when the first job's result is in and the next job starts. Whether that
    // happened in the frame above depends on the thread, so both courses must end here.
    for (int i = 0; i < 500 && r.relist_pending[0]; ++i) {
        std::this_thread::sleep_for(2ms);
        frame(t0 + 1s);
    }
    EXPECT_FALSE(r.relist_pending[0]);
    finish_jobs(t0 + 1s);
}

TEST_F(Refresh, FailedWatchIsPolledAndAskedAgainAfterComingBack) {
    watcher->refuse[b()] = ENOENT;
    frame(t0);
    EXPECT_EQ(r.dir_watch.failed_watches.size(), 1u);
    // The poll counts its 30 s from the first frame: a refused watch does not cause a listing at
    // once.
    EXPECT_FALSE(jobs_running());
    frame(t0 + 29s);
    EXPECT_FALSE(r.listing_jobs[1]);
    const auto delays = repaints.take();
    // 30 s less 29 s: without this request no frame might come when the poll is due.
    EXPECT_NE(std::find(delays.begin(), delays.end(), 1000ms), delays.end());  // time left to the poll
    frame(t0 + 30s);
    EXPECT_TRUE(r.listing_jobs[1]);
    EXPECT_FALSE(r.listing_jobs[0]);  // the watched side is trusted
    finish_jobs(t0 + 30s);
    frame(t0 + 31s);
    EXPECT_EQ(std::count(watcher->watch_calls.begin(), watcher->watch_calls.end(), b()), 1);  // not retried while shown

    navigate_to(active_tab(right), a(), false);
    test::finish_listing(active_tab(right));
    // This frame is needed: in it the refresh sees that b is no longer shown and forgets the
    // failure, so coming back asks for the watch again.
    frame(t0 + 32s);
    navigate_to(active_tab(right), b(), false);
    test::finish_listing(active_tab(right));
    frame(t0 + 33s);
    EXPECT_EQ(std::count(watcher->watch_calls.begin(), watcher->watch_calls.end(), b()), 2);
}

TEST_F(Refresh, WatchLimitIsToldOnce) {
    // inotify gives ENOSPC when the user's limit of watches is reached.
    watcher->refuse[b()] = ENOSPC;
    frame(t0);
    test::ScopedLanguage en(true);
    auto message = take_watch_limit_message(r.dir_watch);
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("limit"), std::string::npos);
    // Taking the message clears it.
    EXPECT_FALSE(take_watch_limit_message(r.dir_watch));
    // The folder is re-listed on the timer like any other unwatched one.
    frame(t0 + 30s);
    EXPECT_TRUE(r.listing_jobs[1]);
    finish_jobs(t0 + 30s);
}

TEST_F(Refresh, HiddenWindowCollectsAndRelistsWhenVisibleAgain) {
    watcher->refuse[b()] = EACCES;  // right is polled
    frame(t0);
    change(a() + "/x", t0);
    frame(t0 + 1s, minimized);
    frame(t0 + 40s, minimized);
    // Both sides are due by now, the left since its change settled and the right since 30 s, but a
    // hidden window starts no job.
    EXPECT_FALSE(jobs_running());
    EXPECT_TRUE(r.relist_pending[0]);  // kept while hidden
    frame(t0 + 41s);                   // first visible frame: the settled side and the polled side
    EXPECT_TRUE(r.listing_jobs[0]);
    EXPECT_TRUE(r.listing_jobs[1]);
    finish_jobs(t0 + 41s);
}

TEST_F(Refresh, NetworkFoldersArePolledEvenWhenWatched) {
    // The drive's path is the temporary folder, so both a and b lie on it.
    drives.push_back(DriveInfo{dir.str(), "server:/export", 0, 0, true});
    frame(t0);
    EXPECT_EQ(r.dir_watch.watched.size(), 2u);
    frame(t0 + 30s);
    // No change was recorded: the timer alone brings both listings, since a watch does not see
    // what other machines do on a share.
    EXPECT_TRUE(r.listing_jobs[0]);
    EXPECT_TRUE(r.listing_jobs[1]);
    finish_jobs(t0 + 30s);
}

TEST_F(Refresh, RemoteTabIsNeitherWatchedNorRelisted) {
    frame(t0);
    right.tabs.push_back(new_remote_tab(test::remote_location(std::make_unique<test::FakeRemote>()), false));
    test::finish_listings(right);
    right.active = 1;
    // Set by hand, to show that a request left from the local folder is dropped and not kept for
    // later.
    r.relist_pending[1] = true;
    frame(t0 + 1s);
    EXPECT_EQ(watcher->unwatch_calls, (std::vector<PathString>{b()}));
    EXPECT_FALSE(r.last_listing[1]);
    EXPECT_FALSE(r.relist_pending[1]);
    // Twice the polling time, and still no job.
    frame(t0 + 60s);
    EXPECT_FALSE(r.listing_jobs[1]);
}

TEST_F(Refresh, LostWatchIsRequestedAgain) {
    frame(t0);
    watcher->lost.push_back(a());
    frame(t0 + 1s);
    // The first request and the one made after the loss.
    EXPECT_EQ(std::count(watcher->watch_calls.begin(), watcher->watch_calls.end(), a()), 2);
}

TEST_F(Refresh, ResultIsDroppedWhenTheTabMovedAndAppliedWhenBack) {
    frame(t0);
    test::write_file(dir / "a" / "added", "");
    // The job lists a, but the tab has moved to b before its result is taken in.
    r.listing_jobs[0] = start_listing_job(tasks, lp(a()), false);
    navigate_to(active_tab(left), b(), false);
    test::finish_listing(active_tab(left));
    finish_jobs(t0 + 1s);
    EXPECT_EQ(names_of(active_tab(left)), (std::vector<std::string>{"..", "two"}));
    EXPECT_EQ(r.last_listing[0]->folder, b());  // the new folder became the side's folder

    // Now the reverse: the job for a starts while the tab shows b, and the tab is back on a when
    // the result comes.
    r.listing_jobs[0] = start_listing_job(tasks, lp(a()), false);
    // The tab's own listing is left unfinished, so its entries can come only from the job.
    navigate_to(active_tab(left), a(), false);
    test::write_file(dir / "a" / "later", "");  // the job may or may not see it
    std::optional<LastListing> last;
    for (int i = 0; i < 500; ++i) {
        // Called directly and not through a frame, which could start further jobs of its own.
        if (poll_listing_job(r.listing_jobs[0], left, last, t0 + 2s) == ListingPoll::ResultTakenIn) break;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->folder, a());
    const auto names = names_of(active_tab(left));
    // "added" was written before the job started and must be there; nothing is asserted about
    // "later".
    EXPECT_NE(std::find(names.begin(), names.end(), "added"), names.end());
}

TEST(RefreshWithInotify, ChangesOnDiskReachTheTab) {
    test::TempDir dir;
    test::write_file(dir / "first", "");
    Repaints repaints;
    TaskService tasks;  // outlives the watcher
    PaneRefresh r = create_pane_refresh(tasks, repaints.handle());
    ASSERT_TRUE(r.dir_watch.watcher);
    Pane left = new_pane_with_tab(dir.str(), false);
    test::finish_listings(left);
    Pane right = new_pane_with_tab(dir.str(), false);
    test::finish_listings(right);
    std::vector<DriveInfo> drives;
    // Runs frames on the real clock until the condition holds, for about 4 s at most, and tells
    // whether it did.
    auto run_until = [&](auto&& done) {
        for (int i = 0; i < 400; ++i) {
            refresh_watched_folders(r, tasks, left, right, drives, false, visible, MonotonicClock::now());
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Runs a single frame, which sets the watch. A file made before that would cause no event.
    run_until([] { return true; });
    test::write_file(dir / "created", "");
    // Three entries are "..", "first" and "created".
    EXPECT_TRUE(run_until([&] { return active_tab(left).entries.size() == 3 && active_tab(right).entries.size() == 3; }));
    fs::rename(dir / "created", dir / "renamed");
    EXPECT_TRUE(run_until([&] { return names_of(active_tab(left)) == std::vector<std::string>{"..", "first", "renamed"}; }));
    fs::remove(dir / "first");
    EXPECT_TRUE(run_until([&] { return names_of(active_tab(left)) == std::vector<std::string>{"..", "renamed"}; }));
    const auto delays = repaints.take();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 450ms), delays.end());  // the watcher's thread asked
}

TEST(RefreshWithInotify, LostEventQueueReloadsTheWatchedFolders) {
    test::TempDir dir;
    Repaints repaints;
    TaskService tasks;  // outlives the watcher
    PaneRefresh r = create_pane_refresh(tasks, repaints.handle());
    // The injection is a method of the concrete watcher, not of the interface.
    auto* inotify = dynamic_cast<InotifyWatcher*>(r.dir_watch.watcher.get());
    ASSERT_NE(inotify, nullptr);
    Pane left = new_pane_with_tab(dir.str(), false);
    test::finish_listings(left);
    Pane right = new_pane_with_tab(dir.str(), false);
    test::finish_listings(right);
    std::vector<DriveInfo> drives;
    refresh_watched_folders(r, tasks, left, right, drives, false, visible, MonotonicClock::now());
    // Both panes show the same folder, so there is one watch.
    ASSERT_EQ(r.dir_watch.watched.size(), 1u);
    // The kernel reports a full queue with -1 in place of a watch, so the record names no folder
    // and every watched one must be listed again. Nothing changes on disk here, so only this
    // record can cause the listings.
    inotify->inject_raw_events(make_inotify_record(-1, IN_Q_OVERFLOW, ""));
    bool relisted = false;
    for (int i = 0; i < 300 && !relisted; ++i) {
        std::this_thread::sleep_for(10ms);
        refresh_watched_folders(r, tasks, left, right, drives, false, visible, MonotonicClock::now());
        relisted = r.listing_jobs[0].has_value() && r.listing_jobs[1].has_value();  // both sides, started this frame
    }
    EXPECT_TRUE(relisted);
}

}  // namespace
}  // namespace quennel
