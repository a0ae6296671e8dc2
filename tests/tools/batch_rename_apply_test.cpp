// Applying a batch of renames on a real folder: exchanged names, a second step that fails and puts
// every name back, the plan on disk while the batch runs (a batch killed midway, then finished or
// undone from it), a temporary name already taken, and a damaged plan file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "app/scoped_language.h"
#include "fs/local_file_system.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "support/trash_sandbox.h"
#include "tools/batch_rename_apply.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

TEST(BatchRenameApply, ABatchExchangesNamesAndReportsWhatFailed) {
    ScopedLanguage english(true);
    TempDir dir;
    write_file(dir / "x", "x");
    write_file(dir / "y", "y");
    write_file(dir / "z", "z");
    write_file(dir / "w", "w");
    const BatchRenameOutcome outcome = apply_batch_renames({{local((dir / "x").string()), "y"},
                                                            {local((dir / "y").string()), "x"},
                                                            {local((dir / "missing").string()), "m"},
                                                            {local((dir / "z").string()), "w"}},
                                                           std::nullopt);
    EXPECT_EQ(read_file(dir / "x"), "y");
    EXPECT_EQ(read_file(dir / "y"), "x");
    ASSERT_EQ(outcome.done.size(), 2u);
    EXPECT_EQ(outcome.done[0], (std::pair<PathString, PathString>{(dir / "x").string(), (dir / "y").string()}));
    // The missing item fails its first step; z cannot take w's name and goes back to its own.
    ASSERT_EQ(outcome.errors.size(), 2u);
    EXPECT_EQ(outcome.errors[0].first, (dir / "missing").string());
    EXPECT_EQ(outcome.errors[1].first, (dir / "z").string());
    // The error names the target that blocked.
    EXPECT_EQ(outcome.errors[1].second, "cannot take the name " + (dir / "w").string() + ": " + os_error_text(EEXIST));
    EXPECT_EQ(read_file(dir / "w"), "w");
    EXPECT_EQ(read_file(dir / "z"), "z");
    EXPECT_FALSE(fs::exists(dir / ".quennel_tmp_3"));
}

TEST(BatchRenameApply, ASecondStepThatFailsPutsEveryNameBack) {
    ScopedLanguage english(true);
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) write_file(dir / name, name);
    const auto names_in = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = names_in();

    // A name longer than the file system takes: the temporary name is fine, the new one is not.
    const std::string too_long(300, 'n');
    BatchRenameOutcome outcome = apply_batch_renames({{local((dir / "a").string()), too_long}}, std::nullopt);
    EXPECT_TRUE(outcome.done.empty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].first, (dir / "a").string());
    EXPECT_EQ(names_in(), before);

    // A shift a→b, b→c, c→d whose last second step fails: c goes back to its name, which b took
    // meanwhile, so b gives way and goes back to its own, which a took, so a goes back too.
    write_file(dir / "x", "x");
    const auto before_shift = names_in();
    const BatchRenameCall refuse_d = [](const LocalPath& from, const LocalPath& to) -> Status {
        if (path_file_name(to.str()) == "d") return make_error("Read-only file system (os error 30)");
        return local_file_system().rename(from, to);
    };
    outcome = apply_batch_renames({{local((dir / "a").string()), "b"}, {local((dir / "b").string()), "c"}, {local((dir / "c").string()), "d"}},
                                  std::nullopt, refuse_d);
    EXPECT_TRUE(outcome.done.empty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0], (std::pair<PathString, std::string>{(dir / "c").string(), "cannot take the name " + (dir / "d").string() +
                                                                                               ": Read-only file system (os error 30)"}));
    EXPECT_EQ(names_in(), before_shift);
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(read_file(dir / name), name);

    // The same shift whose second step fails for b only: a had taken "b", which b needs back, so a
    // gives way and goes back to "a"; c still reaches "d".
    const BatchRenameCall refuse_c = [](const LocalPath& from, const LocalPath& to) -> Status {
        if (path_file_name(to.str()) == "c" && path_file_name(from.str()) == ".quennel_tmp_1") return make_error("refused");
        return local_file_system().rename(from, to);
    };
    outcome = apply_batch_renames({{local((dir / "a").string()), "b"}, {local((dir / "b").string()), "c"}, {local((dir / "c").string()), "d"}},
                                  std::nullopt, refuse_c);
    ASSERT_EQ(outcome.done.size(), 1u);
    EXPECT_EQ(outcome.done[0], (std::pair<PathString, PathString>{(dir / "c").string(), (dir / "d").string()}));
    EXPECT_EQ(read_file(dir / "a"), "a");
    EXPECT_EQ(read_file(dir / "b"), "b");
    EXPECT_EQ(read_file(dir / "d"), "c");
    EXPECT_FALSE(fs::exists(dir / "c"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".quennel_tmp_"), std::string::npos);
}

// The names of a folder, each with its content.
std::map<std::string, std::string> contents_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out[entry.path().filename().string()] = read_file(entry.path());
    return out;
}

