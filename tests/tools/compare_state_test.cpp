// The Compare / Sync state on real folders, its work run by a task service: how rows of two trees
// look under each criterion and what they propose, a fingerprint run over both sides (and a file
// that cannot be read), the copy pairs of the actions, a synchronisation into a read-only folder,
// a target changed between the scan and the copy, and the ".sha256" files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/scoped_language.h"
#include "quennelops/checksum.h"
#include "quennelops/ui_language.h"
#include "support/temp_dir.h"
#include "tools/compare_state.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives a CompareState through real scans, fingerprint runs, copies and ".sha256" writes on a
// left and a right folder. The start functions hand work to the TaskService and the take functions
// bring its results into the state; the fixture's settle() repeats the takes until no job is left.
// A test therefore starts work, settles, and looks its rows up again, since a new scan brings new
// rows. File times decide a row's status, so most files are written with a fixed time, by default
// this one. Two tests need no folders and build their rows by hand.
constexpr std::int64_t base_time = 1'700'000'000;

// Sets the access and the modification time alike. A failed ASSERT leaves only this function, and
// the calling test goes on.
void set_time(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The time is set last because writing the content changes it. With the default time, files of
// equal size on both sides count as identical by size and date.
void put(const fs::path& path, const std::string& content, std::int64_t seconds = base_time, long nanoseconds = 0) {
    write_file(path, content);
    set_time(path, seconds, nanoseconds);
}

Digest digest_of(const std::string& content) {
    quennelops::Sha256 sha;
    sha.update(content.data(), content.size());
    return sha.finish();
}

// A folder that cannot be written: a read-only bind mount of itself as root, else mode 0555.
class ReadOnlyFolder {
public:
    // Root may write whatever the mode bits say, so mode 0555 would stop nothing there and a mount
    // is used instead.
    explicit ReadOnlyFolder(const fs::path& path) : path_(path) {
        fs::create_directories(path);
        if (::geteuid() == 0) {
            mounted_ = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
            // Two calls are needed because Linux ignores the read-only flag when a bind mount is
            // made; only the remount applies it. If that fails, the writable mount is taken off
            // again and ready() stays false.
            if (mounted_ && ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                ::umount2(path.c_str(), MNT_DETACH);
                mounted_ = false;
            }
        } else {
            chmod_ = ::chmod(path.c_str(), 0555) == 0;
        }
    }
    // Undoes only what the constructor managed to do. It has to run while the temporary folder
    // still exists; as a local of the test, the object goes before the fixture's dir_.
    ~ReadOnlyFolder() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (chmod_) ::chmod(path_.c_str(), 0755);
    }
    // False when neither way worked, for example as root without the right to mount. The test is
    // then skipped, since its copy would not be refused.
    bool ready() const { return mounted_ || chmod_; }

private:
    fs::path path_;
    bool mounted_ = false;
    bool chmod_ = false;
};

class CompareStateRun : public ::testing::Test {
protected:
    // Builds the state anew, scans and waits for the rows. The reference stays good until state_
    // is emplaced again; restart_compare keeps the same object. A failed wait is an EXPECT, as
    // ASSERT cannot be used in a function that returns a value.
    CompareState& open() {
        state_.emplace(*LocalPath::from_text(left().string()), *LocalPath::from_text(right().string()));
        restart_compare(*state_, tasks_, {});
        EXPECT_TRUE(settle());
        return *state_;
    }

