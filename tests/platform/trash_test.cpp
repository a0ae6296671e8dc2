/*
 * Drives moving items to the trash, listing them and restoring them against real folders, mounted
 * volumes and the trash-cli programs. Most tests share one path: write an item, move it with
 * move_to_trash, compare the returned TrashEntry with the files on disk and with list_trash, then
 * hand its stored and original paths to restore_from_trash. A TrashSandbox supplies the home trash
 * and a work folder, so it must exist before the first move or listing. Tests that need a second
 * file system mount one first and skip when that fails.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <set>

#include "core/text.h"
#include "core/unicode_text.h"
#include "support/journal_fuse.h"
#include "support/trash_sandbox.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::entry_exists;
using test::read_file;
using test::run_program;
using test::TmpfsMount;
using test::TrashSandbox;
using test::write_file;

// The trash entries whose original path lies below `folder`, by original path.
std::map<std::string, TrashEntry> listed_below(const fs::path& folder) {
    // Keyed by original path, so two entries trashed from the same path collapse into the one
    // listed last. A test that expects such duplicates has to walk list_trash itself.
    std::map<std::string, TrashEntry> found;
    Result<std::vector<TrashEntry>> entries = list_trash();
    EXPECT_TRUE(entries.ok()) << entries.error();
    // The expectation above records the failure but does not stop the test, so this return keeps
    // the loop from reading a value that is not there.
    if (!entries) return found;
    for (const TrashEntry& entry : *entries) {
        // The added slash keeps siblings out: for the folder /t/work, /t/work/a matches but
        // /t/work2/a does not. The folder itself does not match either.
        if (entry.original_path.rfind(folder.string() + "/", 0) == 0) found[entry.original_path] = entry;
    }
    return found;
}

std::string info_file_of(const TrashEntry& entry) {
    // The name comes from the stored path, not the original one. The two differ when a second item
    // of the same name arrives or when a long name is shortened, and the info file follows the
    // stored name.
    const fs::path stored = entry.stored_path;
    return (fs::path(entry.trash_dir) / "info" / (stored.filename().string() + ".trashinfo")).string();
}

// Error texts are checked in English.
class Trash : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language_flag(1); }
};

// Whole seconds since the epoch, the unit deleted_at is compared in.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Names that need percent-encoding, a newline and bytes that are not UTF-8.
const std::vector<std::string> awkward_names = {"plain.txt", "with space.txt", "100% #1.txt", "new\nline", std::string("bad\xff\xfe", 5)};

// Runs in three passes: trash everything, list once, restore everything. Because the names lie in
// the trash together, the listing must tell them apart, and each restore must take out its own
// item.
TEST_F(Trash, HomeTrashRoundTripKeepsEveryName) {
    TrashSandbox box;
    std::vector<std::string> names = awkward_names;
    // Added to names only, not to awkward_names, because the loop that writes and the loop that
    // reads back treat those as plain files. The folder comes into being through its inner file
    // and is trashed as one item.
    names.push_back("folder with space");
    for (const std::string& name : awkward_names) write_file(box / name, "content of " + name);
    write_file(box / "folder with space" / "inner.txt", "inner");
    // The pattern has to match the whole text, so an extra line or a missing final line feed
    // fails. The path group stops at a line feed, which means a newline in a name has to arrive as
    // %0A.
    const std::regex info_shape("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");

    std::vector<TrashEntry> trashed;
    for (const std::string& name : names) {
        const std::string path = (box / name).string();
        Result<TrashEntry> entry = move_to_trash(path);
        // Stops the test at the first refusal, since the lines below read the entry and the later
        // passes need it in the trash.
        ASSERT_TRUE(entry.ok()) << entry.error();
        EXPECT_FALSE(entry_exists(path));
        EXPECT_EQ(entry->original_path, path);
        // The sandbox trash holds nothing of that name yet, so the item keeps its name unchanged,
        // even with a newline or invalid UTF-8 in it.
        EXPECT_EQ(entry->stored_path, (box.home_trash() / "files" / name).string());
        EXPECT_NEAR(entry->deleted_at, now(), 5);
        const std::string info = read_file(info_file_of(*entry));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(info, match, info_shape)) << info;
        EXPECT_EQ(match[1].str(), encode_trash_path(path));
        // Moved from last, after the checks above have read the entry.
        trashed.push_back(std::move(*entry));
    }
    // Slashes and the characters - . _ ~ stay, other bytes become % and two upper-case hex digits.
    // Encoding works on bytes, not characters: the space gives %20, the line feed %0A and the lone
    // byte 0xFF gives %FF.
    EXPECT_EQ(encode_trash_path("/a b/100%#\n\xff-._~"), "/a%20b/100%25%23%0A%FF-._~");

    const auto listed = listed_below(box.work());
    // Equal sizes together with the lookups below prove the listing has no entry missing and none
    // to spare.
    ASSERT_EQ(listed.size(), names.size());
    for (const TrashEntry& entry : trashed) {
        ASSERT_TRUE(listed.count(entry.original_path)) << entry.original_path;
        EXPECT_EQ(listed.at(entry.original_path).stored_path, entry.stored_path);
        EXPECT_EQ(listed.at(entry.original_path).deleted_at, entry.deleted_at);
    }

    for (const TrashEntry& entry : trashed) {
        Status restored = restore_from_trash(entry.stored_path, entry.original_path);
        ASSERT_TRUE(restored.ok()) << restored.error();
        // A restore has to remove the info file as well, otherwise it would stay behind describing
        // an item that is no longer in the trash.
        EXPECT_FALSE(entry_exists(info_file_of(entry)));
    }
    for (const std::string& name : awkward_names) EXPECT_EQ(read_file(box / name), "content of " + name);
    EXPECT_EQ(read_file(box / "folder with space" / "inner.txt"), "inner");
    EXPECT_TRUE(listed_below(box.work()).empty());
}

// A file name may have 255 bytes on common Linux file systems, and ".trashinfo" takes 10 of them,
// so the stored name can have at most 245. The first 122 characters fill 244 bytes, so a plain cut
// at 245 would split the next two-byte character.
TEST_F(Trash, LongestNamesAreStoredUnderAShorterValidName) {
    TrashSandbox box;
    std::string name;
    for (int i = 0; i < 127; ++i) name += "\xc3\xa9";  // 254 bytes of "é", then one more byte
    name += "x";
    ASSERT_EQ(name.size(), 255u);
    // The first round moves the item away, so the second can write it again under the same name.
    // That makes the shortened names collide, and the second one needs a different name that still
    // fits the limit.
    for (int round = 0; round < 2; ++round) {
        write_file(box / name, "long");
        Result<TrashEntry> entry = move_to_trash((box / name).string());
        ASSERT_TRUE(entry.ok()) << entry.error();
        const std::string stored = fs::path(entry->stored_path).filename();
        EXPECT_LT(stored.size() + std::string(".trashinfo").size(), 256u);
        EXPECT_TRUE(is_valid_utf8(stored)) << "cut between two characters";
        EXPECT_TRUE(entry_exists(info_file_of(*entry)));
    }
    // Read directly rather than through listed_below, whose map would keep one of the two entries
    // with this original path.
    Result<std::vector<TrashEntry>> entries = list_trash();
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> stored;
    for (const TrashEntry& entry : *entries) {
        if (entry.original_path == (box / name).string()) stored.push_back(entry.stored_path);
    }
    ASSERT_EQ(stored.size(), 2u) << "both keep the full original name";
    // The order of the listing does not matter here, since both rounds stored the same text.
    ASSERT_TRUE(restore_from_trash(stored[0], (box / name).string()).ok());
    EXPECT_EQ(read_file(box / name), "long");
}

TEST_F(Trash, SameNameTwiceGetsTwoEntriesAndRestoreNeverReplaces) {
    TrashSandbox box;
    const std::string path = (box / "same.txt").string();
    write_file(path, "first");
    Result<TrashEntry> first = move_to_trash(path);
    ASSERT_TRUE(first.ok()) << first.error();
    write_file(path, "second");
    Result<TrashEntry> second = move_to_trash(path);
    ASSERT_TRUE(second.ok()) << second.error();
    // Distinct stored paths are what let the rest of the test restore one item while the other
    // stays in the trash.
    EXPECT_NE(first->stored_path, second->stored_path);
    EXPECT_EQ(read_file(second->stored_path), "second");

    // Something new at the original path: the restore is refused and both stay untouched.
    write_file(path, "newest");
    // The refusal has to come before anything is changed: the checks below want the new file, the
    // stored item and its info file all as they were.
    Status refused = restore_from_trash(first->stored_path, path);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(path), std::string::npos) << refused.error();
    EXPECT_EQ(read_file(path), "newest");
    EXPECT_EQ(read_file(first->stored_path), "first");
    EXPECT_TRUE(entry_exists(info_file_of(*first)));

    // A broken link counts as something too.
    fs::remove(path);
    // The target does not exist, so an existence check that follows links would find the path
    // free. The restore has to look at the link itself.
    fs::create_symlink(box / "nowhere", path);
    EXPECT_FALSE(restore_from_trash(second->stored_path, path).ok());
    EXPECT_TRUE(fs::is_symlink(path));
    // Removes the link, not its target, and frees the path for the restore that follows.
    fs::remove(path);

    // Works although the same entry was refused a moment ago, so a refusal does not use the entry
    // up.
    ASSERT_TRUE(restore_from_trash(second->stored_path, path).ok());
    EXPECT_EQ(read_file(path), "second");
    // The path now holds "second", so the older entry is refused again, this time because of a
    // file that a restore put there.
    EXPECT_FALSE(restore_from_trash(first->stored_path, path).ok());

    // The folder it came from is gone: the restore fails and does not create it.
    const std::string nested = (box / "gone" / "f.txt").string();
    write_file(nested, "x");
    Result<TrashEntry> orphaned = move_to_trash(nested);
    ASSERT_TRUE(orphaned.ok());
    // fs::remove deletes a folder only when it is empty, which holds because its one file has just
    // gone to the trash.
    fs::remove(box / "gone");
    Status no_folder = restore_from_trash(orphaned->stored_path, nested);
    EXPECT_FALSE(no_folder.ok());
    EXPECT_FALSE(entry_exists(box / "gone"));
}

// Each refusal is recognised by a part of its error text, so an item refused for a different
// reason fails the test too.
TEST_F(Trash, RefusalsLeaveTheItemInPlace) {
    TrashSandbox box;
    write_file(box / "kept.txt", "kept");
    write_file(box / "bin.txt", "bin");
    // Trashed before the cases are built, because its stored path is the input for the case of an
    // item that is in the trash already.
    Result<TrashEntry> in_bin = move_to_trash((box / "bin.txt").string());
    ASSERT_TRUE(in_bin.ok());
    struct Case {
        std::string path;
        std::string error_part;
    };
    // The "." and ".." paths name existing folders, so they must be refused for their last
    // component and not as missing. Error 2 is ENOENT. The data home is refused because the trash
    // lies inside it, and moving it would put the folder into itself.
    const std::vector<Case> cases = {
        {"/", "root"},
        {(box / "missing").string(), "(os error 2)"},
        {(box / ".").string(), "\".\""},
        {(box / "..").string(), "\"..\""},
        {in_bin->stored_path, "Recycle Bin already"},
        {box.data_home().string(), "holds the Recycle Bin"},
    };
    for (const Case& c : cases) {
        Result<TrashEntry> entry = move_to_trash(c.path);
        ASSERT_FALSE(entry.ok()) << c.path;
        EXPECT_NE(entry.error().find(c.error_part), std::string::npos) << c.path << ": " << entry.error();
    }
    EXPECT_TRUE(entry_exists(in_bin->stored_path));
    EXPECT_TRUE(entry_exists(box.data_home()));

    // A home trash that cannot be created: the item stays, nothing goes to another trash.
    write_file(box / "not-a-folder", "");
    // A folder cannot be created below a regular file, so setting up the home trash fails with
    // whatever rights the test runs.
    test::ScopedEnv data("XDG_DATA_HOME", (box / "not-a-folder").c_str());
    Result<TrashEntry> entry = move_to_trash((box / "kept.txt").string());
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.error().find("cannot create the folder"), std::string::npos) << entry.error();
    EXPECT_EQ(read_file(box / "kept.txt"), "kept");
}

TEST_F(Trash, MalformedInfoFilesAreSkipped) {
    TrashSandbox box;
    const fs::path trash = box.home_trash();
    const std::string good_path = (box / "good.txt").string();
    struct Case {
        std::string name;
        std::string text;
        bool listed;
    };
    // Two cases are listed. "bad-date" shows that comments, blank lines and a different key order
    // are accepted, and that an unreadable date does not hide the item. The others fail on the
    // group header, on the path, or on not being text. The "binary" text is built with an explicit
    // length because it begins with a NUL byte.
    const std::vector<Case> cases = {
        {"good", "[Trash Info]\nPath=" + encode_trash_path(good_path) + "\nDeletionDate=2024-02-03T04:05:06\n", true},
        {"bad-date", "# comment\n\n[Trash Info]\nDeletionDate=yesterday\nPath=" + encode_trash_path(good_path) + "2\n", true},
        {"no-header", "Path=/x\nDeletionDate=2024-02-03T04:05:06\n", false},
        {"other-group", "[Desktop Entry]\nPath=/x\n", false},
        {"no-path", "[Trash Info]\nDeletionDate=2024-02-03T04:05:06\n", false},
        {"empty-path", "[Trash Info]\nPath=\n", false},
        {"nul", "[Trash Info]\nPath=/a%00b\n", false},
        {"dot-dot", "[Trash Info]\nPath=../etc/passwd\n", false},
        {"binary", std::string("\x00\x01\x02\xff", 4), false},
    };
    for (const Case& c : cases) {
        write_file(trash / "info" / (c.name + ".trashinfo"), c.text);
        // Every case gets a stored item, so one that is not listed was skipped for its info file
        // and not because the item is absent.
        write_file(trash / "files" / c.name, c.name);
    }
    // The reverse situation: a well-formed info file with no item under files.
    write_file(trash / "info" / "orphan.trashinfo", "[Trash Info]\nPath=/orphan\n");
    write_file(trash / "info" / "readme", "[Trash Info]\nPath=/readme\n");
    // A folder with the right ending and a matching item, which must not be read as an info file.
    fs::create_directories(trash / "info" / "folder.trashinfo");
    fs::create_directories(trash / "files" / "folder");

    Result<std::vector<TrashEntry>> entries = list_trash();
    ASSERT_TRUE(entries.ok()) << entries.error();
    std::set<std::string> stored;
    for (const TrashEntry& entry : *entries) {
        // list_trash may also return entries from trash folders of other volumes, so the count
        // below is limited to the sandbox's own.
        if (entry.trash_dir == trash.string()) stored.insert(fs::path(entry.stored_path).filename());
    }
    for (const Case& c : cases) EXPECT_EQ(stored.count(c.name), c.listed ? 1u : 0u) << c.name;
    // Catches what the loop over the cases does not look up: the orphan, the readme and the
    // folder.
    EXPECT_EQ(stored.size(), 2u);
    const auto below = listed_below(box.work());
    ASSERT_TRUE(below.count(good_path));
    // A readable date gives a value other than zero. Zero is what the entry with the unreadable
    // date carries below.
    EXPECT_NE(below.at(good_path).deleted_at, 0);
    ASSERT_TRUE(below.count(good_path + "2"));
    EXPECT_EQ(below.at(good_path + "2").deleted_at, 0);

    // Relative paths start at the folder holding the trash; a stray "%" stands for itself.
    std::optional<TrashInfo> relative = parse_trash_info("[Trash Info]\nPath=sub/100%/%41%4\n");
    // The first "%" is followed by "/%", which is no hex pair, so it stays. "%41" becomes "A", and
    // the last "%4" has one digit too few and stays. The result is still relative; the parser does
    // not join it to a folder.
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->path, "sub/100%/A%4");
}

TEST_F(Trash, TrashCliListsAndRestoresWhatWeTrash) {
    if (!test::has_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    TrashSandbox box;
    for (const std::string& name : awkward_names) write_file(box / name, name);
    for (const std::string& name : awkward_names) ASSERT_TRUE(move_to_trash((box / name).string()).ok()) << name;

    const test::ProgramResult list = run_program({"trash-list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The name with invalid UTF-8 is left out here, as its bytes may be printed differently. The
    // search for its readable beginning follows.
    for (const std::string name : {"plain.txt", "with space.txt", "100% #1.txt", "new\nline"}) {
        EXPECT_NE(list.out.find((box / name).string()), std::string::npos) << name << " in\n" << list.out;
    }
    // trash-cli shows undecodable bytes lossily, but it still finds the item.
    EXPECT_NE(list.out.find((box / "bad").string()), std::string::npos) << list.out;

    for (const std::string name : {"100% #1.txt", "new\nline"}) {
        // The "0" answers the prompt of trash-restore, which numbers the items it found for the
        // path. One item was trashed from each path, so number 0 is the right one.
        const test::ProgramResult restore = run_program({"trash-restore", (box / name).string()}, "0\n", box.work());
        EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
        EXPECT_EQ(read_file(box / name), name);
        // Built from the original name, as these items were stored without being renamed.
        EXPECT_FALSE(entry_exists(box.home_trash() / "info" / (name + ".trashinfo")));
    }
}

TEST_F(Trash, WeListAndRestoreWhatTrashCliTrashes) {
    if (!test::has_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    TrashSandbox box;
    const std::vector<std::string> names = {"a b%#.txt", "new\nline", "folder one"};
    write_file(box / "a b%#.txt", "a");
    write_file(box / "new\nline", "n");
    write_file(box / "folder one" / "f", "f");
    std::vector<std::string> argv = {"trash-put"};
    for (const std::string& name : names) argv.push_back((box / name).string());
    const test::ProgramResult put = run_program(argv, {}, box.work());
    ASSERT_EQ(put.status, 0) << put.err;

    const auto listed = listed_below(box.work());
    ASSERT_EQ(listed.size(), names.size());
    for (const std::string& name : names) {
        const std::string path = (box / name).string();
        ASSERT_TRUE(listed.count(path)) << path;
        // Wider than the five seconds used for our own moves, yet narrow enough to notice a wrong
        // time zone: the date is text without a zone, and reading it in another one would be off
        // by far more than a minute.
        EXPECT_NEAR(listed.at(path).deleted_at, now(), 60);
        EXPECT_EQ(listed.at(path).trash_dir, box.home_trash().string());
        ASSERT_TRUE(restore_from_trash(listed.at(path).stored_path, path).ok());
    }
    EXPECT_EQ(read_file(box / "a b%#.txt"), "a");
    EXPECT_EQ(read_file(box / "new\nline"), "n");
    EXPECT_EQ(read_file(box / "folder one" / "f"), "f");
    const test::ProgramResult after = run_program({"trash-list"});
    // The output names no path of the work folder any more, so our restores left nothing that
    // trash-cli still counts as trashed.
    EXPECT_EQ(after.out.find(box.work().string()), std::string::npos) << after.out;
}

TEST_F(Trash, OtherFileSystemUsesItsOwnTrashBothWaysWithTrashCli) {
    TmpfsMount volume;
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    if (!test::has_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    TrashSandbox box;
    const std::string uid = std::to_string(::getuid());
    // The trash at the top of a volume that has no .Trash folder; the user id in its name keeps
    // users apart.
    const fs::path trash = volume / (".Trash-" + uid);
    const std::string path = (volume / "sub" / "x y%.txt").string();
    write_file(path, "on the volume");

    // A mount point cannot be renamed into a folder on its own volume. The refusal has to come
    // before the trash folder is created, which is checked below.
    Result<TrashEntry> mount_point = move_to_trash(volume.path().string());
    ASSERT_FALSE(mount_point.ok());
    EXPECT_NE(mount_point.error().find("mount point"), std::string::npos) << mount_point.error();
    EXPECT_FALSE(entry_exists(trash)) << "a refusal leaves no trash folder behind";

    Result<TrashEntry> entry = move_to_trash(path);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(entry->trash_dir, trash.string());
    EXPECT_EQ(entry->stored_path, (trash / "files" / "x y%.txt").string());
    // On a volume the path is stored relative to its top, so it remains right when the volume is
    // mounted elsewhere. The line feeds around the text make the search match the whole line, with
    // no mount path in front.
    EXPECT_NE(read_file(info_file_of(*entry)).find("\nPath=sub/x%20y%25.txt\n"), std::string::npos);
    struct stat st;
    // lstat looks at the entry itself, so a link would show its own mode. The mask drops the file
    // type but keeps the sticky and set-id bits, so exactly 0700 is accepted: access for the owner
    // alone.
    ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(entry_exists(box.home_trash() / "files" / "x y%.txt"));
    ASSERT_TRUE(listed_below(volume.path()).count(path));

    const test::ProgramResult list = run_program({"trash-list"});
    EXPECT_NE(list.out.find(path), std::string::npos) << list.out << list.err;
    const test::ProgramResult restore = run_program({"trash-restore", path}, "0\n", volume.path());
    EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_EQ(read_file(path), "on the volume");

    const std::string cli_path = (volume / "sub" / "from cli").string();
    write_file(cli_path, "cli");
    ASSERT_EQ(run_program({"trash-put", cli_path}).status, 0);
    const auto listed = listed_below(volume.path());
    // One entry, because trash-restore has already taken the first item out. trash-put chose the
    // same folder as we did, so both programs share one trash.
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed.count(cli_path));
    EXPECT_EQ(listed.at(cli_path).trash_dir, trash.string());
    ASSERT_TRUE(restore_from_trash(listed.at(cli_path).stored_path, cli_path).ok());
    EXPECT_EQ(read_file(cli_path), "cli");
}

// The shared .Trash folder is used when it is a real folder with the sticky bit. In the other two
// cases the move still succeeds, through the user's own folder beside it.
TEST_F(Trash, SharedTrashFolderOfAVolumeIsUsedOnlyWhenSafe) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* setup;
        std::string expected_trash;
    };
    const std::vector<Case> cases = {
        {"sticky folder", ".Trash/" + uid},
        {"folder without sticky bit", ".Trash-" + uid},
        {"link to a sticky folder", ".Trash-" + uid},
    };
    for (const Case& c : cases) {
        // A new volume for each case, so the .Trash of one case cannot decide the next.
        TmpfsMount volume;
        if (!volume.mounted()) GTEST_SKIP() << volume.reason();
        TrashSandbox box;
        // Made a std::string so that == compares the text; on two char pointers it would compare
        // addresses.
        const std::string setup = c.setup;
        if (setup == "link to a sticky folder") {
            // The target gets the sticky bit as well, so being a link is the one thing that can
            // rule it out.
            fs::create_directories(volume / "elsewhere");
            ::chmod((volume / "elsewhere").c_str(), 01777);
            fs::create_directory_symlink(volume / "elsewhere", volume / ".Trash");
        } else {
            // The mode is set by a separate chmod because the umask trims the mode of a new
            // folder. The two modes differ in the sticky bit alone.
            fs::create_directories(volume / ".Trash");
            ::chmod((volume / ".Trash").c_str(), setup == "sticky folder" ? 01777 : 0777);
        }
        write_file(volume / "f.txt", "f");
        Result<TrashEntry> entry = move_to_trash((volume / "f.txt").string());
        ASSERT_TRUE(entry.ok()) << setup << ": " << entry.error();
        EXPECT_EQ(entry->trash_dir, (volume / c.expected_trash).string()) << setup;
        EXPECT_TRUE(listed_below(volume.path()).count((volume / "f.txt").string())) << setup;
    }
}

// Here the user's own trash folder is blocked and there is no shared .Trash, so the move has
// nowhere to go on this volume and must fail.
TEST_F(Trash, VolumeWithoutUsableTrashFailsClearly) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* setup;
        std::string error_part;
    };
    const std::vector<Case> cases = {
        {"trash is a file", "is not a folder"},
        {"trash of another user", "belongs to another user"},
        {"trash is a link", "is not a folder"},
    };
    for (const Case& c : cases) {
        TmpfsMount volume;
        if (!volume.mounted()) GTEST_SKIP() << volume.reason();
        TrashSandbox box;
        const fs::path trash = volume / (".Trash-" + uid);
        const std::string setup = c.setup;
        if (setup == "trash is a file") {
            write_file(trash, "");
        } else if (setup == "trash of another user") {
            fs::create_directories(trash);
            // Any id other than ours will do. Giving a folder away normally needs root rights, and
            // without them this assertion ends the test.
            ASSERT_EQ(::chown(trash.c_str(), ::getuid() + 1234, ::getgid()), 0);
        } else {
            fs::create_directories(volume / "elsewhere");
            // The link leads to a usable folder on the same volume, so the refusal is about the
            // link and not about where it points.
            fs::create_directory_symlink(volume / "elsewhere", trash);
        }
        write_file(volume / "f.txt", "f");
        Result<TrashEntry> entry = move_to_trash((volume / "f.txt").string());
        ASSERT_FALSE(entry.ok()) << setup;
        // The message needs two parts: which volume has no trash, and, checked next, the reason
        // its folder was turned down.
        EXPECT_NE(entry.error().find("no usable Recycle Bin on the file system mounted at " + volume.path().string()), std::string::npos)
            << entry.error();
        EXPECT_NE(entry.error().find(c.error_part), std::string::npos) << setup << ": " << entry.error();
        EXPECT_EQ(read_file(volume / "f.txt"), "f");
        EXPECT_FALSE(entry_exists(box.home_trash() / "files" / "f.txt")) << "never copied to the home trash";
    }
}

// An item of a FUSE disk (where a flush of the whole file system does not reach the data) goes to
// the trash at the disk's top: its info file, then the info folder, reach the storage before the
// item is renamed into the trash, so that a power cut never leaves it there without its origin.
TEST_F(Trash, TheInfoFileIsOnDiskBeforeTheItemMovesIn) {
    test::JournalFuse disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    TrashSandbox box;
    write_file(disk / "item.txt", "item");
    Result<TrashEntry> entry = move_to_trash((disk / "item.txt").string());
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(read_file(entry->stored_path), "item");

    const std::vector<std::string> journal = disk.journal();
    // Journal lines name paths from the top of the disk, as in "rename /item.txt", so the trash
    // folder is converted to that form before the lines are built.
    const std::string trash = disk.inside(entry->trash_dir);
    // Gives the position of the first such line, or the journal's length when there is none.
    const auto at = [&](const std::string& line) { return std::find(journal.begin(), journal.end(), line) - journal.begin(); };
    const auto end = static_cast<std::ptrdiff_t>(journal.size());
    const std::ptrdiff_t written = at("write " + trash + "/info/item.txt.trashinfo");
    // Either call flushes the file's data. A missing one counts as the journal's length, so the
    // minimum picks the one that happened.
    const std::ptrdiff_t flushed =
        std::min(at("fdatasync " + trash + "/info/item.txt.trashinfo"), at("fsync " + trash + "/info/item.txt.trashinfo"));
    const std::ptrdiff_t folder_flushed = at("fsyncdir " + trash + "/info");
    const std::ptrdiff_t moved = at("rename /item.txt " + trash + "/files/item.txt");
    // Must come before the comparisons: a missing rename would sit at the end of the journal and
    // so pass as later than the folder flush.
    for (const std::ptrdiff_t found : {written, flushed, folder_flushed, moved}) ASSERT_LT(found, end) << ::testing::PrintToString(journal);
    EXPECT_LT(written, flushed) << ::testing::PrintToString(journal);
    // Flushing the file does not make its name in the folder durable, so the info folder needs a
    // flush of its own, and both must precede the rename.
    EXPECT_LT(flushed, folder_flushed) << ::testing::PrintToString(journal);
    EXPECT_LT(folder_flushed, moved) << ::testing::PrintToString(journal);
}

}  // namespace
}  // namespace quennel