// The one plan file in a folder of plans (none: an empty path).
PathString only_plan_in(const fs::path& plans) {
    std::vector<PathString> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(plans, ec)) files.push_back(entry.path().string());
    EXPECT_LE(files.size(), 1u);
    return files.empty() ? PathString() : files.front();
}

// A shift f0→f1, f1→f2, …, f{n-1}→g plus two exchanged names, killed (SIGKILL) in a child process
// at a chosen rename, then finished or undone from the plan as the next start does.
TEST(BatchRenameApply, ABatchKilledMidwayIsFinishedOrUndoneFromItsPlan) {
    ScopedLanguage english(true);
    constexpr int shifted = 6;
    struct Case {
        int kill_at;  // the rename (counted from 1) that is never made
        PlanRecovery how;
    };
    // 8 items: renames 1 to 8 move them to temporary names, 9 to 16 to their new names.
    const Case cases[] = {{1, PlanRecovery::Finish},  {4, PlanRecovery::Finish}, {4, PlanRecovery::Undo},    {9, PlanRecovery::Undo},
                          {12, PlanRecovery::Finish}, {12, PlanRecovery::Undo},  {16, PlanRecovery::Finish}, {16, PlanRecovery::Undo}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "killed at rename " << c.kill_at << (c.how == PlanRecovery::Finish ? ", finished" : ", undone"));
        TempDir dir;
        const fs::path folder = dir / "files";
        const fs::path plans = dir / "data/plans";
        std::vector<std::pair<LocalPath, std::string>> renames;
        std::map<std::string, std::string> before, after;
        for (int i = 0; i < shifted; ++i) {
            const std::string name = "f" + std::to_string(i), target = i + 1 < shifted ? "f" + std::to_string(i + 1) : "g";
            write_file(folder / name, name);
            renames.emplace_back(local((folder / name).string()), target);
            before[name] = name;
            after[target] = name;
        }
        write_file(folder / "x", "x");
        write_file(folder / "y", "y");
        renames.emplace_back(local((folder / "x").string()), "y");
        renames.emplace_back(local((folder / "y").string()), "x");
        before["x"] = "x", before["y"] = "y", after["x"] = "y", after["y"] = "x";
        write_file(folder / "other", "not in the batch");
        before["other"] = after["other"] = "not in the batch";

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int count = 0;
            const BatchRenameCall die_at = [&](const LocalPath& from, const LocalPath& to) -> Status {
                if (++count == c.kill_at) ::kill(::getpid(), SIGKILL);
                return local_file_system().rename(from, to);
            };
            apply_batch_renames(renames, plans.string(), die_at);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // The next start finds the plan, every item of the batch in it.
        const PathString plan_file = only_plan_in(plans);
        const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->items.size(), renames.size());
        for (std::size_t i = 0; i < renames.size(); ++i) {
            EXPECT_EQ(plan->items[i].folder, folder.string());
            EXPECT_EQ(plan->items[i].old_name, path_file_name(renames[i].first.str()));
            EXPECT_EQ(plan->items[i].new_name, renames[i].second);
            EXPECT_EQ(plan->items[i].temporary, ".quennel_tmp_" + std::to_string(i));
        }
        const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, c.how, plan_file);
        EXPECT_TRUE(recovered.errors.empty()) << recovered.errors[0].first << ": " << recovered.errors[0].second;
        EXPECT_FALSE(recovered.unresolved);
        EXPECT_EQ(contents_of(folder), c.how == PlanRecovery::Finish ? after : before);
        EXPECT_FALSE(fs::exists(plan_file));
    }
}

TEST(BatchRenameApply, ATemporaryNameAlreadyTakenIsPassedOverAndRecorded) {
    ScopedLanguage english(true);
    TempDir dir;
    write_file(dir / ".quennel_tmp_0", "left by an earlier run");
    write_file(dir / ".quennel_tmp_2", "another one");
    write_file(dir / "a", "a");
    write_file(dir / "b", "b");
    TempDir data;
    const fs::path plans = data / "plans";
    std::vector<std::string> temporaries;
    const BatchRenameCall record = [&](const LocalPath& from, const LocalPath& to) -> Status {
        if (path_file_name(to.str()).starts_with(".quennel_tmp_")) {
            temporaries.emplace_back(path_file_name(to.str()));
            // The plan is on disk before the first rename, with the names used.
            const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(only_plan_in(plans));
            EXPECT_TRUE(plan && plan->items.size() == 2 && plan->items[temporaries.size() - 1].temporary == temporaries.back());
        }
        return local_file_system().rename(from, to);
    };
    const BatchRenameOutcome outcome =
        apply_batch_renames({{local((dir / "a").string()), "b"}, {local((dir / "b").string()), "a"}}, plans.string(), record);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(outcome.done.size(), 2u);
    EXPECT_EQ(temporaries, (std::vector<std::string>{".quennel_tmp_1", ".quennel_tmp_3"}));
    EXPECT_EQ(contents_of(dir.path()),
              (std::map<std::string, std::string>{
                  {".quennel_tmp_0", "left by an earlier run"}, {".quennel_tmp_2", "another one"}, {"a", "b"}, {"b", "a"}}));
    EXPECT_TRUE(fs::is_empty(plans));  // the batch ended
}