    // Takes the work's messages in, as the logic pass does, until nothing runs (false after 20 s).
    bool settle() {
        CompareState& s = *state_;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // The results are stored first so that every take function runs on each turn,
            // whichever job has ended.
            const bool scan_ended = take_compare_scan_messages(s);
            const bool sync_ended = take_compare_sync_messages(s);
            take_compare_hash_messages(s);
            take_compare_sidecar_result(s);
            // The rows still show the state before the copies, so a finished sync is followed by a
            // new scan.
            if (sync_ended) restart_compare(s, tasks_, {});
            // A new scan's rows have no digests yet, so under SHA-256 they are fingerprinted at
            // once.
            if (scan_ended && s.criterion == CompareCriterion::Sha256) start_compare_fingerprints(s, tasks_, {});
            // Tested after the follow-up work is started. A sync leads to a scan and that may lead
            // to hashing, and testing earlier could return between two of them.
            if (!s.scanning && !s.syncing && !s.hashing && !s.sidecar_job) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Gives a pointer into the state's rows, good only until a scan replaces them. Returns null
    // for an unknown path, which many callers dereference unchecked because they rely on the row
    // being there.
    CompareRow* row(std::string_view rel) {
        for (CompareRow& r : state_->rows) {
            if (r.entry.rel_path == rel) return &r;
        }
        return nullptr;
    }

    fs::path left() const { return dir_ / "left"; }
    fs::path right() const { return dir_ / "right"; }

    // Members are destroyed in reverse order: the state first, then the service, then this folder,
    // which so outlives both.
    TempDir dir_;
    TaskService tasks_;
    // Empty until a test or open() fills it; settle() and row() use it without asking.
    std::optional<CompareState> state_;
};

// The scan sends its rows alone: the count of files rises in the job's counter, read by each
// intake, and the only message is the one that brings every row.
TEST_F(CompareStateRun, TheScansCountRisesWithoutMessagesAndItsRowsComeInOne) {
    // The 300 right names all occur on the left too, so the 750 files make 450 rows.
    for (int i = 0; i < 450; ++i) write_file(left() / ("f" + std::to_string(i)), "x");
    for (int i = 0; i < 300; ++i) write_file(right() / ("f" + std::to_string(i)), "x");
    // Built here and not with open(), whose settle() would take the message this test wants to
    // see.
    state_.emplace(*LocalPath::from_text(left().string()), *LocalPath::from_text(right().string()));
    CompareState& s = *state_;
    restart_compare(s, tasks_, {});
    ASSERT_TRUE(s.scan_job);
    // The first message is the scan's last.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<CompareScanMessage> only;
    while (!only && std::chrono::steady_clock::now() < deadline) {
        only = s.scan_job->receiver.try_recv();
        if (!only) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(only);
    // Must stop the test if the message is of another kind, because std::get would throw.
    ASSERT_TRUE(std::holds_alternative<CompareRowsDone>(*only));
    EXPECT_EQ(std::get<CompareRowsDone>(*only).rows.size(), 450u);
    EXPECT_FALSE(s.scan_job->receiver.try_recv());
    EXPECT_GE(s.scan_job->files->load(), 400u);  // counted every 100 files of a side
    // The intake reads the count.
    s.scan_job->receiver = Receiver<CompareScanMessage>();
    EXPECT_FALSE(take_compare_scan_messages(s));
    EXPECT_GE(s.files_scanned, 400u);
}

TEST_F(CompareStateRun, RowsOfTwoTreesLookAndProposeByCriterion) {
    struct Case {
        const char* rel;
        const char* left;  // nullptr: absent
        const char* right;
        long right_extra_ms;  // the right file's time after the left's
        CompareRowLook by_size_and_date;
        CompareRowLook by_sha256;
        // What a row proposes straight after the scan: a file on one side is copied to the other,
        // while files that differ propose nothing, as the scan does not choose between them.
        SyncAction action;
    };
    using L = CompareRowLook;
    // The times are equal at 2.9 s apart and different at 3.0 s. "content.txt" shows what size and
    // date cannot see, and "far_times.txt" the reverse: only its time differs, so SHA-256 finds it
    // identical. Names that differ in case alone are two rows, each with one side.
    const Case cases[] = {
        {"same.txt", "abc", "abc", 0, L::Identical, L::Identical, SyncAction::Nothing},
        {"content.txt", "abc", "xyz", 0, L::Identical, L::SameSizeOtherContent, SyncAction::Nothing},
        {"size.txt", "abc", "abcd", 0, L::Different, L::OtherContent, SyncAction::Nothing},
        {"close_times.txt", "abc", "abc", 2900, L::Identical, L::Identical, SyncAction::Nothing},
        {"far_times.txt", "abc", "abc", 3000, L::Different, L::Identical, SyncAction::Nothing},
        {"Case.txt", "c", nullptr, 0, L::LeftOnly, L::LeftOnly, SyncAction::ToRight},
        {"case.txt", nullptr, "c", 0, L::RightOnly, L::RightOnly, SyncAction::ToLeft},
        {"only_left/deep.txt", "d", nullptr, 0, L::LeftOnly, L::LeftOnly, SyncAction::ToRight},
    };
    for (const Case& c : cases) {
        if (c.left) put(left() / c.rel, c.left);
        // 2900 ms become 2 s and 900,000,000 ns. The split holds for times at or after the left's,
        // which is all the table has.
        if (c.right) put(right() / c.rel, c.right, base_time + c.right_extra_ms / 1000, (c.right_extra_ms % 1000) * 1'000'000);
    }
    // Enough identical files for 250 in all: the count moves every hundred files.
    for (int i = 0; i < 121; ++i) {
        put(left() / "bulk" / ("f" + std::to_string(i)), "same");
        put(right() / "bulk" / ("f" + std::to_string(i)), "same");
    }
    CompareState& s = open();
    ASSERT_EQ(s.rows.size(), 121u + std::size(cases));
    // There are 128 files on the left and 127 on the right. Each side counts its own full
    // hundreds, so the total is 200 although 255 files were seen.
    EXPECT_EQ(s.files_scanned, 200u);
    for (const Case& c : cases) {
        const CompareRow* r = row(c.rel);
        ASSERT_NE(r, nullptr) << c.rel;
        EXPECT_EQ(compare_row_look(*r, CompareCriterion::SizeAndDate), c.by_size_and_date) << c.rel;
        EXPECT_EQ(r->action, c.action) << c.rel;
    }
    // The three one-sided files; the differing pairs propose no copy.
    EXPECT_EQ(compare_action_count(s.rows), 3u);

    // The criterion is a plain field, so setting it starts nothing; the run has to be started as
    // well.
    s.criterion = CompareCriterion::Sha256;
    start_compare_fingerprints(s, tasks_, {});
    ASSERT_TRUE(settle());
    for (const Case& c : cases) EXPECT_EQ(compare_row_look(*row(c.rel), CompareCriterion::Sha256), c.by_sha256) << c.rel;
    // The column shows the first 12 hex digits: once when both sides agree, and both values with
    // "!=" between them when they do not.
    const std::string abc = quennelops::sha256_hex(digest_of("abc")).substr(0, 12);
    EXPECT_EQ(compare_fingerprint_text(*row("same.txt"), CompareCriterion::Sha256), abc);
    EXPECT_EQ(compare_fingerprint_text(*row("content.txt"), CompareCriterion::Sha256),
              abc + " != " + quennelops::sha256_hex(digest_of("xyz")).substr(0, 12));
    // The digests are still in the row, but under size and date the column stays empty.
    EXPECT_EQ(compare_fingerprint_text(*row("content.txt"), CompareCriterion::SizeAndDate), "");
    // Identical rows are hidden unless asked for; under SHA-256 the far times are identical too.
    EXPECT_TRUE(compare_row_shown(*row("far_times.txt"), CompareCriterion::SizeAndDate, false));
    EXPECT_FALSE(compare_row_shown(*row("far_times.txt"), CompareCriterion::Sha256, false));
    EXPECT_TRUE(compare_row_shown(*row("far_times.txt"), CompareCriterion::Sha256, true));
}

TEST_F(CompareStateRun, FingerprintsReadBothSidesOfEachRowAndAnUnreadableFileSaysSo) {
    for (const char* name : {"a", "b", "c"}) {
        put(left() / name, std::string("left ") + name);
        // The right files get the same text as the left ones on purpose: "left a" on both sides
        // makes the row identical.
        put(right() / name, std::string("left ") + name);
    }
    put(left() / "lonely", "one side");
    CompareState& s = open();
    // Three rows with two sides each. "lonely" has nothing to be compared with, so it is not read.
    ASSERT_EQ(compare_fingerprint_paths(s).size(), 6u);
    s.criterion = CompareCriterion::Sha256;
    start_compare_fingerprints(s, tasks_, {});
    EXPECT_TRUE(s.hashing);
    // The total is known as soon as the run starts, before any message is taken in.
    EXPECT_EQ(s.hash_files_total, 6u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.hash_files_done, 6u);
    EXPECT_EQ(s.hash_files_total, 6u);
    // Each text is "left " and one letter, 6 bytes, in 6 files.
    EXPECT_EQ(s.hash_bytes_done, 6u * 6u);
    EXPECT_EQ(s.hash_bytes_total, 6u * 6u);
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(row(name)->left_digest() && row(name)->right_digest()) << name;
        EXPECT_EQ(*row(name)->left_digest(), digest_of(std::string("left ") + name));
    }
    EXPECT_FALSE(row("lonely")->left_digest());
    // Counts rows and not files: six digests make three rows.
    EXPECT_EQ(compare_fingerprinted_count(s.rows), 3u);

    // A file gone since the scan: its row names the error once the run is over, never "(hashing...)".
    fs::remove(right() / "b");
    start_compare_fingerprints(s, tasks_, {});
    // Starting a run drops the old digests, so a row that was identical a moment ago waits again.
    // No message has been taken in yet, so the check does not depend on the worker's speed.
    EXPECT_EQ(compare_row_look(*row("b"), CompareCriterion::Sha256), CompareRowLook::Hashing);
    ASSERT_TRUE(settle());
    EXPECT_EQ(compare_row_look(*row("b"), CompareCriterion::Sha256), CompareRowLook::Unreadable);
    // The two sides are independent: the missing right file does not cost the left one its digest.
    EXPECT_TRUE(row("b")->left_digest());
    EXPECT_EQ(compare_row_error(*row("b")), quennelops::os_error_text(ENOENT));
    EXPECT_EQ(compare_row_look(*row("a"), CompareCriterion::Sha256), CompareRowLook::Identical);

    // A stopped run leaves no row waiting for it.
    start_compare_fingerprints(s, tasks_, {});
    // Nothing is taken in between start and stop. The start has already dropped the old digests,
    // so the rows end as not hashed and do not go back to identical.
    stop_compare_fingerprints(s, tasks_);
    EXPECT_FALSE(s.hashing);
    EXPECT_NE(compare_row_look(*row("a"), CompareCriterion::Sha256), CompareRowLook::Hashing);
    EXPECT_EQ(compare_row_look(*row("c"), CompareCriterion::Sha256), CompareRowLook::NotHashed);
}

TEST(CompareSyncPairs, EachActionGivesItsCopyWithWhatTheScanSawAtTheDestination) {
    const LocalPath l = *LocalPath::from_text("/l");
    const LocalPath r = *LocalPath::from_text("/r");
    const CompareSide small{3, FileTime{100}};
    const CompareSide large{9, FileTime{200}};
    // Works out the status from the two sides as a scan would, while the action is set freely.
    auto make = [](const char* rel, std::optional<CompareSide> left, std::optional<CompareSide> right, SyncAction action) {
        CompareRow row;
        row.entry = CompareEntry{rel, left, right, classify_compare(left, right)};
        row.action = action;
        return row;
    };
    const std::vector<CompareRow> rows{
        make("new_on_right", small, std::nullopt, SyncAction::ToRight), make("both/to_left", small, large, SyncAction::ToLeft),
        make("both/nothing", small, large, SyncAction::Nothing),        make("new_on_left", std::nullopt, large, SyncAction::ToLeft),
        make("both/to_right", large, small, SyncAction::ToRight),
    };
    const std::vector<quennelops::PlannedCopy> copies = sync_copy_pairs(rows, l, r);
    // Five rows give four copies: the row with nothing to do is left out and the others keep their
    // order.
    ASSERT_EQ(copies.size(), 4u);
    using quennelops::SeenTarget;
    // The last part is what the scan saw at the destination, not at the source. In both rows with
    // two sides the small file is the one to be replaced, hence 3 bytes and time 100 whichever way
    // the copy goes.
    const std::vector<std::tuple<std::string, std::string, SeenTarget>> want{
        {"/l/new_on_right", "/r/new_on_right", SeenTarget{}},
        {"/r/both/to_left", "/l/both/to_left", SeenTarget{true, 3, FileTime{100}}},
        {"/r/new_on_left", "/l/new_on_left", SeenTarget{}},
        {"/l/both/to_right", "/r/both/to_right", SeenTarget{true, 3, FileTime{100}}},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(copies[i].source, std::get<0>(want[i])) << i;
        EXPECT_EQ(copies[i].destination, std::get<1>(want[i])) << i;
        // Set even when the destination had no file: the empty SeenTarget then says that none was
        // there, and a file found later counts as a change.
        ASSERT_TRUE(copies[i].seen) << i;
        EXPECT_EQ(*copies[i].seen, std::get<2>(want[i])) << i;
        // The roots here are two characters long, so the first two of the destination are its
        // root: "/l" or "/r".
        EXPECT_EQ(copies[i].destination_root, std::get<1>(want[i]).substr(0, 2)) << i;
    }
}

TEST_F(CompareStateRun, ApplyCopiesEachDirectionAndAReadOnlyFolderGivesOneError) {
    // Neither folder of this path exists on the right, so the copy has to make them.
    put(left() / "new/deep/a.txt", "a");
    put(right() / "b.txt", "b");
    put(left() / "c.txt", "new c", base_time + 60);
    put(right() / "c.txt", "old", base_time);
    put(left() / "locked/d.txt", "d");
    const ReadOnlyFolder locked(right() / "locked");
    if (!locked.ready()) GTEST_SKIP() << "no read-only folder can be made here";
    CompareState& s = open();
    // Both sides have this file, so the scan proposes nothing and the direction is chosen by hand.
    // The other three rows are one-sided and already have theirs.
    row("c.txt")->action = SyncAction::ToRight;
    ASSERT_EQ(compare_action_count(s.rows), 4u);
    apply_compare_actions(s, tasks_, {});
    EXPECT_TRUE(s.syncing);
    EXPECT_EQ(s.sync_total, 4u);
    ASSERT_TRUE(settle());  // the copies, then the new scan
    // Counts the copies that succeeded: four planned, one refused.
    EXPECT_EQ(s.sync_done, 3u);
    ASSERT_EQ(s.sync_errors.size(), 1u);
    // The failed copy is listed under its source path.
    EXPECT_EQ(s.sync_errors[0].first, (left() / "locked/d.txt").string());
    EXPECT_EQ(read_file(right() / "new/deep/a.txt"), "a");
    EXPECT_EQ(read_file(left() / "b.txt"), "b");
    EXPECT_EQ(read_file(right() / "c.txt"), "new c");
    // The rescan: what was copied is identical (times kept), the refused file still one-sided.
    for (const char* rel : {"new/deep/a.txt", "b.txt", "c.txt"}) {
        ASSERT_NE(row(rel), nullptr) << rel;
        EXPECT_EQ(row(rel)->entry.status, CompareStatus::Identical) << rel;
    }
    EXPECT_EQ(row("locked/d.txt")->entry.status, CompareStatus::LeftOnly);
    // The errors stay until the next Apply, also across a new comparison.
    restart_compare(s, tasks_, {});
    // Waits for the new scan, so that the errors are checked after its rows have come in.
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.sync_errors.size(), 1u);
}

