/*
 * Runs the local file system on real files in a temporary folder and compares its answers with
 * what std::filesystem and plain reads find there. Listings go into sinks that record the items,
 * some of them within tasks whose service refuses threads past a limit, so that the same result is
 * asked for with and without helpers. The tests that write, rename and remove look at the folder
 * after successes and failures alike, since a failed call has to leave the old content and no
 * temporary name behind. Where a test compares the wording of an error, it first sets the language
 * for its scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/scoped_language.h"
#include "core/task_service.h"
#include "fs/fs_texts.h"
#include "fs/local_file_system.h"
#include "listing_recorder.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Sorted, because a directory iterator gives no fixed order. Hidden names are included, so a
// temporary file left behind shows up whatever its name.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The whole content through the stream, read in small pieces.
std::string read_all(InputStream& stream) {
    std::string out;
    // With three bytes a call, the 11 bytes of "hello world" need at least four reads, so the
    // stream has to keep its position between them.
    char buffer[3];
    for (;;) {
        Result<std::size_t> n = stream.read(buffer);
        // A failed read ends the loop like the end of the file does: the caller gets what came
        // before it, and the comparison of the text then fails.
        if (!n || *n == 0) return out;
        out.append(buffer, *n);
    }
}

// Files may not grow past `bytes` for the scope of the object (a write beyond fails with EFBIG).
class FileSizeLimit {
public:
    // Both the limit and the signal's handler belong to the whole process, so other threads are
    // under them too while the object lives.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write past
        // the limit returns an error that the code under test can handle.
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor may
        // raise the soft limit again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first: while it is still low, the signal has to stay ignored.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};

TEST(LocalFileSystem, ListsEveryItemWithItsDataIntoTheSink) {
    TempDir dir;
    write_file(dir / "a.txt", "12345");
    write_file(dir / ".hidden", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "sub", dir / "link");
    const std::string bad_name = "caf\xE9";  // not UTF-8: handed over as its bytes
    write_file(dir / bad_name, "");

    ListingRecorder all;
    ASSERT_TRUE(local_file_system().list_dir(local(dir.str()), ListOptions{.task = TaskContext::outside_services()}, all));
    // The names are compared in byte order: '.' comes before the letters, and "caf" with its odd
    // last byte falls between "a.txt" and "link".
    EXPECT_EQ(all.sorted_names(), (std::vector<std::string>{".hidden", "a.txt", bad_name, "link", "sub"}));
    // The announced count may be higher than the number of items, but not lower.
    EXPECT_GE(all.reserved, all.items.size());
    EXPECT_EQ(all.find("a.txt")->size, 5u);
    EXPECT_EQ(all.find("a.txt")->type, ItemType::File);
    EXPECT_TRUE(all.find("a.txt")->modified);
    EXPECT_EQ(all.find("sub")->type, ItemType::Folder);
    // A folder is listed with size 0, not with the size the system gives for the directory itself.
    EXPECT_EQ(all.find("sub")->size, 0u);
    EXPECT_EQ(all.find("link")->type, ItemType::Link);  // the link itself, not followed
    EXPECT_TRUE(all.find(".hidden")->is_hidden);
    EXPECT_FALSE(all.find("a.txt")->is_hidden);

    ListingRecorder shown;
    ASSERT_TRUE(
        local_file_system().list_dir(local(dir.str()), ListOptions{.skip_hidden = true, .task = TaskContext::outside_services()}, shown));
    EXPECT_EQ(shown.find(".hidden"), nullptr);
    // The five items less ".hidden"; the link, the folder and the name that is not UTF-8 remain.
    EXPECT_EQ(shown.items.size(), 4u);

    ScopedLanguage english(true);
    ListingRecorder none;
    const Status missing =
        local_file_system().list_dir(local((dir / "missing").string()), ListOptions{.task = TaskContext::outside_services()}, none);
    ASSERT_FALSE(missing);
    // 2 is ENOENT, so the number of the system's error has to reach the message.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
    EXPECT_TRUE(none.items.empty());
}

// A folder large enough to have its data read by helpers, listed in a task of a service that starts
// `threads` threads at most (the task's own included): the ranges of refused helpers are read by the
// task itself, and every item comes with its data either way.
TEST(LocalFileSystem, ALargeFolderIsReadByTheHelpersOfItsTaskOrWithoutThem) {
    TempDir dir;
    constexpr int count = 5000;
    // Sizes run from 0 to 6 in turn, so an item given the data of its neighbour shows a wrong
    // size.
    for (int i = 0; i < count; ++i) write_file(dir / ("f" + std::to_string(i)), std::string(static_cast<std::size_t>(i % 7), 'x'));
    for (const std::size_t threads : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(threads);
        // Shared ownership, because the starter kept by the service and the checks below both use
        // the counter.
        auto started = std::make_shared<std::atomic<std::size_t>>(0);
        TaskService tasks([started, threads](std::function<void()> work) -> Result<std::thread> {
            // With a limit of 1, the first call sees 0 and starts the task's own thread; the
            // second sees 1 and is refused. Refused calls are counted as well, so the counter may
            // end above the limit.
            if (started->fetch_add(1) >= threads) return make_error(thread_start_error("refused"));
            return start_system_thread(std::move(work));
        });
        ResultTask<Result<ListingRecorder>> listing = tasks.start_with_result<Result<ListingRecorder>>(
            "listing", TaskGroup{}, RepaintHandle(), [&dir](TaskContext& task) -> Result<ListingRecorder> {
                ListingRecorder recorder;
                // The listing gets the task's own context, which ties its helpers to the service
                // with the limited starter.
                if (Status listed = local_file_system().list_dir(local(dir.str()), ListOptions{.task = task}, recorder); !listed) {
                    return make_error(listed.error());
                }
                return recorder;
            });
        // The wait has an end, so a listing that hangs fails the test at the check below instead
        // of blocking the run.
        std::optional<Result<ListingRecorder>> result = listing.receiver.recv_timeout(std::chrono::seconds(60));
        ASSERT_TRUE(result && result->ok());
        const ListingRecorder& recorder = result->value();
        ASSERT_EQ(recorder.items.size(), static_cast<std::size_t>(count));
        // The first items and the last one: for 4999 the size is 4999 % 7 = 1.
        for (int i : {0, 1, 6, count - 1}) {
            const RecordedItem* item = recorder.find("f" + std::to_string(i));
            ASSERT_NE(item, nullptr) << i;
            EXPECT_EQ(item->size, static_cast<std::uint64_t>(i % 7));
            EXPECT_TRUE(item->modified);
        }
        // Checked only where helpers are allowed and the machine has more than one hardware
        // thread. With the limit of 1, a count above 1 would only mean refused starts.
        if (threads > 1 && hardware_threads() > 1) {
            EXPECT_GT(started->load(), 1u);  // helpers did run
        }
    }
}

// A folder of many reads of its names has its items' data read while the names are still being
// read: every item comes once, with its own data, hidden ones left out, in the folder's order,
// whether helpers start or not.
TEST(LocalFileSystem, AFolderOfManyReadsIsListedWholeWhileItIsRead) {
    TempDir dir;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) {
        // Every tenth name is hidden: 3, 13, 23 and so on, 2000 of the 20000. The number stays in
        // the name, so the expected size can be worked out from it later.
        const std::string name = (i % 10 == 3 ? ".h" : "f") + std::to_string(i);
        write_file(dir / name, std::string(static_cast<std::size_t>(i % 5), 'x'));
    }
    fs::create_directory(dir / "sub");
    // The order expected is the one the system gives for the finished folder. Nothing is changed
    // in it after this pass, so the listings can be held against it.
    std::vector<std::string> folder_order;
    for (const auto& item : fs::directory_iterator(dir.path())) {
        const std::string name = item.path().filename().string();
        if (name[0] != '.') folder_order.push_back(name);
    }
    for (const std::size_t threads : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(threads);
        auto started = std::make_shared<std::atomic<std::size_t>>(0);
        TaskService tasks([started, threads](std::function<void()> work) -> Result<std::thread> {
            if (started->fetch_add(1) >= threads) return make_error(thread_start_error("refused"));
            return start_system_thread(std::move(work));
        });
        ResultTask<Result<ListingRecorder>> listing = tasks.start_with_result<Result<ListingRecorder>>(
            "listing", TaskGroup{}, RepaintHandle(), [&dir](TaskContext& task) -> Result<ListingRecorder> {
                ListingRecorder recorder;
                const ListOptions options{.skip_hidden = true, .task = task};
                if (Status listed = local_file_system().list_dir(local(dir.str()), options, recorder); !listed) {
                    return make_error(listed.error());
                }
                return recorder;
            });
        std::optional<Result<ListingRecorder>> result = listing.receiver.recv_timeout(std::chrono::seconds(60));
        ASSERT_TRUE(result && result->ok());
        const ListingRecorder& recorder = result->value();
        // Compared unsorted: this one check finds a missing item, a doubled one, a hidden one and
        // one out of order.
        EXPECT_EQ(recorder.names(), folder_order);
        for (const RecordedItem& item : recorder.items) {
            // "sub" has no number in its name, and std::stoull would throw on "ub", so it is
            // checked apart.
            if (item.name == "sub") {
                EXPECT_EQ(item.type, ItemType::Folder);
                continue;
            }
            // The size follows from the name: "f12" gives 12 % 5 = 2.
            EXPECT_EQ(item.size, std::stoull(item.name.substr(1)) % 5) << item.name;
            EXPECT_TRUE(item.modified) << item.name;
        }
    }
}

// A sink that reads a listing held whole by position: back to front on one thread and front to back
// on another at once.
class TwoWayReader final : public ListingSink {
public:
    // Counts the items that come singly; a listing handed over whole leaves it at 0.
    void item(const ListedItem&) override { ++one_by_one; }
    void items(const ListedItems& all) override {
        // Both vectors get their full size before the second thread starts. Each thread then
        // writes only to elements of its own vector, and neither vector moves its storage.
        forward.resize(all.size());
        backward.resize(all.size());
        const auto record = [&all](std::vector<RecordedItem>& into, std::size_t i) {
            const ListedItem item = all.at(i);
            into[i] = RecordedItem{std::string(item.name), item.size, item.modified, item.type, item.is_hidden};
        };
        std::thread other([&] {
            // The test comes before the decrement, so the unsigned index runs from size - 1 down
            // to 0 and an empty listing runs no round.
            for (std::size_t i = all.size(); i-- > 0;) record(backward, i);
        });
        for (std::size_t i = 0; i < all.size(); ++i) record(forward, i);
        // Joined before returning, because the thread uses `all` and this object by reference, and
        // the test reads `backward` right after the listing.
        other.join();
    }
    std::vector<RecordedItem> forward, backward;
    int one_by_one = 0;
};

// The items of a folder of many reads, held whole, are the same read by position in any order from
// several threads as handed over one by one in the folder's order.
TEST(LocalFileSystem, ALargeListingHeldWholeIsReadByPositionInAnyOrder) {
    TempDir dir;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i)
        write_file(dir / ((i % 10 == 3 ? ".h" : "f") + std::to_string(i)), std::string(static_cast<std::size_t>(i % 5), 'x'));
    fs::create_directory(dir / "sub");
    for (const bool skip_hidden : {false, true}) {
        SCOPED_TRACE(skip_hidden);
        // The recorder takes items one at a time through item(), which makes it the reference for
        // the reading by position.
        ListingRecorder in_order;
        ASSERT_TRUE(local_file_system().list_dir(local(dir.str()),
                                                 ListOptions{.skip_hidden = skip_hidden, .task = TaskContext::outside_services()}, in_order));
        TwoWayReader by_position;
        ASSERT_TRUE(local_file_system().list_dir(local(dir.str()),
                                                 ListOptions{.skip_hidden = skip_hidden, .task = TaskContext::outside_services()}, by_position));
        EXPECT_EQ(by_position.one_by_one, 0);
        // 20000 files and "sub" make 20001; without the 2000 hidden ones 18001 remain.
        ASSERT_EQ(in_order.items.size(), skip_hidden ? count - count / 10 + 1 : count + 1);
        ASSERT_EQ(by_position.forward.size(), in_order.items.size());
        for (std::size_t i = 0; i < in_order.items.size(); ++i) {
            const RecordedItem& a = in_order.items[i];
            // Both directions are compared with the same reference item, so a position that gives
            // different items to the two threads fails here.
            for (const RecordedItem& b : {by_position.forward[i], by_position.backward[i]}) {
                ASSERT_EQ(std::tie(a.name, a.size, a.modified, a.type, a.is_hidden), std::tie(b.name, b.size, b.modified, b.type, b.is_hidden))
                    << i;
            }
        }
    }
}

TEST(LocalFileSystem, StatsAnItemAsItselfAndReadsOnlyRegularFiles) {
    TempDir dir;
    write_file(dir / "f", "hello world");
    fs::create_symlink(dir / "f", dir / "link");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    LocalFileSystem& files = local_file_system();

    Result<ItemInfo> file = files.stat(local((dir / "f").string()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type, ItemType::File);
    EXPECT_EQ(file->size, 11u);
    // The link is reported as a link although its target is a regular file.
    EXPECT_EQ(files.stat(local((dir / "link").string()))->type, ItemType::Link);
    EXPECT_EQ(files.stat(local(dir.str()))->type, ItemType::Folder);
    // A pipe is neither file, folder nor link. It is only looked at here; opening it is tried
    // below.
    EXPECT_EQ(files.stat(local((dir / "pipe").string()))->type, ItemType::Other);
    EXPECT_FALSE(files.stat(local((dir / "missing").string())));

    Result<std::unique_ptr<InputStream>> stream = files.open_read(local((dir / "f").string()));
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ(read_all(**stream), "hello world");
    // A FIFO would block the reader: refused, like folders.
    ScopedLanguage english(true);
    Result<std::unique_ptr<InputStream>> pipe = files.open_read(local((dir / "pipe").string()));
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), "Not a regular file");
    EXPECT_FALSE(files.open_read(local(dir.str())));
}

TEST(LocalFileSystem, WritesThroughATemporaryNameAndAFailedWriteKeepsTheOldFile) {
    TempDir dir;
    LocalFileSystem& files = local_file_system();
    const LocalPath target = local((dir / "notes.txt").string());

    ASSERT_TRUE(files.write_file(target, "first"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "first");
    // A mode set by hand, so that the check after the next write can tell a kept mode from that of
    // a newly made file.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(files.write_file(target, "second"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "second");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);                                // the replaced file's permissions are kept
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notes.txt"}));  // no temporary left

    // Written through a link: the link stays and its target gets the content.
    fs::create_symlink(dir / "notes.txt", dir / "alias");
    // Were the temporary file renamed over the path as given, "alias" would become a regular file
    // and notes.txt would still hold "second".
    ASSERT_TRUE(files.write_file(local((dir / "alias").string()), "third"));
    EXPECT_TRUE(fs::is_symlink(dir / "alias"));
    EXPECT_EQ(read_file(dir / "notes.txt"), "third");

    {
        // The new content cannot be written whole: the old file stays as it was, nothing is left.
        FileSizeLimit limit(4);
        // The content has 31 bytes and the limit is 4, so at most its start can be written. The
        // limit ends with this block, before the folder is looked at.
        const Status failed = files.write_file(target, "a content longer than the limit");
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(read_file(dir / "notes.txt"), "third");
    // Lists hidden names too, so the half-written temporary file of the failed call would be seen.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"alias", "notes.txt"}));

    // A folder in the way is not replaced.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(files.write_file(local((dir / "folder").string()), "x"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(LocalFileSystem, MakesRenamesAndRemovesWithoutReplacingAnything) {
    TempDir dir;
    LocalFileSystem& files = local_file_system();
    // Builds a path inside the temporary folder, which lets the calls below name their items
    // briefly.
    const auto at = [&](const char* name) { return local((dir / name).string()); };
    write_file(dir / "taken", "keep");
    write_file(dir / "a", "a");

    ASSERT_TRUE(files.make_dir(at("new")));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    // The name is taken now, and an existing folder counts as a failure, not as work already done.
    EXPECT_FALSE(files.make_dir(at("new")));
    EXPECT_FALSE(files.make_dir(at("missing/deeper")));  // parents are not made

    ASSERT_TRUE(files.create_file(at("empty")));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    // The file that is there must be neither accepted nor emptied, so its content is read
    // afterwards.
    EXPECT_FALSE(files.create_file(at("taken")));
    EXPECT_EQ(read_file(dir / "taken"), "keep");

    // Never over an existing name, not even a dangling link.
    EXPECT_FALSE(files.rename(at("a"), at("taken")));
    EXPECT_EQ(read_file(dir / "a"), "a");
    EXPECT_EQ(read_file(dir / "taken"), "keep");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // A check that follows links would find nothing at this name and let the rename replace the
    // link.
    EXPECT_FALSE(files.rename(at("a"), at("dangling")));
    ASSERT_TRUE(files.rename(at("a"), at("b")));
    EXPECT_EQ(read_file(dir / "b"), "a");
    EXPECT_FALSE(fs::exists(dir / "a"));

    // Remove: a file, a link (not its target), an empty folder; never a folder with items.
    fs::create_symlink(dir / "b", dir / "to_b");
    ASSERT_TRUE(files.remove(at("to_b")));
    EXPECT_TRUE(fs::exists(dir / "b"));
    ASSERT_TRUE(files.remove(at("b")));
    EXPECT_FALSE(fs::exists(dir / "b"));
    write_file(dir / "new/inner", "i");
    // The folder holds "inner", so it stays until its item has been removed by a call of its own.
    EXPECT_FALSE(files.remove(at("new")));
    EXPECT_EQ(read_file(dir / "new/inner"), "i");
    ASSERT_TRUE(files.remove(at("new/inner")));
    ASSERT_TRUE(files.remove(at("new")));
    EXPECT_FALSE(fs::exists(dir / "new"));
    // Removing what is already gone is a failure.
    EXPECT_FALSE(files.remove(at("new")));
}

TEST(LocalFileSystem, StreamsAWriteThroughATemporaryNamePutInPlaceByItsCommit) {
    TempDir dir;
    LocalFileSystem& files = local_file_system();
    const LocalPath target = local((dir / "out.bin").string());
    {
        // The block ends without a commit, so destroying the stream has to drop the bytes written
        // and the temporary name.
        Result<std::unique_ptr<OutputStream>> out = files.open_write(target, WriteOptions{});
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE((*out)->write("dropped"));
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});  // abandoned: nothing left
    struct Case {
        const char* name;
        bool replace;
        bool placed;
        const char* left;
    };
    write_file(dir / "out.bin", "old");
    // The order matters: the refused case runs first and needs "old" still in place, and the
    // second then replaces it.
    for (const Case c : {Case{"never over a name", false, false, "old"}, Case{"over it when asked to replace", true, true, "new"}}) {
        SCOPED_TRACE(c.name);
        Result<std::unique_ptr<OutputStream>> out = files.open_write(target, WriteOptions{.replace = c.replace});
        ASSERT_TRUE(out) << out.error();
        // Two writes make up "new", so the content left shows that the pieces are joined in order.
        ASSERT_TRUE((*out)->write("ne"));
        ASSERT_TRUE((*out)->write("w"));
        // A name already taken is reported by the commit; opening and writing succeed in both
        // cases.
        EXPECT_EQ((*out)->commit().ok(), c.placed);
        // The stream is destroyed before the folder is looked at, so a refused commit has had its
        // chance to clear the temporary name.
        out->reset();
        EXPECT_EQ(read_file(dir / "out.bin"), c.left);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
    }
}

TEST(LocalFileSystem, RemovesATreeWithoutFollowingLinks) {
    TempDir dir;
    write_file(dir / "outside/kept", "k");
    write_file(dir / "tree/a/b/c", "c");
    write_file(dir / "tree/d", "d");
    // The link lies two levels down and leads to a folder outside the tree. A removal that went
    // through it would delete "outside/kept".
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    std::vector<std::string> failures;
    FileSystem& files = local_file_system();
    EXPECT_TRUE(files.remove_tree(
        LocationPath(local((dir / "tree").string())), [&](const LocationPath&, std::string m) { failures.push_back(m); },
        TaskContext::outside_services()));
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_file(dir / "outside/kept"), "k");
    // The same tree again, now gone: the call returns false and also reports through the callback.
    // The list was empty until here, so the count of 1 comes from this call alone.
    EXPECT_FALSE(files.remove_tree(
        LocationPath(local((dir / "tree").string())), [&](const LocationPath&, std::string m) { failures.push_back(m); },
        TaskContext::outside_services()));
    EXPECT_EQ(failures.size(), 1u);  // what is not there is one failure
}

TEST(LocalFileSystem, RefusesPathsOfOtherKindsOfLocation) {
    ScopedLanguage english(true);
    // Used through the base interface, whose calls take a LocationPath of any kind; the kind is
    // therefore checked while running.
    FileSystem& files = local_file_system();
    // A server path or a path inside an archive never reaches a local call, even when its text
    // would name a local item.
    TempDir dir;
    write_file(dir / "f", "x");
    // The text is that of a file that exists locally, so a call that looked only at the text would
    // succeed and be noticed.
    const LocationPath remote = *RemotePath::from_text((dir / "f").string());
    const LocationPath inside = *ArchivePath::from_text("f");
    ListingRecorder sink;
    EXPECT_EQ(
        files.list_dir(LocationPath(*RemotePath::from_text(dir.str())), ListOptions{.task = TaskContext::outside_services()}, sink).error(),
        fs_texts::wrong_kind_of_path.str());
    // The folder does have an item, so an empty sink shows that the refusal came before anything
    // was listed.
    EXPECT_TRUE(sink.items.empty());
    EXPECT_EQ(files.stat(remote).error(), fs_texts::wrong_kind_of_path.str());
    EXPECT_EQ(files.open_read(inside).error(), fs_texts::wrong_kind_of_path.str());
    EXPECT_EQ(files.remove(remote).error(), fs_texts::wrong_kind_of_path.str());
    EXPECT_EQ(files.write_file(remote, "y").error(), fs_texts::wrong_kind_of_path.str());
    // The source is a proper local path and only the destination is of another kind, so both paths
    // of a rename have to be checked.
    EXPECT_EQ(files.rename(LocationPath(local((dir / "f").string())), remote).error(), fs_texts::wrong_kind_of_path.str());
    EXPECT_EQ(read_file(dir / "f"), "x");
    // The checks above compare with the same text object and would pass with any wording; this one
    // fixes the wording itself, in the language set at the top.
    EXPECT_EQ(fs_texts::wrong_kind_of_path.str(), "This path belongs to another kind of location.");
}

}  // namespace
}  // namespace quennel::test