// Runs the batch in a child process killed (SIGKILL) at the chosen rename, as a program that dies.
void apply_killed_at(const std::vector<std::pair<LocalPath, std::string>>& renames, const fs::path& plans, int kill_at) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int count = 0;
        const BatchRenameCall die_at = [&](const LocalPath& from, const LocalPath& to) -> Status {
            if (++count == kill_at) ::kill(::getpid(), SIGKILL);
            return local_file_system().rename(from, to);
        };
        apply_batch_renames(renames, plans.string(), die_at);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// n files "f<i>" renamed to "g<i>": the renames, and the folder's content before and after.
struct NumberedBatch {
    std::vector<std::pair<LocalPath, std::string>> renames;
    std::map<std::string, std::string> before, after;
};
NumberedBatch numbered_batch(const fs::path& folder, int n) {
    NumberedBatch batch;
    for (int i = 0; i < n; ++i) {
        const std::string name = "f" + std::to_string(i), target = "g" + std::to_string(i);
        write_file(folder / name, name);
        batch.renames.emplace_back(local((folder / name).string()), target);
        batch.before[name] = name;
        batch.after[target] = name;
    }
    return batch;
}

// A disk that comes back under another device number (re-plugged, or numbered otherwise after a
// reboot): the plan knows its items by folder and names, the recorded device and inode are only a
// check. Killed with some items under temporary names and others still under their old ones.
TEST(BatchRenameRecovery, ADiskBackUnderAnotherDeviceNumberStillHasItsNames) {
    ScopedLanguage english(true);
    for (const PlanRecovery how : {PlanRecovery::Finish, PlanRecovery::Undo}) {
        SCOPED_TRACE(how == PlanRecovery::Finish ? "finished" : "undone");
        TempDir dir;
        const fs::path folder = dir / "files";
        const fs::path plans = dir / "data/plans";
        NumberedBatch batch = numbered_batch(folder, 10);
        // Renames 1 to 10 go to temporary names, 11 to 20 to the new ones: killed at the 14th.
        apply_killed_at(batch.renames, plans, 14);
        const PathString plan_file = only_plan_in(plans);
        std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        for (BatchRenamePlanItem& item : plan->items) item.device += 7;
        ASSERT_TRUE(write_batch_rename_plan(plan_file, *plan));

        const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, how, plan_file);
        EXPECT_TRUE(recovered.errors.empty()) << recovered.errors[0].first << ": " << recovered.errors[0].second;
        EXPECT_EQ(contents_of(folder), how == PlanRecovery::Finish ? batch.after : batch.before);
        EXPECT_FALSE(fs::exists(plan_file));
    }
}

// Whatever the recovery could not place, the plan stays while a name it lists is still a
// temporary one: an item missing from all its names, another whose both names are taken.
TEST(BatchRenameRecovery, APlanStaysWhileANameItListsIsStillTemporary) {
    ScopedLanguage english(true);
    TempDir dir;
    const fs::path folder = dir / "files";
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(folder, 3);
    apply_killed_at(batch.renames, plans, 4);  // all three under temporary names
    const PathString plan_file = only_plan_in(plans);
    std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    // The first item's temporary name now holds another file of the same disk (not the recorded
    // inode): it is left under that name, and the plan is kept for it.
    fs::remove(folder / ".quennel_tmp_0");
    write_file(folder / ".quennel_tmp_0", "not the item");
    plan->items[0].inode += 1000003;
    write_file(folder / "g1", "blocks the new name");
    write_file(folder / "f1", "blocks the old name");
    const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.unresolved);
    EXPECT_FALSE(recovered.errors.empty());
    EXPECT_EQ(read_file(folder / "g2"), "f2");
    EXPECT_EQ(read_file(folder / ".quennel_tmp_0"), "not the item");
    EXPECT_FALSE(fs::exists(folder / "g0"));
    EXPECT_EQ(read_file(folder / "g1"), "blocks the new name");
    EXPECT_EQ(read_file(folder / "f1"), "blocks the old name");
    const std::optional<BatchRenamePlan> kept = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->items.size(), 3u);
    EXPECT_EQ(read_file(folder / kept->items[1].temporary), "f1");
}