TEST_F(CompareStateRun, ATargetChangedAfterTheScanIsLeftAloneAndReported) {
    put(left() / "edited.txt", "from the left", base_time + 60);
    put(right() / "edited.txt", "old", base_time);
    put(left() / "appeared.txt", "left copy");
    put(left() / "touched.txt", "left", base_time + 60);
    // Four bytes, as many as "left", and later the target keeps its size too. Only the file's time
    // can then tell that it was touched.
    put(right() / "touched.txt", "righ", base_time);
    // Nobody touches this one: it shows that the refused copies do not stop the others.
    put(left() / "plain.txt", "plain");
    CompareState& s = open();
    // The other two files are one-sided, so the scan has already proposed their copies to the
    // right.
    for (const char* rel : {"edited.txt", "touched.txt"}) row(rel)->action = SyncAction::ToRight;
    // Meanwhile, on the right: new content, a file where there was none, the same size at a new time.
    put(right() / "edited.txt", "edited by hand", base_time + 120);
    put(right() / "appeared.txt", "made meanwhile");
    // One second is within what the scan takes for the same time, yet the copy must be refused:
    // before a file is replaced, its time is compared exactly.
    set_time(right() / "touched.txt", base_time + 1);
    apply_compare_actions(s, tasks_, {});
    ASSERT_TRUE(settle());
    EXPECT_EQ(read_file(right() / "edited.txt"), "edited by hand");
    EXPECT_EQ(read_file(right() / "appeared.txt"), "made meanwhile");
    EXPECT_EQ(read_file(right() / "touched.txt"), "righ");
    EXPECT_EQ(read_file(right() / "plain.txt"), "plain");
    ASSERT_EQ(s.sync_errors.size(), 3u);
    std::vector<std::string> paths;
    for (const auto& [path, error] : s.sync_errors) {
        paths.push_back(fs::path(path).filename().string());
        // These errors name the destination, the file that had changed.
        EXPECT_EQ(fs::path(path).parent_path(), right());
        EXPECT_FALSE(error.empty());
    }
    // Compared as a list, so the order counts too: the errors come in path order.
    EXPECT_EQ(paths, (std::vector<std::string>{"appeared.txt", "edited.txt", "touched.txt"}));
    // A refused copy must not leave its temporary file beside the target.
    for (const auto& entry : fs::directory_iterator(right())) {
        EXPECT_EQ(entry.path().filename().string().find(".quennel-tmp-"), std::string::npos) << entry.path();
    }
}

