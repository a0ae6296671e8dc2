/*
 * Runs the copy and move worker on real temporary folders and checks both its events and what it
 * leaves on disk. Events arrive as structures, which a test may answer through a channel or meet
 * with pause, resume or cancel, and are compared afterwards as short text lines such as "Finished
 * 12 0" for done and failed items. A run starts with its totals, reports the items and, when
 * asked, verifies the copies after the last one. Replaced file system calls and a limited thread
 * starter bring about failures that a healthy system would not give.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "ops/local_operations.h"
#include "quennelops/ui_language.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;
using test::any_temporary_file;
using test::run_copy_move;
using test::tree_of;
using test::WorkerRun;

// The language flag outlives a single test, and some tests set it to 0, so SetUp puts back 1, the
// English texts that the expected lines contain. Each test gets its own folder; src and dst are
// just paths in it until a test creates them.
class CopyMoveWorker : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language_flag(1); }
    TempDir dir;
    std::string src() const { return (dir / "src").string(); }
    std::string dst() const { return (dir / "dst").string(); }
};

// a.txt, an empty folder, a subfolder with a name that is not UTF-8, and three links: to a file,
// to nothing and to a folder.
void make_tree(const fs::path& tree) {
    // The three files hold 5, 4 and 5 bytes. Tests count on these 14 bytes and on six items, three
    // files and three links; change their totals along with this tree.
    write_file(tree / "a.txt", "alpha");
    fs::create_directories(tree / "empty");
    write_file(tree / "sub" / "b.bin", "beta");
    write_file(tree / "sub" / "caf\xE9.txt", "gamma");
    fs::create_directories(tree / "sub" / "deeper" / "deepest");
    // Link targets are relative, so a link copied with its text unchanged points into the copy and
    // not back to the original.
    fs::create_symlink("a.txt", tree / "link_to_a");
    fs::create_symlink("nowhere", tree / "dangling");
    fs::create_symlink("sub", tree / "dirlink");
}

void expect_same_tree(const fs::path& original, const fs::path& copy) {
    EXPECT_EQ(tree_of(original), tree_of(copy));
    for (const std::string& name : tree_of(original)) {
        const fs::path a = original / name, b = copy / name;
        // Links are tested first because is_regular_file follows them: link_to_a would pass as a
        // file, and a copy that had turned the link into a file would go unnoticed.
        if (fs::is_symlink(a)) {
            ASSERT_TRUE(fs::is_symlink(b)) << name;
            EXPECT_EQ(fs::read_symlink(a), fs::read_symlink(b)) << name;
        } else if (fs::is_regular_file(a)) {
            EXPECT_EQ(read_file(a), read_file(b)) << name;
        }
    }
}

TEST_F(CopyMoveWorker, CopiesATreeWithLinksEmptyFoldersAndOddNames) {
    make_tree(dir / "src" / "tree");
    fs::create_symlink("tree", dir / "src" / "top_link");
    fs::create_directories(dst());
    // Each source gives 6 items and 14 bytes. Folders are not in the totals, so the empty ones are
    // checked only by comparing the trees.
    const auto events = run_copy_move({src() + "/tree", src() + "/top_link"}, dst(), false);

    ASSERT_FALSE(events.empty());
    // Twice 3 files and 3 links (links count no bytes): the link given as a source is followed.
    EXPECT_EQ(events.front(), "Totals 12 28");
    EXPECT_EQ(events.back(), "Finished 12 0");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("Progress"); }), 12);
    expect_same_tree(dir / "src" / "tree", dir / "dst" / "tree");
    expect_same_tree(dir / "src" / "tree", dir / "dst" / "top_link");
    // Links found inside folders are copied as links, never followed.
    EXPECT_TRUE(fs::is_directory(dir / "dst" / "top_link") && !fs::is_symlink(dir / "dst" / "top_link"));
    EXPECT_TRUE(fs::is_symlink(dir / "dst" / "tree" / "dirlink"));
    EXPECT_FALSE(any_temporary_file(dst()));
}

TEST_F(CopyMoveWorker, RootsAndDotsAreSkippedAndAnEmptyPlanFinishes) {
    fs::create_directories(dst());
    // None of these sources ends in a name that could be created under the target, so they are
    // left out of the plan without an error.
    EXPECT_EQ(run_copy_move({"/", dst() + "/..", "."}, dst(), false), (std::vector<std::string>{"Totals 0 0", "Finished 0 0"}));
    EXPECT_EQ(run_copy_move({}, dst(), true), (std::vector<std::string>{"Totals 0 0", "Finished 0 0"}));
}

TEST_F(CopyMoveWorker, ConflictAnswers) {
    struct Case {
        const char* name;
        std::vector<OpAnswer> answers;  // one per Conflict, in order
        int conflicts;
        std::vector<std::string> expected;                       // contents of dst f1, f2, f3, g ("-" when absent)
        std::vector<std::pair<std::string, std::string>> extra;  // other files of dst
        bool canceled = false;
        bool cancel_when_answers_run_out = false;  // the queue's Cancel at the next question
    };
    // In "rename unchanged" the first three answers are refused and f1 is asked about again each
    // time; Skip settles it, and SkipAll at the fifth question settles f2 and f3. In "cancel" the
    // Skip settles f1 and the question about f2 gets no answer.
    const std::vector<Case> cases = {
        {"replace", {OpAnswer::Replace{}, OpAnswer::Replace{}, OpAnswer::Replace{}}, 3, {"new1", "new2", "new3", "g"}, {}},
        {"replace all", {OpAnswer::ReplaceAll{}}, 1, {"new1", "new2", "new3", "g"}, {}},
        {"skip", {OpAnswer::Skip{}, OpAnswer::Skip{}, OpAnswer::Skip{}}, 3, {"old1", "old2", "old3", "g"}, {}},
        {"skip all", {OpAnswer::SkipAll{}}, 1, {"old1", "old2", "old3", "g"}, {}},
        {"rename", {OpAnswer::Rename{"f1 (2)"}, OpAnswer::Skip{}, OpAnswer::Skip{}}, 3, {"old1", "old2", "old3", "g"}, {{"f1 (2)", "new1"}}},
        // The same name, a taken name and a name with a separator are asked again.
        {"rename unchanged",
         {OpAnswer::Rename{"f1"}, OpAnswer::Rename{"f2"}, OpAnswer::Rename{"../f9"}, OpAnswer::Skip{}, OpAnswer::SkipAll{}},
         5,
         {"old1", "old2", "old3", "g"},
         {}},
        // A new name holding a line break is refused as uploads, downloads and extraction refuse it.
        {"rename with a line break",
         {OpAnswer::Rename{"f1\nx"}, OpAnswer::Rename{"f1\rx"}, OpAnswer::Skip{}, OpAnswer::SkipAll{}},
         4,
         {"old1", "old2", "old3", "g"},
         {}},
        {"cancel all", {OpAnswer::CancelAll{}}, 1, {"old1", "old2", "old3", "-"}, {}, true},
        {"cancel", {OpAnswer::Skip{}}, 2, {"old1", "old2", "old3", "-"}, {}, true, true},
    };
    for (const Case& c : cases) {
        TempDir case_dir;
        const std::string s = (case_dir / "s").string(), d = (case_dir / "d").string();
        for (int i = 1; i <= 3; ++i) {
            write_file(case_dir / "s" / ("f" + std::to_string(i)), "new" + std::to_string(i));
            write_file(case_dir / "d" / ("f" + std::to_string(i)), "old" + std::to_string(i));
        }
        // g has no counterpart at the target and comes last, so it raises no question. Its
        // presence in d shows that the run went on after the conflicts, its absence that a cancel
        // stopped it.
        write_file(case_dir / "s" / "g", "g");
        std::size_t answered = 0;
        std::vector<std::string> conflict_paths;
        WorkerRun run({s + "/f1", s + "/f2", s + "/f3", s + "/g"}, d, false, false);
        const auto events = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
            if (const auto* conflict = event.get_if<OpEvent::Conflict>()) {
                conflict_paths.push_back(conflict->path);
                if (answered < c.answers.size()) {
                    answers.send(c.answers[answered++]);
                } else if (c.cancel_when_answers_run_out) {
                    // The worker is waiting for an answer at this point, so the cancel has to end
                    // that wait by itself.
                    run.control().cancel();
                }
            }
        });
        EXPECT_EQ(static_cast<int>(conflict_paths.size()), c.conflicts) << c.name;
        // Demands Canceled for the canceled cases; for the others it compares the event with
        // itself, and the next condition checks them.
        EXPECT_EQ(events.back(), c.canceled ? "Canceled" : events.back()) << c.name;
        if (!c.canceled) {
            EXPECT_TRUE(events.back().starts_with("Finished")) << c.name;
        }
        std::vector<std::string> found;
        for (const char* name : {"f1", "f2", "f3", "g"}) {
            found.push_back(fs::exists(case_dir / "d" / name) ? read_file(case_dir / "d" / name) : "-");
        }
        EXPECT_EQ(found, c.expected) << c.name;
        for (const auto& [name, content] : c.extra) EXPECT_EQ(read_file(case_dir / "d" / name), content) << c.name;
        // Three files when g was not copied, otherwise four, plus the expected extras. A refused
        // name that was used after all, such as "f1\nx", would raise the count.
        EXPECT_EQ(tree_of(d).size(), (c.expected.back() == "-" ? 3u : 4u) + c.extra.size()) << c.name;
        EXPECT_FALSE(any_temporary_file(d)) << c.name;
    }
}

TEST_F(CopyMoveWorker, RenameAnswerThatIsTakenIsAskedAgain) {
    write_file(dir / "src" / "f", "new");
    write_file(dir / "dst" / "f", "old");
    write_file(dir / "dst" / "taken", "keep");
    std::vector<std::string> asked;
    WorkerRun run({src() + "/f"}, dst(), false, false);
    run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
        if (const auto* conflict = event.get_if<OpEvent::Conflict>()) {
            asked.push_back(conflict->path);
            if (asked.size() == 1) {
                // A pause and a resume while the question waits leave it waiting for its answer.
                run.control().pause();
                run.control().resume();
                // This name is taken as well, so the second question must be about dst/taken and
                // not about dst/f again. The later answer "free" then leaves both existing files
                // as they were.
                answers.send(OpAnswer::Rename{"taken"});
            } else {
                answers.send(OpAnswer::Rename{"free"});
            }
        }
    });
    EXPECT_EQ(asked, (std::vector<std::string>{dst() + "/f", dst() + "/taken"}));
    EXPECT_EQ(read_file(dir / "dst" / "taken"), "keep");
    EXPECT_EQ(read_file(dir / "dst" / "f"), "old");
    EXPECT_EQ(read_file(dir / "dst" / "free"), "new");
}

// Two sources of one name fill one target folder: the second one's names are checked against the
// first one's.
TEST_F(CopyMoveWorker, TwoFoldersOfOneNameMeetInOneTarget) {
    write_file(dir / "one" / "x" / "f", "first f");
    write_file(dir / "two" / "x" / "f", "second f");
    write_file(dir / "two" / "x" / "g", "second g");
    fs::create_directories(dst());
    std::vector<std::string> asked;
    WorkerRun run({(dir / "one" / "x").string(), (dir / "two" / "x").string()}, dst(), false, false);
    const auto events = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
        if (const auto* conflict = event.get_if<OpEvent::Conflict>()) {
            asked.push_back(conflict->path);
            answers.send(OpAnswer::Skip{});
        }
    });
    EXPECT_EQ(asked, (std::vector<std::string>{dst() + "/x/f"}));
    // Of three planned files, f from the first folder and g from the second are done. The skipped
    // f counts neither as done nor as failed.
    EXPECT_EQ(events.back(), "Finished 2 0");
    EXPECT_EQ(read_file(dir / "dst" / "x" / "f"), "first f");
    EXPECT_EQ(read_file(dir / "dst" / "x" / "g"), "second g");
}

// Items in the order the worker plans them: depth first, each folder's entries as the system lists them.
void planned_files(const fs::path& folder, std::vector<std::string>& out) {
    // The listing is deliberately left unsorted, because sorting would differ from the worker's
    // order. The comparison needs a source tree that does not change between this walk and the
    // worker's.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) {
            planned_files(entry.path(), out);
        } else {
            out.push_back(entry.path().string());
        }
    }
}

// Many small files are copied several at a time; their events still come in the planned order, a
// failed one in its place.
TEST_F(CopyMoveWorker, ManySmallFilesReportInPlannedOrder) {
    // Gives 240 files: four folders, three subfolders in each (n / 20 is 0 to 2) and 20 files in
    // each of those. Sizes run from 100 to 159 bytes, and the letter differs by top folder, so
    // mixed-up contents show.
    for (int folder = 0; folder < 4; ++folder) {
        for (int n = 0; n < 60; ++n) {
            // Folders of folders: their listings are read ahead of the walk on other threads.
            write_file(dir / "src" / "tree" / ("d" + std::to_string(folder)) / ("e" + std::to_string(n / 20)) / ("f" + std::to_string(n)),
                       std::string(100 + n, static_cast<char>('a' + folder)));
        }
    }
    std::vector<std::string> expected;
    planned_files(dir / "src" / "tree", expected);
    fs::create_directories(dst());
    for (bool verify : {false, true}) {
        TempDir out;
        test::FaultyCalls faulty;
        // One write fails. Which file it belongs to depends on how the copy threads take turns, so
        // the path is taken from the Error event below instead of being fixed here.
        faulty.fail_write_at(97, EIO);
        const auto events = run_copy_move({src() + "/tree"}, out.str(), false, verify, &faulty.calls);
        std::vector<std::string> order;
        std::string failed;
        for (const std::string& e : events) {
            // "Progress " has 9 characters and the path runs to the next space, so "Progress /t/f
            // 1/240 100/9000" gives "/t/f". The slash in the prefix keeps out the "Progress
            // Verifying:" lines, which would list files twice. "Error " has 6 characters and its
            // path ends at ": ".
            if (e.starts_with("Progress /")) order.push_back(e.substr(9, e.find(' ', 9) - 9));
            if (e.starts_with("Error ")) {
                failed = e.substr(6, e.find(": ") - 6);
                order.push_back(failed);
            }
        }
        EXPECT_EQ(order, expected) << verify;
        EXPECT_EQ(events.back(), "Finished 239 1") << verify;
        for (const std::string& path : expected) {
            // Cuts the source root off the path and puts the rest below the new target:
            // src/tree/d0/e0/f5 becomes tree/d0/e0/f5 in out.
            const fs::path copy = out / ("tree" + path.substr((src() + "/tree").size()));
            if (path == failed) {
                EXPECT_FALSE(fs::exists(copy)) << path;
            } else {
                EXPECT_EQ(read_file(copy), read_file(path)) << path;
            }
        }
        EXPECT_FALSE(any_temporary_file(out.path()));
    }
}

TEST_F(CopyMoveWorker, CancelAmongManySmallFilesLeavesOnlyWholeCopies) {
    for (int n = 0; n < 1000; ++n) write_file(dir / "src" / "tree" / "d" / ("f" + std::to_string(n)), std::string(3000, 'x'));
    // The copy threads can finish all the files before the cancel reaches them: try again then.
    bool canceled = false;
    for (int attempt = 0; attempt < 8 && !canceled; ++attempt) {
        // Copies left by the previous attempt would raise conflicts, and this handler does not
        // answer questions.
        fs::remove_all(dst());
        fs::create_directories(dst());
        int progress = 0;
        WorkerRun run({src() + "/tree"}, dst(), false, false);
        const auto events = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>&) {
            // The cancel goes out at the 50th Progress, but the count runs on for later ones,
            // because copies already under way may still be finished and reported. The comparison
            // with the files found needs that full count.
            if (event.get_if<OpEvent::Progress>() && ++progress == 50) run.control().cancel();
        });
        EXPECT_FALSE(any_temporary_file(dst()));
        std::size_t copied = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "dst" / "tree" / "d")) {
            EXPECT_EQ(read_file(entry.path()), std::string(3000, 'x'));
            ++copied;
        }
        // The cancel came too late and the run ended normally. canceled stays false, so the loop
        // tries again, up to eight times.
        if (events.back() == "Finished 1000 0") {
            EXPECT_EQ(copied, 1000u);
            continue;
        }
        EXPECT_EQ(events.back(), "Canceled");
        // Every copy under its final name was reported, and the cancel stopped the rest (unless it
        // came after the last copy: try again then).
        EXPECT_EQ(copied, static_cast<std::size_t>(progress));
        canceled = copied < 1000u;
    }
    EXPECT_TRUE(canceled);
}

TEST_F(CopyMoveWorker, NeverIntoItselfNorOntoItself) {
    make_tree(dir / "src" / "tree");
    // Lists everything under the test's folder, so a refused operation may not leave even an empty
    // folder behind, such as sub/not/yet.
    const auto before = tree_of(dir.path());
    const std::string tree = src() + "/tree";
    struct Case {
        std::vector<PathString> sources;
        PathString destination;
        bool is_move;
        std::string error;
    };
    const std::string into = "A folder cannot be copied or moved into itself or one of its subfolders.";
    const std::string same = "The source and the target are the same item.";
    // The target is judged by where it leads and not by its spelling: src/./ is still the folder
    // that holds tree. A target inside the source is refused even when it does not exist yet. The
    // error repeats the source as it was given, with its trailing slash.
    const std::vector<Case> cases = {
        {{tree}, tree + "/sub", false, "Error " + tree + ": " + into}, {{tree}, tree + "/sub/not/yet", true, "Error " + tree + ": " + into},
        {{tree + "/"}, tree, false, "Error " + tree + "/: " + into},   {{tree}, src(), false, "Error " + tree + ": " + same},
        {{tree}, src() + "/./", true, "Error " + tree + ": " + same},  {{tree + "/a.txt"}, tree, true, "Error " + tree + "/a.txt: " + same},
    };
    for (const Case& c : cases) {
        const auto events = run_copy_move(c.sources, c.destination, c.is_move);
        ASSERT_GE(events.size(), 3u);
        // The refusal stands between Totals and Finished, so an operation that is refused still
        // sends the usual first and last events.
        EXPECT_EQ(events[1], c.error);
        EXPECT_EQ(events.back(), "Finished 0 1");
        EXPECT_EQ(tree_of(dir.path()), before);
        // The list of names would not show a file that had been emptied, as copying a file onto
        // itself can do.
        EXPECT_EQ(read_file(dir / "src" / "tree" / "a.txt"), "alpha");
    }
}

TEST_F(CopyMoveWorker, MoveWithinOneFileSystemRenamesAndPrunesEmptiedFolders) {
    make_tree(dir / "src" / "tree");
    write_file(dir / "dst" / "tree" / "sub" / "b.bin", "kept at the target");
    // Read before the move, since the source name is gone afterwards. A rename keeps the inode
    // number, while a copy made beside the original must have another one.
    const ino_t inode = test::inode_of(dir / "src" / "tree" / "sub" / "caf\xE9.txt");
    WorkerRun run({src() + "/tree"}, dst(), true, false);
    const auto events = run.events([](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
        if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::Skip{});
    });
    // Six items were planned; the skipped sub/b.bin is not counted, which leaves five.
    EXPECT_EQ(events.back(), "Finished 5 0");
    EXPECT_EQ(test::inode_of(dir / "dst" / "tree" / "sub" / "caf\xE9.txt"), inode);  // renamed, not copied
    EXPECT_TRUE(fs::is_symlink(dir / "dst" / "tree" / "dirlink"));
    EXPECT_TRUE(fs::is_directory(dir / "dst" / "tree" / "empty"));
    // The skipped file keeps its folders at the source; every other emptied folder is gone.
    EXPECT_EQ(tree_of(src()), (std::vector<std::string>{"tree", "tree/sub", "tree/sub/b.bin"}));
    EXPECT_EQ(read_file(dir / "dst" / "tree" / "sub" / "b.bin"), "kept at the target");
}

TEST_F(CopyMoveWorker, VerificationReportsWhatItChecks) {
    write_file(dir / "src" / "one", "1");
    write_file(dir / "src" / "two", "22");
    write_file(dir / "src" / "three", "333");
    const auto events = run_copy_move({src() + "/one", src() + "/two", src() + "/three"}, dst(), false, true);
    // Sizes 1, 2 and 3 give the running bytes 1, 3 and 6. Verification starts after the last copy
    // and repeats the final counts, so progress does not run backwards or past the total.
    const std::vector<std::string> expected = {
        "Totals 3 6",
        "Progress " + src() + "/one 1/3 1/6",
        "Progress " + src() + "/two 2/3 3/6",
        "Progress " + src() + "/three 3/3 6/6",
        "Progress Verifying: " + dst() + "/one 3/3 6/6",
        "Progress Verifying: " + dst() + "/two 3/3 6/6",
        "Progress Verifying: " + dst() + "/three 3/3 6/6",
        "Finished 3 0",
    };
    EXPECT_EQ(events, expected);

    // A cancel during verification ends with Finished; the rest stays unchecked. The reading back
    // of the copies waits until the test has sent Cancel for the first "Verifying", so the worker
    // cannot run ahead of the test.
    TempDir many;
    std::vector<PathString> sources;
    for (int n = 0; n < 300; ++n) {
        write_file(many / ("f" + std::to_string(n)), std::to_string(n));
        sources.push_back((many / ("f" + std::to_string(n))).string());
    }
    std::promise<void> cancel_sent;
    // A shared future, because more than one read-back may wait for the same signal, possibly on
    // different threads.
    const std::shared_future<void> sent = cancel_sent.get_future().share();
    FileSystemCalls held = real_file_system_calls();
    // The capture takes the real function before the assignment replaces it; looking it up in held
    // at call time would make the function call itself.
    held.open_read_back = [sent, open = held.open_read_back](const char* path) {
        // The limit lets the test end with a failure instead of hanging if the cancel is not sent.
        sent.wait_for(std::chrono::seconds(20));
        return open(path);
    };
    TempDir other;
    WorkerRun run(sources, other.str(), false, true, &held);
    bool canceling = false;
    const auto canceled = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>&) {
        // canceling lets this run once, as a second set_value would throw. The cancel is sent
        // before the promise is fulfilled, so a read-back released by it finds the cancel already
        // made.
        if (const auto* p = event.get_if<OpEvent::Progress>(); p && p->current.starts_with("Verifying") && !canceling) {
            canceling = true;
            run.control().cancel();
            cancel_sent.set_value();
        }
    });
    const auto verified =
        std::count_if(canceled.begin(), canceled.end(), [](const std::string& e) { return e.find("Verifying") != std::string::npos; });
    EXPECT_GE(verified, 1);
    // Checks already under way may still be reported after the cancel, so the bound is loose, yet
    // far below the 300 that a full verification would give.
    EXPECT_LT(verified, 100);
    EXPECT_EQ(canceled.back(), "Finished 300 0");
}

TEST_F(CopyMoveWorker, VerificationCatchesACorruptedCopy) {
    write_file(dir / "src" / "f", std::string(3000, 'x'));
    test::FaultyCalls faulty;
    // The writes report success while the data on disk differs, so the copying itself sees no
    // error and the difference appears only when the copy is read back.
    faulty.corrupt_writes();
    const auto events = run_copy_move({src() + "/f"}, dst(), false, true, &faulty.calls);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2],
              "Error " + dst() + "/f: Verification failed: the SHA-256 checksum of the destination does not match the source's after copying.");
    EXPECT_EQ(events.back(), "Finished 0 1");    // an error, not also a done file
    EXPECT_TRUE(fs::exists(dir / "dst" / "f"));  // left in place

    set_ui_language_flag(0);
    TempDir other;
    const auto french = run_copy_move({src() + "/f"}, other.str(), false, true, &faulty.calls);
    // The error is the last event but one, before Finished, and the verification's progress line
    // comes just before it. The same replaced calls are used again, so this copy is corrupted too.
    EXPECT_NE(french[french.size() - 2].find("Verification echouee : "), std::string::npos);
    EXPECT_NE(french[french.size() - 3].find("Progress Verification : "), std::string::npos);
}

TEST_F(CopyMoveWorker, SpecialFilesAreRefusedNotOpened) {
    fs::create_directories(src());
    // Opening a pipe for reading blocks until a writer comes, so a worker that opened it would
    // hang here instead of failing. The pipe still counts as one item of 0 bytes in the totals.
    ASSERT_EQ(::mkfifo((dir / "src" / "pipe").c_str(), 0600), 0);
    const auto events = run_copy_move({src() + "/pipe"}, dst(), false);
    EXPECT_EQ(events, (std::vector<std::string>{"Totals 1 0", "Error " + src() + "/pipe: Not a regular file or a link: it cannot be copied.",
                                                "Finished 0 1"}));
}

TEST_F(CopyMoveWorker, SpawnedWorkerNamesItselfInTheLibraryLanguage) {
    write_file(dir / "src" / "f", "x");
    set_ui_language_flag(0);
    quennel::TaskService tasks;
    // The launch function returns a callable, and the last pair of parentheses starts the job. The
    // service is declared before both handles and so outlives them.
    auto handle = quennel::launch_copy_move_job(tasks, {quennel::test::local(src() + "/f")}, quennel::test::local(dst()), true, false)();
    EXPECT_EQ(handle.running_label, "Deplacement en cours");
    set_ui_language_flag(1);
    auto copy = quennel::launch_copy_move_job(tasks, {}, quennel::test::local(dst()), false, false)();
    EXPECT_EQ(copy.running_label, "Copy in progress");
    std::vector<std::string> lines;
    while (auto event = handle.events.recv_timeout(std::chrono::seconds(10))) lines.push_back(test::describe(*event));
    EXPECT_EQ(lines.back(), "Finished 1 0");
    EXPECT_EQ(read_file(dir / "dst" / "f"), "x");
    EXPECT_FALSE(fs::exists(dir / "src" / "f"));
}

// A starter that gives the first `threads` threads and refuses the others.
quennel::ThreadStarter rationed_threads(int threads) {
    // The count is shared because the starter may be copied, and copies must draw on the same
    // ration.
    auto left = std::make_shared<std::atomic<int>>(threads);
    return [left](std::function<void()> work) -> quennel::Result<std::thread> {
        // fetch_sub returns the value before the subtraction. With a ration of 1 the first call
        // sees 1 and starts a thread, the second sees 0 and is refused, and later calls see
        // negative values.
        if (left->fetch_sub(1) <= 0) return quennel::make_error(quennel::thread_start_error("refused"));
        return quennel::start_system_thread(std::move(work));
    };
}

// Reads until a wait yields nothing, either because no more events can come or because 10 seconds
// passed without one. A stuck worker thus gives a short list and not a hanging test.
std::vector<std::string> drain_events(OperationHandle& handle) {
    std::vector<std::string> lines;
    while (auto event = handle.events.recv_timeout(std::chrono::seconds(10))) lines.push_back(test::describe(*event));
    return lines;
}

TEST_F(CopyMoveWorker, AWorkerWithoutAThreadEndsWithTheFailure) {
    write_file(dir / "src" / "f", "x");
    set_ui_language_flag(1);
    quennel::TaskService tasks(rationed_threads(0));
    auto handle = quennel::launch_copy_move_job(tasks, {quennel::test::local(src() + "/f")}, quennel::test::local(dst()), false, false)();
    // The failure belongs to no file, so the path before the colon is empty. No Totals line comes
    // because the worker did not run, but Finished still closes the list for whoever is reading
    // it.
    EXPECT_EQ(drain_events(handle), (std::vector<std::string>{"Error : " + quennel::thread_start_error("refused"), "Finished 0 1"}));
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST_F(CopyMoveWorker, PooledCopyAndVerifyRunWithoutHelperThreads) {
    // In several folders, which would be listed on helpers if there were any.
    auto file = [&](int i) { return fs::path("d" + std::to_string(i % 4)) / ("f" + std::to_string(i)); };
    for (int i = 0; i < 40; ++i) write_file(dir / "src" / "tree" / file(i), std::string(static_cast<std::size_t>(i + 1), 'x'));
    fs::create_directories(dst());
    set_ui_language_flag(1);
    quennel::TaskService tasks(rationed_threads(1));  // the worker's own thread, no helper
    // Verification is on, so copying and reading back both have to be done by the worker's single
    // thread. Waiting for a helper that was refused would show as a missing Finished line.
    auto handle = quennel::launch_copy_move_job(tasks, {quennel::test::local(src() + "/tree")}, quennel::test::local(dst()), false, true)();
    const std::vector<std::string> lines = drain_events(handle);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Finished 40 0");
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(read_file(dir / "dst" / "tree" / file(i)), std::string(static_cast<std::size_t>(i + 1), 'x'));
    }
}

}  // namespace
}  // namespace quennelops