// A loop device of its own for an ext4 image; detached at the end. Needs root and losetup.
class LoopImage {
public:
    explicit LoopImage(const fs::path& image, const std::string& label = "") : image_(image) {
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/losetup") || !fs::exists("/usr/sbin/mkfs.ext4")) return;
        if (run_program({"truncate", "-s", "32M", image.string()}).status != 0) return;
        if (run_program({"/usr/sbin/mkfs.ext4", "-q", "-F", "-L", label, image.string()}).status != 0) return;
        device_ = attach();
    }
    ~LoopImage() {
        for (const std::string& d : attached_) run_program({"/usr/sbin/losetup", "-d", d});
    }
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    bool ok() const { return !device_.empty(); }
    const std::string& device() const { return device_; }
    // The image attached on a second loop device while the first still holds it (so the number
    // differs), then the first detached.
    bool reattach() {
        const std::string other = attach();
        if (other.empty()) return false;
        run_program({"/usr/sbin/losetup", "-d", device_});
        std::erase(attached_, device_);
        device_ = other;
        return true;
    }

private:
    std::string attach() {
        ProgramResult r = run_program({"/usr/sbin/losetup", "-f", "--show", image_.string()});
        if (r.status != 0) return {};
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        attached_.push_back(r.out);
        return r.out;
    }
    fs::path image_;
    std::string device_;
    std::vector<std::string> attached_;
};

TEST(BatchRenameRecovery, AnExt4ImageReattachedOnAnotherLoopDeviceIsRecovered) {
    ScopedLanguage english(true);
    TempDir dir;
    LoopImage image(dir / "disk.img");
    if (!image.ok()) GTEST_SKIP() << "needs root, losetup and mkfs.ext4";
    const fs::path mount_point = dir / "mnt";
    fs::create_directories(mount_point);
    if (::mount(image.device().c_str(), mount_point.c_str(), "ext4", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount: " << os_error_text(errno);
    struct stat before_st {};
    ASSERT_EQ(::stat(mount_point.c_str(), &before_st), 0);
    const fs::path folder = mount_point / "files";
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(folder, 300);
    // 300 to temporary names, then 20 of them to their new names.
    apply_killed_at(batch.renames, plans, 321);
    const PathString plan_file = only_plan_in(plans);
    ASSERT_EQ(::umount2(mount_point.c_str(), 0), 0);
    ASSERT_TRUE(image.reattach());
    ASSERT_EQ(::mount(image.device().c_str(), mount_point.c_str(), "ext4", 0, nullptr), 0);
    struct stat after_st {};
    ASSERT_EQ(::stat(mount_point.c_str(), &after_st), 0);
    EXPECT_NE(after_st.st_dev, before_st.st_dev);

    const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.errors.empty()) << recovered.errors.size() << " errors, the first " << recovered.errors[0].first << ": "
                                          << recovered.errors[0].second;
    std::map<std::string, std::string> now = contents_of(folder);
    now.erase("lost+found");
    EXPECT_EQ(now, batch.after);
    EXPECT_FALSE(fs::exists(plan_file));
    ::umount2(mount_point.c_str(), MNT_DETACH);
}

constexpr std::string_view another_disk_text =
    "another disk or folder stands where the batch's was (its files are not the batch's): nothing renamed there";

// Two cards of one camera (ext4 images of the same label) mounted in turn at one folder: the batch
// is killed on the first with every item under its temporary name; answered while the second is
// there, nothing of the second is renamed and the plan stays, saying so; with the first back, the
// same plan finishes every name.
TEST(BatchRenameRecovery, AnotherDiskAtTheBatchsFolderKeepsItsNamesAndThePlan) {
    ScopedLanguage english(true);
    TempDir dir;
    LoopImage card_a(dir / "a.img", "CARD");
    LoopImage card_b(dir / "b.img", "CARD");
    if (!card_a.ok() || !card_b.ok()) GTEST_SKIP() << "needs root, losetup and mkfs.ext4";
    const fs::path mount_point = dir / "CARD";
    fs::create_directories(mount_point);
    const auto mount = [&](const LoopImage& card) { return ::mount(card.device().c_str(), mount_point.c_str(), "ext4", 0, nullptr) == 0; };
    // Card B first, with its own photos under the batch's old names.
    ASSERT_TRUE(mount(card_b)) << os_error_text(errno);
    std::map<std::string, std::string> photos_of_b;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "f" + std::to_string(i);
        write_file(mount_point / "br" / name, "photo of card B " + name);
        photos_of_b[name] = "photo of card B " + name;
    }
    ASSERT_EQ(::umount2(mount_point.c_str(), 0), 0);
    ASSERT_TRUE(mount(card_a));
    const fs::path folder = mount_point / "br";
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(folder, 200);
    apply_killed_at(batch.renames, plans, 201);  // every item under its temporary name
    const PathString plan_file = only_plan_in(plans);
    ASSERT_EQ(::umount2(mount_point.c_str(), 0), 0);

    ASSERT_TRUE(mount(card_b));
    for (const PlanRecovery how : {PlanRecovery::Finish, PlanRecovery::Undo}) {
        const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, how, plan_file);
        EXPECT_EQ(recovered.renamed, 0u);
        EXPECT_TRUE(recovered.unresolved);
        ASSERT_EQ(recovered.errors.size(), 1u);
        EXPECT_EQ(recovered.errors[0], (std::pair<PathString, std::string>{folder.string(), std::string(another_disk_text)}));
        EXPECT_EQ(contents_of(folder), photos_of_b);
        const std::optional<BatchRenamePlan> kept = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->items, plan->items);
    }
    ASSERT_EQ(::umount2(mount_point.c_str(), 0), 0);

    ASSERT_TRUE(mount(card_a));
    const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.errors.empty()) << recovered.errors.size() << " errors, the first " << recovered.errors[0].first << ": "
                                          << recovered.errors[0].second;
    EXPECT_EQ(contents_of(folder), batch.after);
    EXPECT_FALSE(fs::exists(plan_file));
    ::umount2(mount_point.c_str(), MNT_DETACH);
}

