/*
 * Checks the total size of a folder tree as computed by a walk inside a task, and the cache that
 * runs such walks for a pane. The first tests compare totals with trees built on disk, including
 * links, locked folders, mounts and low descriptor limits. The cache tests then act as the user
 * interface does: they request a size, get no value while it is being computed, take finished
 * results in, and ask again. Both halves share the task service, whose group count shows how many
 * computations run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "pane/folder_size.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::lp;

// The walk of a task, canceled through the task before it starts walking or not at all.
std::optional<std::uint64_t> walk_in_task(TaskService& tasks, const LocalPath& folder, bool cancel) {
    // The task's lambda refers to these locals, so the function must not return before the lambda
    // has set the total; the wait on the future at the end sees to that.
    std::promise<std::optional<std::uint64_t>> total;
    // Set from inside the lambda, so a cancel is sent only once the task is running. The lambda
    // then reaches set_value in either case and the wait for the total can end.
    std::atomic<bool> waiting{false};
    const TaskId id = tasks.start({"walk", TaskGroup{}, [&](TaskContext& task) {
                                       waiting = true;
                                       while (cancel && !task.canceled()) std::this_thread::sleep_for(1ms);
                                       // When cancel is set, the walk begins with a task that is
                                       // already canceled, which makes the outcome independent of
                                       // timing.
                                       total.set_value(compute_folder_size(folder, task));
                                   }});
    while (!waiting) std::this_thread::sleep_for(1ms);
    if (cancel) tasks.cancel(id);
    return total.get_future().get();
}

// The total of a walk run as a task of a service of its own.
std::uint64_t size_of(const LocalPath& folder) {
    TaskService tasks;
    // A walk without a total is turned into 0, the same value an empty or missing folder gives.
    return walk_in_task(tasks, folder, false).value_or(0);
}

TEST(FolderSize, SumsFilesAndNeverFollowsLinks) {
    test::TempDir dir;
    test::write_file(dir / "big" / "data", std::string(100000, 'x'));
    test::write_file(dir / "top" / "a", std::string(10, 'a'));
    test::write_file(dir / "top" / "sub" / "deeper" / "b", std::string(20, 'b'));
    fs::create_directory(dir / "top" / "empty");
    fs::create_directory_symlink(dir / "big", dir / "top" / "link-to-big");
    fs::create_symlink(dir / "nowhere", dir / "top" / "dangling");
    // A link counts the length of the path text it holds, and what it points to adds nothing.
    const auto link_sizes =
        fs::read_symlink(dir / "top" / "link-to-big").string().size() + fs::read_symlink(dir / "top" / "dangling").string().size();
    EXPECT_EQ(size_of(lp((dir / "top").string())), 30 + link_sizes);
    EXPECT_EQ(size_of(lp(dir.str() + "/missing")), 0u);
    // 100000 + 10 + 20 plus the two links. The big folder is reached once directly, so following
    // the link to it would add another 100000.
    EXPECT_EQ(size_of(lp(dir.str())), 100030 + link_sizes);
}

// A tree wide enough to keep every walk thread busy and deep enough, with a leaf folder beside each
// deeper one, to hold more folders open than the process may: every file is counted once however
// the walk spreads over its threads, and folders past the descriptors a walk keeps are opened by
// their paths.
TEST(FolderSize, AParallelWalkCountsEveryFileOnceWhateverTheTreeShape) {
    test::TempDir dir;
    std::uint64_t expected = 0;
    for (int g = 0; g < 20; ++g) {
        for (int f = 0; f < 15; ++f) {
            // The files hold 0 to 299 bytes, 44850 in all. A file missed or counted twice shifts
            // the total by its own size.
            const std::string content(static_cast<std::size_t>(g * 15 + f), 'w');
            test::write_file(dir / "wide" / ("g" + std::to_string(g)) / ("f" + std::to_string(f)) / "data", content);
            expected += content.size();
        }
    }
    fs::path deep = dir / "deep";
    std::uint64_t deep_total = 0;
    for (int level = 0; level < 300; ++level) {
        test::write_file(deep / "leaf" / "x", std::string(static_cast<std::size_t>(level % 7 + 1), 'd'));
        deep_total += static_cast<std::uint64_t>(level % 7 + 1);
        // Each level nests one folder further, so the chain is 300 deep, more than the 200
        // descriptors allowed below. The leaf files hold 1 to 7 bytes in turn, 1197 in all.
        deep /= "next";
    }
    test::write_file(dir / "top", std::string(5, 't'));

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // The minimum keeps the limit from being raised where it is already below 200.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::uint64_t wide = size_of(lp((dir / "wide").string()));
    const std::uint64_t deep_only = size_of(lp((dir / "deep").string()));
    const std::uint64_t all = size_of(lp(dir.str()));
    // The limit holds for the whole process, so it is put back before the totals are compared. No
    // fatal check stands between the two calls, since leaving the test there would keep the low
    // limit for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(wide, expected);
    EXPECT_EQ(deep_only, deep_total);
    EXPECT_EQ(all, expected + deep_total + 5);
}

TEST(FolderSize, PseudoFileSystemsCountNothing) {
    EXPECT_EQ(size_of(lp("/proc")), 0u);
    EXPECT_EQ(size_of(lp("/sys")), 0u);
}

// A pseudo file system mounted inside the tree counts 0, also when the tree is named through a
// link (the mount table knows only real paths); mounting needs the right to, else it is skipped.
TEST(FolderSize, APseudoFileSystemMountedInsideTheTreeCountsNothing) {
    test::TempDir dir;
    test::write_file(dir / "tree" / "own", std::string(9, 'o'));
    fs::create_directories(dir / "tree" / "deeper" / "proc");
    fs::create_directory_symlink(dir / "tree", dir / "named");
    const std::string mounted = (dir / "tree" / "deeper" / "proc").string();
    if (mount("proc", mounted.c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "no right to mount";
    const std::uint64_t direct = size_of(lp((dir / "tree").string()));
    // The path goes through the link and names a folder that holds only the mount, so the expected
    // total is 0.
    const std::uint64_t through_link = size_of(lp((dir / "named").string() + "/deeper"));
    // Unmounted before the checks and before the temporary folder is destroyed. MNT_DETACH takes
    // the mount out of the tree even if something still uses it.
    umount2(mounted.c_str(), MNT_DETACH);
    EXPECT_EQ(direct, 9u);
    EXPECT_EQ(through_link, 0u);
}

TEST(FolderSize, UnreadablePartsCountZero) {
    test::TempDir dir;
    // The ordinary user must be able to pass through the temporary folder, or the whole tree would
    // be unreadable and not just the locked part.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    test::write_file(dir / "f" / "ok", std::string(7, 'o'));
    test::write_file(dir / "f" / "locked" / "secret", std::string(1000, 's'));
    for (const auto& p : {dir / "f", dir / "f" / "ok"}) fs::permissions(p, fs::perms(0755));
    ASSERT_EQ(chmod((dir / "f" / "locked").c_str(), 0), 0);
    const std::string f = (dir / "f").string();
    // The superuser passes over permission bits, so the walks run as another user. Both totals
    // come back as one string: 7 from the readable file, 0 for the locked folder.
    const std::string text =
        test::run_as_ordinary_user([&] { return std::to_string(size_of(lp(f))) + " " + std::to_string(size_of(lp(f + "/locked"))); });
    EXPECT_EQ(text, "7 0");
}

TEST(FolderSize, ACanceledTaskEndsItsWalkWithNoTotal) {
    test::TempDir dir;
    test::write_file(dir / "a" / "b", "x");
    for (int i = 0; i < 300; ++i) fs::create_directories(dir / "wide" / std::to_string(i) / "x");
    TaskService tasks;
    const auto start = std::chrono::steady_clock::now();
    // A canceled walk reports no total at all instead of the part it had summed.
    EXPECT_FALSE(walk_in_task(tasks, lp(dir.str()), true).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The same service runs a second walk to its end after the cancel. The only file holds one
    // byte, and folders add nothing.
    EXPECT_EQ(walk_in_task(tasks, lp(dir.str()), false), 1u);
}

class FolderSizeCacheTest : public ::testing::Test {
protected:
    // Takes results in until no computation runs.
    void drain() {
        // Waits about a second at the least before giving up, so a computation that hangs fails
        // the test's later checks instead of blocking it.
        for (int i = 0; i < 1000 && folder_sizes_in_flight(cache) > 0; ++i) std::this_thread::sleep_for(1ms);
        take_folder_size_results(cache);
    }
    test::TempDir dir;
    TaskService tasks;
    // Built from tasks, so it is declared after it and destroyed before it.
    FolderSizeCache cache = new_folder_size_cache(tasks);
    RepaintHandle repaint;
};

// Three tasks of the folder-size group that run until canceled.
struct BusyFolderSizeSlots {
    // Fills the group's three slots with tasks that sleep until canceled, so a test can see how
    // the cache behaves when it is full without depending on how long a real walk takes.
    BusyFolderSizeSlots(TaskService& tasks, TaskGroup group) : tasks(tasks) {
        for (int i = 0; i < 3; ++i) {
            ids.push_back(tasks.start({"busy", group, [](TaskContext& task) {
                                           std::mutex mutex;
                                           std::condition_variable woken;
                                           // If the cancel has already come, the callback runs
                                           // right here in the constructor. It takes the mutex, so
                                           // the task must not lock it until the next statement.
                                           std::stop_callback wake(task.cancel_token(), [&] {
                                               // Without the lock, the notice could fall between
                                               // the waiter's test of canceled() and its sleep, and
                                               // the task would never wake.
                                               std::lock_guard lock(mutex);
                                               woken.notify_all();
                                           });
                                           std::unique_lock lock(mutex);
                                           woken.wait(lock, [&] { return task.canceled(); });
                                       }}));
        }
    }
    void release(TaskGroup group) {
        // All are canceled first, then the count is watched until it reaches 0, so the slots are
        // free again when this returns.
        for (TaskId id : ids) tasks.cancel(id);
        while (tasks.running(group) > 0) std::this_thread::yield();
    }
    TaskService& tasks;
    std::vector<TaskId> ids;
};

TEST_F(FolderSizeCacheTest, AtMostThreeAtOnceUntilAllAreKnown) {
    std::vector<LocalPath> folders;
    for (int i = 0; i < 10; ++i) {
        const std::string f = dir.str() + "/f" + std::to_string(i);
        test::write_file(f + "/file", std::string(static_cast<std::size_t>(i + 1), 'x'));
        folders.push_back(lp(f));
    }
    // Three computations running: a request records nothing and starts nothing.
    BusyFolderSizeSlots busy(tasks, cache.group);
    // A refused request leaves no entry behind, so the folder is not mistaken for one being
    // computed and can be asked for again.
    EXPECT_FALSE(request_folder_size(cache, repaint, folders[0]));
    EXPECT_TRUE(cache.sizes.empty());
    busy.release(cache.group);

    for (const LocalPath& f : folders) {
        EXPECT_FALSE(request_folder_size(cache, repaint, f));
        EXPECT_LE(folder_sizes_in_flight(cache), 3u);
    }
    std::size_t pending = 0;
    // An entry without a value stands for a computation that was started but whose result is not
    // yet in the cache.
    for (const auto& [k, v] : cache.sizes) pending += v ? 0 : 1;
    // No results have been taken in since the requests, so at least one entry must still lack its
    // value.
    EXPECT_GE(pending, 1u);

    // Every frame asks again for the folders still unknown.
    for (int frame = 0; frame < 2000; ++frame) {
        take_folder_size_results(cache);
        bool all = true;
        // The request stands left of && so that it is made for each folder. The other way round,
        // the first unknown folder would stop the requests for the rest of the frame.
        for (const LocalPath& f : folders) all = request_folder_size(cache, repaint, f).has_value() && all;
        EXPECT_LE(folder_sizes_in_flight(cache), 3u);
        if (all) break;
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 10; ++i) {
        // Folder i holds one file of i + 1 bytes.
        EXPECT_EQ(request_folder_size(cache, repaint, folders[static_cast<std::size_t>(i)]), static_cast<std::uint64_t>(i + 1));
    }
    // The same folder written with a trailing separator finds its entry; nothing new starts.
    EXPECT_EQ(request_folder_size(cache, repaint, lp(folders[3].str() + "/")), 4u);
    EXPECT_EQ(folder_sizes_in_flight(cache), 0u);
    EXPECT_TRUE(cache.running.empty());
}

TEST_F(FolderSizeCacheTest, KnownSizesStayWhenTheFolderChanges) {
    test::write_file(dir / "f" / "a", "abc");
    const LocalPath f = lp((dir / "f").string());
    request_folder_size(cache, repaint, f);
    drain();
    EXPECT_EQ(request_folder_size(cache, repaint, f), 3u);
    test::write_file(dir / "f" / "b", "more");
    // The new file is not noticed: the cache answers with the stored 3 and doesn't look at the
    // disk.
    EXPECT_EQ(request_folder_size(cache, repaint, f), 3u);
    // Once forgotten (the program's own operation changed the folder) it is measured again.
    forget_folder_sizes(cache);
    EXPECT_FALSE(request_folder_size(cache, repaint, f));
    drain();
    // 3 bytes from the first file and 4 from the second.
    EXPECT_EQ(request_folder_size(cache, repaint, f), 7u);
}

TEST_F(FolderSizeCacheTest, CanceledComputationIsForgottenAndCanRestart) {
    for (int i = 0; i < 300; ++i) test::write_file(dir / "tree" / std::to_string(i) / "f", "1234");
    const LocalPath tree = lp((dir / "tree").string());
    EXPECT_FALSE(request_folder_size(cache, repaint, tree));
    // The first cancel finds the computation and removes its entry, so the second finds nothing
    // and returns false.
    EXPECT_TRUE(cancel_folder_size(cache, tree));
    EXPECT_FALSE(cancel_folder_size(cache, tree));
    // The entries are keyed by normalized path, so the lookup has to normalize too.
    EXPECT_EQ(cache.sizes.count(normalize_path(tree.str())), 0u);
    drain();
    // A result sent before the cancel was seen is not taken in either.
    EXPECT_EQ(cache.sizes.count(normalize_path(tree.str())), 0u);
    EXPECT_FALSE(request_folder_size(cache, repaint, tree));  // starts again
    drain();
    // 300 files of 4 bytes each. A partial sum left over from the canceled walk would show here.
    EXPECT_EQ(request_folder_size(cache, repaint, tree), 1200u);
}

TEST_F(FolderSizeCacheTest, SizeSortSourceAsksTheCache) {
    test::write_file(dir / "d" / "x", "12");
    const FolderSizeSource source = folder_size_callback(cache, repaint);
    const FileEntry folder = test::entry(dir.str(), "d", true);
    // The first call has no size to give but starts the computation, so a sort that calls the
    // source also causes the sizes to be measured.
    EXPECT_FALSE(source(folder));
    drain();
    EXPECT_EQ(source(folder), 2u);
}

TEST_F(FolderSizeCacheTest, SizeOrderFollowsTheSizesAsTheyArrive) {
    const std::size_t sizes[] = {5, 500, 50, 5000, 0};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        test::write_file(dir / ("d" + std::to_string(i)) / "f", std::string(sizes[i], 'x'));
    }
    test::write_file(dir / "file", std::string(20, 'f'));
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    tab.sort_column = SortColumn::Size;
    tab.sort_order = SortOrder::Desc;
    tab.cursor = 2;
    // The name is kept because the row number changes as folders move; the cursor has to stay on
    // the same entry through each new sort.
    const std::string cursor_name = tab.entries[tab.cursor].name;
    auto all_known = [&] {
        // Only three computations run at once, so entries appear over several frames. Checking the
        // values alone would accept a cache that holds just the first few folders, or none.
        if (cache.sizes.size() != 5) return false;
        for (const auto& [k, v] : cache.sizes) {
            if (!v) return false;
        }
        return true;
    };
    for (int frame = 0; frame < 2000 && !all_known(); ++frame) {  // the frames of the details view
        take_folder_size_results(cache);
        resort_by_folder_size(tab, cache, repaint);
        EXPECT_EQ(tab.entries[tab.cursor].name, cursor_name);
        std::this_thread::sleep_for(1ms);
    }
    resort_by_folder_size(tab, cache, repaint);
    // Folders come by falling size: 5000, 500, 50, 5, 0. The file stays last although its 20 bytes
    // exceed two of them, because files are sorted after the folders.
    EXPECT_EQ(test::names_of(tab), (std::vector<std::string>{"..", "d3", "d1", "d2", "d0", "d4", "file"}));
    EXPECT_EQ(tab.entries[tab.cursor].name, cursor_name);
}

}  // namespace
}  // namespace quennel
