/*
 * Watches real temporary folders through inotify and checks the events that reach a callback. Most
 * tests start a watcher, register folders, then change the disk or inject a raw record and block
 * in the recorder until a matching event is in. The callback stores events under a mutex and wakes
 * the waiter, so it may run on another thread. The recorder and task service are declared before
 * the watcher and so outlive it, which the callback's captured pointer needs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/inotify.h>

#include "platform/dir_watch.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;

// Collects the watcher's events.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    // Only ever grows, so a wait also matches an event that came before it; a test that expects
    // the same kind and path twice would be satisfied by the first.
    std::vector<WatchEvent> events;

    WatchEventHandler handler() {
        return [this](const Result<WatchEvent>& e) {
            // Errors are dropped here, so a failing watcher shows up as a wait that runs out.
            if (!e.ok()) return;
            std::lock_guard lock(mutex);
            events.push_back(*e);
            changed.notify_all();
        };
    }

    // Waits until some event of the kind names the path.
    bool wait_for(WatchEventKind kind, const std::string& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const WatchEvent& e : events) {
                if (e.kind != kind) continue;
                for (const PathString& p : e.paths) {
                    if (p == path) return true;
                }
            }
            return false;
        });
    }
};

// Dereferences the result unchecked: the text must be one that from_text accepts.
LocalPath lp(const std::string& s) { return *LocalPath::from_text(s); }

TEST(DirWatch, ReportsCreateRenameAndDeleteOfDirectEntries) {
    test::TempDir dir;
    Recorder rec;
    TaskService tasks;
    auto watcher = InotifyWatcher::create(tasks, rec.handler());
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    // watch() gives back a failure or nothing, so false here means the folder is watched.
    ASSERT_FALSE((*watcher)->watch(lp(dir.str())));
    test::write_file(dir / "a.txt", "x");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Create, dir.str() + "/a.txt"));
    fs::rename(dir / "a.txt", dir / "b.txt");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Remove, dir.str() + "/a.txt"));
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Create, dir.str() + "/b.txt"));
    fs::remove(dir / "b.txt");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Remove, dir.str() + "/b.txt"));
    // Not recursive: a sub-folder's contents are not reported.
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Create, dir.str() + "/sub"));
    test::write_file(dir / "sub" / "deep", "");
    // Events come in order: once a later one is in, one for "deep" would have been too.
    test::write_file(dir / "after_deep", "");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Create, dir.str() + "/after_deep"));
    // The watcher is still running and may append during the walk.
    std::lock_guard lock(rec.mutex);
    for (const WatchEvent& e : rec.events) {
        for (const PathString& p : e.paths) EXPECT_NE(p, dir.str() + "/sub/deep");
    }
}

TEST(DirWatch, QueueOverflowAsksForEveryWatchedFolder) {
    test::TempDir a, b;
    Recorder rec;
    TaskService tasks;
    auto watcher = InotifyWatcher::create(tasks, rec.handler());
    ASSERT_TRUE(watcher.ok());
    ASSERT_FALSE((*watcher)->watch(lp(a.str())));
    ASSERT_FALSE((*watcher)->watch(lp(b.str())));
    (*watcher)->inject_raw_events(make_inotify_record(-1, IN_Q_OVERFLOW, ""));
    // An overflow record has descriptor -1 and no name, so it cannot tell which folder lost
    // events: both must be named.
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Other, a.str()));
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Other, b.str()));
}

TEST(DirWatch, LostWatchIsReportedAndOnePathLessKeepsTheOther) {
    test::TempDir dir;
    fs::create_directory(dir / "gone");
    fs::create_directory(dir / "kept");
    fs::create_directory_symlink(dir / "kept", dir / "alias");
    Recorder rec;
    TaskService tasks;
    auto watcher = InotifyWatcher::create(tasks, rec.handler());
    ASSERT_TRUE(watcher.ok());
    auto& w = **watcher;
    ASSERT_FALSE(w.watch(lp(dir.str() + "/gone")));
    ASSERT_FALSE(w.watch(lp(dir.str() + "/kept")));
    ASSERT_FALSE(w.watch(lp(dir.str() + "/alias")));  // the same folder by another path

    fs::remove(dir / "gone");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Remove, dir.str() + "/gone"));
    // The Remove event can be seen before the lost watch is listed, so this polls up to 50 times,
    // 20 ms apart: about a second.
    std::vector<PathString> lost;
    for (int i = 0; i < 50 && lost.empty(); ++i) {
        lost = w.take_lost_watches();
        if (lost.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(lost, (std::vector<PathString>{dir.str() + "/gone"}));

    // Unwatching one of two paths of one folder keeps the other reporting.
    w.unwatch(lp(dir.str() + "/alias"));
    // inotify gives one descriptor per folder, so dropping the kernel watch along with the alias
    // would silence this path too.
    test::write_file(dir / "kept" / "x", "");
    EXPECT_TRUE(rec.wait_for(WatchEventKind::Create, dir.str() + "/kept/x"));
}

TEST(DirWatch, WatchFailureCarriesTheCause) {
    test::TempDir dir;
    Recorder rec;
    TaskService tasks;
    auto watcher = InotifyWatcher::create(tasks, rec.handler());
    ASSERT_TRUE(watcher.ok());
    auto failure = (*watcher)->watch(lp(dir.str() + "/missing"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->os_error, ENOENT);
    EXPECT_FALSE(failure->limit_reached());
    // inotify reports a used-up watch limit as ENOSPC.
    EXPECT_TRUE((WatchFailure{ENOSPC, ""}.limit_reached()));
}

TEST(DirWatch, AReaderWithoutAThreadIsAnError) {
    Recorder rec;
    // This starter refuses each thread, and create() must pass its error on unchanged.
    TaskService tasks([](std::function<void()>) -> Result<std::thread> { return make_error(thread_start_error("refused")); });
    auto watcher = InotifyWatcher::create(tasks, rec.handler());
    ASSERT_FALSE(watcher.ok());
    EXPECT_EQ(watcher.error(), thread_start_error("refused"));
}

}  // namespace
}  // namespace quennel