// The batch's folder a link, retargeted to another folder of the same disk that holds files under
// the batch's old names: nothing there is renamed and the plan stays; the link set back, the plan
// finishes every name.
TEST(BatchRenameRecovery, ALinkRetargetedToAnotherFolderIsNotTheBatchsFolder) {
    ScopedLanguage english(true);
    TempDir dir;
    if (batch_rename_file_system_identity(dir.path().string()).find(" folder ") == std::string::npos)
        GTEST_SKIP() << "the disk of " << dir.path() << " numbers its folders anew at each mount: two of its folders are one to a plan";
    const fs::path link = dir / "card";
    fs::create_directories(dir / "first");
    fs::create_directory_symlink(dir / "first", link);
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(link, 5);
    apply_killed_at(batch.renames, plans, 6);  // every item under its temporary name
    const PathString plan_file = only_plan_in(plans);
    std::map<std::string, std::string> others;
    for (int i = 0; i < 5; ++i) {
        write_file(dir / "second" / ("f" + std::to_string(i)), "another file");
        others["f" + std::to_string(i)] = "another file";
    }
    fs::remove(link);
    fs::create_directory_symlink(dir / "second", link);
    std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_EQ(recovered.renamed, 0u);
    EXPECT_TRUE(recovered.unresolved);
    ASSERT_EQ(recovered.errors.size(), 1u);
    EXPECT_EQ(recovered.errors[0], (std::pair<PathString, std::string>{link.string(), std::string(another_disk_text)}));
    EXPECT_EQ(contents_of(dir / "second"), others);

    fs::remove(link);
    fs::create_directory_symlink(dir / "first", link);
    plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.errors.empty());
    EXPECT_EQ(contents_of(dir / "first"), batch.after);
    EXPECT_FALSE(fs::exists(plan_file));
}

// An item that is under none of its names keeps the plan, and is said.
TEST(BatchRenameRecovery, AnItemUnderNoneOfItsNamesKeepsThePlan) {
    ScopedLanguage english(true);
    TempDir dir;
    const fs::path folder = dir / "files";
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(folder, 3);
    apply_killed_at(batch.renames, plans, 4);
    const PathString plan_file = only_plan_in(plans);
    const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    fs::remove(folder / plan->items[1].temporary);
    const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.unresolved);
    ASSERT_EQ(recovered.errors.size(), 1u);
    EXPECT_EQ(recovered.errors[0], (std::pair<PathString, std::string>{(folder / "f1").string(), "not found"}));
    EXPECT_EQ(read_file(folder / "g0"), "f0");
    EXPECT_EQ(read_file(folder / "g2"), "f2");
    EXPECT_TRUE(read_batch_rename_plan(plan_file));
}

// A shift f0→f1, …, f5→g and an exchange x↔y: names that are one item's old name and another's
// new one, and a cycle.
NumberedBatch shift_and_exchange(const fs::path& folder) {
    NumberedBatch batch;
    constexpr int shifted = 6;
    for (int i = 0; i < shifted; ++i) {
        const std::string name = "f" + std::to_string(i), target = i + 1 < shifted ? "f" + std::to_string(i + 1) : "g";
        write_file(folder / name, name);
        batch.renames.emplace_back(local((folder / name).string()), target);
        batch.before[name] = name;
        batch.after[target] = name;
    }
    for (const auto& [from, to] : {std::pair{"x", "y"}, std::pair{"y", "x"}}) {
        write_file(folder / from, from);
        batch.renames.emplace_back(local((folder / from).string()), to);
        batch.before[from] = from;
        batch.after[to] = from;
    }
    return batch;
}

// The kill points of a shift-and-exchange batch (8 items: renames 1 to 8 to temporary names, 9 to
// 16 to the new ones), each finished and undone.
struct KillCase {
    int kill_at;
    PlanRecovery how;
};
std::vector<KillCase> kill_cases() {
    std::vector<KillCase> cases;
    for (const int at : {1, 4, 8, 9, 12, 16}) {
        for (const PlanRecovery how : {PlanRecovery::Finish, PlanRecovery::Undo}) cases.push_back({at, how});
    }
    return cases;
}

std::string trace(const KillCase& c) {
    return "killed at rename " + std::to_string(c.kill_at) + (c.how == PlanRecovery::Finish ? ", finished" : ", undone");
}