TEST_F(CompareStateRun, NothingIsWrittenThroughALinkOnTheDestinationSide) {
    // The error texts are searched for the word "link" below, so they have to be in English.
    ScopedLanguage english(true);
    const fs::path outside = dir_ / "outside";
    put(outside / "target.txt", "outside");
    put(left() / "sub/deep/f.txt", "into the link");
    put(left() / "sub/g.txt", "into the link too");
    put(left() / "linked.txt", "over the link", base_time + 60);
    put(left() / "kept.txt", "kept");
    fs::create_directories(right());
    // Seen by path, "sub" on the right is a folder, and a copy to "sub/deep/f.txt" that followed
    // it would make "deep" in the outside folder.
    fs::create_directory_symlink(outside, right() / "sub");
    fs::create_symlink(outside / "target.txt", right() / "linked.txt");
    CompareState& s = open();
    // The comparison lists each link as a link: nothing below "sub" on the right.
    ASSERT_NE(row("sub"), nullptr);
    EXPECT_TRUE(row("sub")->entry.right->link);
    EXPECT_EQ(row("sub")->entry.status, CompareStatus::RightOnly);
    EXPECT_EQ(row("sub/deep/f.txt")->entry.status, CompareStatus::LeftOnly);
    EXPECT_EQ(row("linked.txt")->entry.status, CompareStatus::Different);
    // The link is on the right only, so its row proposes a copy to the left. Clearing it leaves
    // only copies to the right.
    row("sub")->action = SyncAction::Nothing;
    row("linked.txt")->action = SyncAction::ToRight;
    apply_compare_actions(s, tasks_, {});
    ASSERT_TRUE(settle());
    // Nothing in the links' target; each refused row names the link that stopped it.
    std::vector<std::string> in_outside;
    // Lists folders as well as files, so even an empty "deep" made before the copy failed would
    // show up.
    for (const auto& entry : fs::recursive_directory_iterator(outside)) in_outside.push_back(entry.path().lexically_relative(outside).string());
    EXPECT_EQ(in_outside, std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(outside / "target.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(right() / "sub"));
    // Still a link, so the copy neither wrote through it nor put a file in its place.
    EXPECT_TRUE(fs::is_symlink(right() / "linked.txt"));
    EXPECT_EQ(read_file(right() / "kept.txt"), "kept");
    // The two files below "sub" and "linked.txt"; "kept.txt" went through.
    ASSERT_EQ(s.sync_errors.size(), 3u);
    std::set<std::string> named;
    for (const auto& [path, error] : s.sync_errors) {
        named.insert(path);
        EXPECT_NE(error.find("link"), std::string::npos) << error;
    }
    // Three errors but two paths: both files below "sub" were stopped by the same link and name
    // it, not themselves.
    EXPECT_EQ(named, (std::set<std::string>{(right() / "sub").string(), (right() / "linked.txt").string()}));
}

TEST_F(CompareStateRun, SidecarsAreWrittenBesideEveryFingerprintedFile) {
    put(left() / "one.txt", "1");
    put(right() / "one.txt", "1");
    put(left() / "sub/two.txt", "22");
    // As long as the left file but with other content, so each side's ".sha256" must carry its own
    // digest.
    put(right() / "sub/two.txt", "2x");
    put(left() / "three.txt", "left only");
    // An old file that has to be overwritten. The scan also lists it as a row on the right only,
    // so it is not fingerprinted and gets no ".sha256" of its own.
    put(right() / "one.txt.sha256", "stale");
    CompareState& s = open();
    s.criterion = CompareCriterion::Sha256;
    // There are no digests yet, so there is nothing to write.
    EXPECT_FALSE(compare_can_write_sidecars(s));
    start_compare_fingerprints(s, tasks_, {});
    ASSERT_TRUE(settle());
    ASSERT_TRUE(compare_can_write_sidecars(s));
    write_compare_sidecars(s, tasks_, {});
    ASSERT_TRUE(settle());
    ASSERT_TRUE(s.sha256_written);
    // Two rows with two sides each; the one-sided files have no digests and add nothing.
    EXPECT_EQ(*s.sha256_written, 4u);
    const struct {
        fs::path file;
        std::string content;
    } written[] = {{left() / "one.txt", "1"}, {right() / "one.txt", "1"}, {left() / "sub/two.txt", "22"}, {right() / "sub/two.txt", "2x"}};
    for (const auto& w : written) {
        // The line has the layout that sha256sum checks: the hex digest, two spaces, the name
        // without its folder, and a newline.
        EXPECT_EQ(read_file(w.file.string() + ".sha256"),
                  quennelops::sha256_hex(digest_of(w.content)) + "  " + w.file.filename().string() + "\n")
            << w.file;
    }
    EXPECT_FALSE(fs::exists(left() / "three.txt.sha256"));
    // A new scan forgets the count.
    restart_compare(s, tasks_, {});
    // Forgotten as soon as the scan starts, so no wait is needed.
    EXPECT_FALSE(s.sha256_written);
}

TEST(CompareRowLooks, EachCaseOfTheStatusColumn) {
    const CompareSide three{3, FileTime{0}};
    const CompareSide four{4, FileTime{0}};
    const Digest x = digest_of("x"), y = digest_of("y");
    struct Case {
        const char* what;
        std::optional<CompareSide> left, right;
        CompareStatus status;
        std::optional<Digest> left_digest, right_digest;
        const char* left_error;
        // Tells two kinds of missing digest apart: a run is still to bring it, or there is no such
        // run.
        bool hash_pending;
        CompareRowLook size_and_date, sha256;
    };
    using L = CompareRowLook;
    // The SHA-256 look is settled in steps. A row with one side stays one-sided even with a
    // digest, and an error makes it unreadable even if the other side was read. With both digests,
    // equal ones mean identical although the sizes are 3 and 4; sizes count only when the digests
    // differ, to choose between the two kinds of other content.
    const Case cases[] = {
        {"left only", three, std::nullopt, CompareStatus::LeftOnly, x, std::nullopt, "", false, L::LeftOnly, L::LeftOnly},
        {"right only", std::nullopt, three, CompareStatus::RightOnly, std::nullopt, std::nullopt, "", false, L::RightOnly, L::RightOnly},
        {"not hashed yet", three, three, CompareStatus::Different, std::nullopt, std::nullopt, "", true, L::Different, L::Hashing},
        {"one side hashed", three, three, CompareStatus::Identical, x, std::nullopt, "", true, L::Identical, L::Hashing},
        {"run stopped", three, three, CompareStatus::Identical, std::nullopt, std::nullopt, "", false, L::Identical, L::NotHashed},
        {"unreadable", three, three, CompareStatus::Identical, std::nullopt, x, "denied", false, L::Identical, L::Unreadable},
        {"equal digests", three, four, CompareStatus::Different, x, x, "", false, L::Different, L::Identical},
        {"same size", three, three, CompareStatus::Identical, x, y, "", false, L::Identical, L::SameSizeOtherContent},
        {"other size", three, four, CompareStatus::Different, x, y, "", false, L::Different, L::OtherContent},
    };
    for (const Case& c : cases) {
        CompareRow row;
        // The status is taken from the table and not worked out from the sides, so that both looks
        // can be tested in combinations such as equal sides marked different.
        row.entry = CompareEntry{"f", c.left, c.right, c.status};
        row.fingerprint = std::make_unique<CompareFingerprint>(CompareFingerprint{c.left_digest, c.right_digest, c.left_error, ""});
        row.hash_pending = c.hash_pending;
        EXPECT_EQ(compare_row_look(row, CompareCriterion::SizeAndDate), c.size_and_date) << c.what;
        EXPECT_EQ(compare_row_look(row, CompareCriterion::Sha256), c.sha256) << c.what;
    }
}

}  // namespace
}  // namespace quennel::test