// Where a plan keeps its items' inodes but the disk hands out inode numbers anew at each mount with
// its device number unchanged (exFAT, vfat): the recorded numbers now name other items of the batch,
// or nothing. Each item is still found by its names, those under their final names included.
TEST(BatchRenameRecovery, InodesNumberedAnewOnTheSameDeviceMisleadNothing) {
    ScopedLanguage english(true);
    for (const KillCase& c : kill_cases()) {
        SCOPED_TRACE(trace(c));
        TempDir dir;
        const fs::path folder = dir / "files";
        const fs::path plans = dir / "data/plans";
        NumberedBatch batch = shift_and_exchange(folder);
        apply_killed_at(batch.renames, plans, c.kill_at);
        const PathString plan_file = only_plan_in(plans);
        std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        // Each item recorded under the number its neighbour has now, as a new mount numbers them.
        const std::uint64_t first = plan->items.front().inode;
        for (std::size_t i = 0; i + 1 < plan->items.size(); ++i) plan->items[i].inode = plan->items[i + 1].inode;
        plan->items.back().inode = first;
        ASSERT_TRUE(write_batch_rename_plan(plan_file, *plan));

        const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, c.how, plan_file);
        EXPECT_TRUE(recovered.errors.empty()) << recovered.errors.size() << " errors, the first " << recovered.errors[0].first << ": "
                                              << recovered.errors[0].second;
        EXPECT_EQ(contents_of(folder), c.how == PlanRecovery::Finish ? batch.after : batch.before);
        EXPECT_FALSE(fs::exists(plan_file));
    }
}

// An exFAT image through FUSE on a loop device, mounted again on the same device: the device number
// stays, the inode numbers are handed out anew in the order names are looked up. Needs root,
// losetup, mkfs.exfat and mount.exfat-fuse.
class ExfatImage {
public:
    explicit ExfatImage(const fs::path& dir) : image_(dir / "stick.img"), mount_point_(dir / "stick") {
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/losetup") || !fs::exists("/usr/sbin/mkfs.exfat") ||
            !fs::exists("/usr/sbin/mount.exfat-fuse"))
            return;
        fs::create_directories(mount_point_);
        if (run_program({"truncate", "-s", "64M", image_.string()}).status != 0) return;
        if (run_program({"/usr/sbin/mkfs.exfat", image_.string()}).status != 0) return;
        ProgramResult r = run_program({"/usr/sbin/losetup", "-f", "--show", image_.string()});
        if (r.status != 0) return;
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        device_ = r.out;
        if (!mount()) device_.clear();
    }
    ~ExfatImage() {
        if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
        if (!device_.empty()) run_program({"/usr/sbin/losetup", "-d", device_});
    }
    ExfatImage(const ExfatImage&) = delete;
    ExfatImage& operator=(const ExfatImage&) = delete;

    bool ok() const { return mounted_; }
    const fs::path& root() const { return mount_point_; }
    // Another test's process may look into every mount for a moment (EBUSY): asked again for 5 s.
    bool unmount() {
        for (int tries = 0; ::umount2(mount_point_.c_str(), 0) != 0; ++tries) {
            if (errno != EBUSY || tries == 100) {
                ADD_FAILURE() << "umount " << mount_point_ << ": " << std::strerror(errno);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mounted_ = false;
        return true;
    }
    bool mount() {
        mounted_ = run_program({"/usr/sbin/mount.exfat-fuse", device_, mount_point_.string()}).status == 0;
        return mounted_;
    }

private:
    fs::path image_;
    fs::path mount_point_;
    std::string device_;
    bool mounted_ = false;
};

// The stick pulled out and put back: every item found under its name, on the same device number
// with its inodes numbered anew; those already under their new (finish) or old (undo) name count as
// done.
TEST(BatchRenameRecovery, AnExfatStickPutBackIsRecoveredByNames) {
    ScopedLanguage english(true);
    for (const KillCase& c : kill_cases()) {
        SCOPED_TRACE(trace(c));
        TempDir dir;
        ExfatImage stick(dir.path());
        if (!stick.ok()) GTEST_SKIP() << "needs root, losetup, mkfs.exfat and mount.exfat-fuse";
        const fs::path folder = stick.root() / "photos";
        const fs::path plans = dir / "data/plans";
        NumberedBatch batch = shift_and_exchange(folder);
        apply_killed_at(batch.renames, plans, c.kill_at);
        const PathString plan_file = only_plan_in(plans);
        struct stat before {};
        ASSERT_EQ(::stat(folder.c_str(), &before), 0);
        ASSERT_TRUE(stick.unmount());
        ASSERT_TRUE(stick.mount());
        // Looked at in another order than the batch's, as a listing does: other numbers.
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
        struct stat st {};
        for (auto it = names.rbegin(); it != names.rend(); ++it) ::stat(it->c_str(), &st);
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_dev, before.st_dev);

        const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, c.how, plan_file);
        EXPECT_TRUE(recovered.errors.empty()) << recovered.errors.size() << " errors, the first " << recovered.errors[0].first << ": "
                                              << recovered.errors[0].second;
        EXPECT_EQ(contents_of(folder), c.how == PlanRecovery::Finish ? batch.after : batch.before);
        EXPECT_FALSE(fs::exists(plan_file));
    }
}

// The answer given while the disk of the batch is away (its folder gone, or an empty mount point):
// nothing is touched, the plan stays and says so; once the disk is back, the same plan recovers
// every name.
TEST(BatchRenameRecovery, APlanWhoseFolderIsAwayStaysUntilItComesBack) {
    ScopedLanguage english(true);
    struct Case {
        const char* what;
        bool unmounted;  // the items at the root of a disk unmounted from its folder; else the folder moved away
    };
    for (const Case& c : {Case{"folder moved away", false}, Case{"disk unmounted", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::optional<ExfatImage> stick;
        fs::path folder = dir / "files";
        if (c.unmounted) {
            stick.emplace(dir.path());
            if (!stick->ok()) {
                std::cerr << "skipped: needs root, losetup, mkfs.exfat and mount.exfat-fuse\n";
                continue;
            }
            folder = stick->root();
        }
        const fs::path plans = dir / "data/plans";
        NumberedBatch batch = shift_and_exchange(folder);
        apply_killed_at(batch.renames, plans, 12);
        const PathString plan_file = only_plan_in(plans);
        const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(plan);
        const fs::path away = dir / "away";
        if (c.unmounted) {
            ASSERT_TRUE(stick->unmount());
        } else {
            fs::rename(folder, away);
        }
        for (const PlanRecovery how : {PlanRecovery::Finish, PlanRecovery::Undo}) {
            const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, how, plan_file);
            EXPECT_EQ(recovered.renamed, 0u);
            EXPECT_TRUE(recovered.unresolved);
            ASSERT_FALSE(recovered.errors.empty());
            EXPECT_EQ(recovered.errors[0].first, folder.string());
            EXPECT_NE(recovered.errors[0].second.find("mounted elsewhere"), std::string::npos) << recovered.errors[0].second;
            const std::optional<BatchRenamePlan> kept = read_batch_rename_plan(plan_file);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->items, plan->items);
        }
        if (c.unmounted) {
            EXPECT_TRUE(fs::is_empty(folder));
            ASSERT_TRUE(stick->mount());
        } else {
            fs::rename(away, folder);
        }
        const std::optional<BatchRenamePlan> kept = read_batch_rename_plan(plan_file);
        ASSERT_TRUE(kept);
        const PlanRecoveryOutcome recovered = recover_batch_rename(*kept, PlanRecovery::Finish, plan_file);
        EXPECT_TRUE(recovered.errors.empty()) << recovered.errors[0].first << ": " << recovered.errors[0].second;
        EXPECT_EQ(contents_of(folder), batch.after);
        EXPECT_FALSE(fs::exists(plan_file));
    }
}

TEST(BatchRenamePlanFile, ADamagedPlanIsNoPlan) {
    TempDir dir;
    const PathString file = (dir / "plan").string();
    const BatchRenamePlan plan{{BatchRenamePlanItem{"/srv/a b", "caf\xE9", ".quennel_tmp_0", "new\nline", 64769, 1234567}}};
    ASSERT_TRUE(write_batch_rename_plan(file, plan));
    EXPECT_EQ(::access(file.c_str(), F_OK), 0);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_batch_rename_plan(file), plan);
    const std::string good = read_file(file);
    for (const std::string& bad : {good.substr(0, good.size() - 1), std::string("other\n") + good.substr(good.find('\n') + 1),
                                   good + std::string("/x\0../y\0.quennel_tmp_1\0z\0"
                                                      "1\0"
                                                      "2\0"sv)}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(read_batch_rename_plan(file));
    }
    remove_batch_rename_plan(file);
    EXPECT_FALSE(read_batch_rename_plan(file));
}

// A plan of several folders and disks, with temporaries of its own and the usual ones, and its run,
// reads back as written by either writer; cut anywhere before its end it is no plan; a first write
// where a plan stands gives a file of its own, the other one left; plans of the earlier forms (no
// run) are still read.
TEST(BatchRenamePlanFile, PlansReadBackWholeOrNotAtAll) {
    TempDir dir;
    const PathString folder = (dir / "sub").string();
    const BatchRenamePlan plan{{
                                   BatchRenamePlanItem{"/srv/a", "one", ".quennel_tmp_0", "uno", 2049, 11},
                                   BatchRenamePlanItem{"/srv/a", "two", ".quennel_tmp_7", "dos", 2049, 12},
                                   BatchRenamePlanItem{"/srv/b", "three", ".quennel_tmp_2", "tres", 2049, 13},
                                   BatchRenamePlanItem{"/srv/b", "four", ".quennel_tmp_3", "cuatro", 64769, 14},
                                   BatchRenamePlanItem{"/srv/a", "five", ".quennel_tmp_4", "cinco", 2049, 15},
                               },
                               this_run()};
    const Result<PathString> first = write_first_batch_rename_plan(folder, plan);
    ASSERT_TRUE(first);
    const PathString& file = first.value();
    EXPECT_EQ(path_text_parent(file), folder);
    EXPECT_EQ(read_batch_rename_plan(file), plan);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string good = read_file(file);
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << good.substr(0, cut);
        EXPECT_FALSE(read_batch_rename_plan(file)) << "cut at " << cut;
    }
    const BatchRenamePlan other{{plan.items[1]}};
    ASSERT_TRUE(write_batch_rename_plan(file, other));
    const Result<PathString> second = write_first_batch_rename_plan(folder, plan);
    ASSERT_TRUE(second);
    EXPECT_NE(second.value(), file);
    EXPECT_EQ(read_batch_rename_plan(second.value()), plan);
    EXPECT_EQ(read_batch_rename_plan(file), other);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 2);  // no temporary left beside them
    ASSERT_TRUE(write_batch_rename_plan(file, plan));
    EXPECT_EQ(read_batch_rename_plan(file), plan);

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "quennel batch rename plan 2\n/srv/a\0one\0\0uno\0"
                                                               "2049\0"
                                                               "11\0\0two\0.quennel_tmp_5\0dos\0\0"
                                                               "12\0end\n"sv;
    EXPECT_EQ(read_batch_rename_plan(file), (BatchRenamePlan{{BatchRenamePlanItem{"/srv/a", "one", ".quennel_tmp_0", "uno", 2049, 11},
                                                              BatchRenamePlanItem{"/srv/a", "two", ".quennel_tmp_5", "dos", 2049, 12}}}));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "quennel batch rename plan 1\n/srv/a\0one\0.quennel_tmp_0\0uno\0"
                                                               "2049\0"
                                                               "11\0/srv/b\0two\0.quennel_tmp_5\0dos\0"
                                                               "64769\0"
                                                               "12\0"sv;
    EXPECT_EQ(read_batch_rename_plan(file), (BatchRenamePlan{{BatchRenamePlanItem{"/srv/a", "one", ".quennel_tmp_0", "uno", 2049, 11},
                                                              BatchRenamePlanItem{"/srv/b", "two", ".quennel_tmp_5", "dos", 64769, 12}}}));
}

// The plan files' bound, lowered for the test: the largest plan a batch writes is read back whole,
// and a batch whose plan would pass the bound renames nothing and says why.
TEST(BatchRenamePlanFile, APlanIsWrittenOnlyWhereItsReaderTakesIt) {
    ScopedLanguage english(true);
    struct LoweredBound {
        std::size_t before = batch_rename_plan_max_bytes;
        ~LoweredBound() { batch_rename_plan_max_bytes = before; }
    } lowered;
    TempDir dir;
    const fs::path folder = dir / "files";
    const fs::path plans = dir / "data/plans";
    NumberedBatch batch = numbered_batch(folder, 40);
    // The batch's plan as written without a bound: its size is the bound, then one byte less.
    BatchRenamePlan plan;
    for (std::size_t i = 0; i < batch.renames.size(); ++i) {
        plan.items.push_back(BatchRenamePlanItem{folder.string(), "f" + std::to_string(i), ".quennel_tmp_" + std::to_string(i),
                                                 "g" + std::to_string(i), 2049, 100 + i});
    }
    const PathString file = (dir / "plan").string();
    ASSERT_TRUE(write_batch_rename_plan(file, plan));
    const std::size_t size = static_cast<std::size_t>(fs::file_size(file));
    batch_rename_plan_max_bytes = size;
    ASSERT_TRUE(write_batch_rename_plan(file, plan));
    EXPECT_EQ(read_batch_rename_plan(file), plan);
    batch_rename_plan_max_bytes = size - 1;
    plan.items.pop_back();
    const Status refused = write_batch_rename_plan(file, BatchRenamePlan{plan.items, this_run()});
    EXPECT_FALSE(refused);
    plan.items.push_back(BatchRenamePlanItem{folder.string(), "f39", ".quennel_tmp_39", "g39", 2049, 139});
    batch_rename_plan_max_bytes = size;
    EXPECT_EQ(read_batch_rename_plan(file), plan) << "the file is left as it was";

    // A batch over a bound of 512 bytes: nothing renamed, no plan, and the error says why.
    batch_rename_plan_max_bytes = 512;
    const BatchRenameOutcome outcome = apply_batch_renames(batch.renames, plans.string());
    EXPECT_TRUE(outcome.done.empty());
    ASSERT_EQ(outcome.errors.size(), batch.renames.size());
    EXPECT_EQ(outcome.errors[0].second,
              "the batch's plan could not be saved, nothing was renamed: it would be larger than 512 B: rename fewer items at a time");
    EXPECT_EQ(contents_of(folder), batch.before);
    EXPECT_TRUE(!fs::exists(plans) || fs::is_empty(plans));
}
}  // namespace
}  // namespace quennel::test
