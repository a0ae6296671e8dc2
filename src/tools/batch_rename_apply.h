// Applying a batch of renames in local folders so that no name is lost when the program dies
// midway. Every item goes to a temporary name first, then to its new name, so that names can be
// exchanged or shifted within the batch, and nothing existing is ever replaced. Before the first
// rename the batch's plan (its run, and each item's folder, old name, temporary name, new name and
// file identity) is written to a file of its own in the user's data folder and made durable; it is
// removed when the batch ends with nothing left under a temporary name. At a later start a plan whose
// run is over is finished or undone, with the same renames that never replace.
//
// Index of this file:
// [SECTION] The plan
// [SECTION] Applying a batch
// [SECTION] An unfinished plan
// [SECTION] Unfinished plans at a start
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "platform/local_files.h"
#include "platform/own_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The plan
//-----------------------------------------------------------------------------

struct BatchRenamePlanItem {
    PathString folder;
    std::string old_name;
    std::string temporary;
    std::string new_name;
    // The item as the batch found it: a check of what its names hold, never its key (a disk may come
    // back under another device number).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The file system the item was on, as batch_rename_file_system_identity told it; empty in plans
    // of earlier versions.
    std::string file_system{};

    bool operator==(const BatchRenamePlanItem&) const = default;
};

struct BatchRenamePlan {
    std::vector<BatchRenamePlanItem> items;
    // The run that made the plan, or took it up at its start; none in plans of earlier versions.
    std::optional<RunOwner> owner = std::nullopt;
    bool operator==(const BatchRenamePlan&) const = default;
};

// The largest plan file, written or read: a batch whose plan would be larger is refused before its
// first rename. Tests lower it.
inline std::size_t batch_rename_plan_max_bytes = std::size_t{64} << 20;

// What tells one disk from another at the same folder: the file system's UUID where the system names
// it (/dev/disk/by-uuid), else the kernel's file-system id and type (from the UUID on ext4, btrfs and
// xfs), with the device number where the kernel gives no id; on file systems that keep inode numbers
// across mounts, the folder's own too (a link retargeted to another folder). Empty when the folder
// cannot be looked at.
std::string batch_rename_file_system_identity(const PathString& folder);

// The folder of the plans in the user's data folder, one file per batch; none when there is no such
// folder.
std::optional<PathString> batch_rename_plans_folder();
// The single plan file of earlier versions, still looked for.
std::optional<PathString> earlier_batch_rename_plan_file();

// Writes the plan over `file`, a plan of this run, through a temporary (save_own_file), flushed with
// its folder.
Status write_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan);
// The first plan of a batch, before any item moved: a new file of `folder` named for this run and
// batch ("plan-{pid}-{start}-{scope}-{n}"), never over another file; put in place, then flushed with
// its folder (one flush where the folder's file system journals both). Returns the file.
Result<PathString> write_first_batch_rename_plan(const PathString& folder, const BatchRenamePlan& plan);
// The plan in `file` (a regular file of at most batch_rename_plan_max_bytes); none when there is none
// or it cannot be read as a plan. Writing refuses a plan over the bound (the file left as it was).
std::optional<BatchRenamePlan> read_batch_rename_plan(const PathString& file);
void remove_batch_rename_plan(const PathString& file);

//-----------------------------------------------------------------------------
// [SECTION] Applying a batch
//-----------------------------------------------------------------------------

struct BatchRenameOutcome {
    std::vector<std::pair<PathString, PathString>> done;     // (old path, new path), in order
    std::vector<std::pair<PathString, std::string>> errors;  // (path before the batch, error text)
};

// One rename of a batch, never over an existing item: LocalFileSystem::rename, or a test's own.
using BatchRenameCall = std::function<Status(const LocalPath& from, const LocalPath& to)>;

// Renames every (path, new name) pair: a pair whose new name is no plain name, or whose item is
// missing, is listed as an error at once; the plan of the others is written to a new file of
// `plans_folder` (none: no plan), then each goes to a free temporary name (".quennel_tmp_{i}" for the i-th item, or the
// next free one), then to its new name. A pair whose second step fails ends under its old name with
// its error naming the target that blocked, and the others go on. When an item of the batch took
// that old name meanwhile, it gives way and goes back to its own old name too. Should the way back
// fail as well, the item stays under its temporary name, that path is listed with the error, and
// the plan file is kept for the next start. No other file of the folder is touched.
BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames,
                                       const std::optional<PathString>& plans_folder, const BatchRenameCall& rename = {});

//-----------------------------------------------------------------------------
// [SECTION] An unfinished plan
//-----------------------------------------------------------------------------

enum class PlanRecovery : std::uint8_t { Finish, Undo };

struct PlanRecoveryOutcome {
    std::uint64_t renamed = 0;  // items moved by the recovery
    // (path of the item now, or its folder, error text)
    std::vector<std::pair<PathString, std::string>> errors;
    // An item is still under its temporary name, or its folder is not there: the plan file is kept.
    bool unresolved = false;
};

// Finishes (every item to its new name) or undoes (every item to its old name) the plan; through a
// temporary name, so that exchanged names work both ways. Each item is found in its folder by its
// names: its temporary name, else its old or new one, a name shared with another item of the batch
// (a shift) going to the one that the other names leave it to. The recorded inode decides between
// two names only where the folder's inodes still tell the batch's items (not on a disk that numbers
// them anew at each mount); there, a temporary name holding another inode is something else, left as
// it is. Where names alone cannot tell (a cycle of exchanged names), the batch's other items tell
// whether it had begun its second pass, else the item stays where it is. An item already at its
// wanted name is done; one that cannot reach it ends under its other name when it can, and is
// listed. A folder that is not there, or holds none of its items under any of their names (its disk
// away, or mounted elsewhere), is left untouched and listed once; so is a folder that shows no sign
// of being the batch's (no item under its temporary name, and a disk whose identity is not the
// recorded one: another disk mounted at the same folder). The plan file is kept (with the
// temporary names used now, as a plan of this run) until every item is under its old or new name,
// else removed; an item found under none of its names keeps it and is listed.
PlanRecoveryOutcome recover_batch_rename(const BatchRenamePlan& plan, PlanRecovery how, const PathString& plan_file);

//-----------------------------------------------------------------------------
// [SECTION] Unfinished plans at a start
//-----------------------------------------------------------------------------

// The plans of runs that did not finish them, as a start finds them: those of `plans_folder` and
// the file of earlier versions whose run is over (or that have no run), and those of this process
// numbered below `made_before` (left by an App of the process that is gone; batch_rename_plans_made
// at the start of the App that asks). Each is taken up by this run
// (moved to a name of its own, then rewritten with this run as its owner), so that an instance
// started meanwhile does not offer it too. Plans of a running instance are left to it; those of
// another machine or PID namespace, whose runs cannot be judged from here, are listed and left as
// they are. Only a regular file owned by this user and writable by no one else, in a folder of the
// same kind (links resolved), is acted on; another one is listed and left. A regular file that cannot
// be read as a plan is listed and left where it is; what is not a regular file is passed over.
struct UnfinishedBatchRename {
    PathString file;
    BatchRenamePlan plan;
};
struct UnfinishedBatchRenames {
    std::vector<UnfinishedBatchRename> offered;  // in the order of their file names
    std::vector<PathString> elsewhere;
    std::vector<PathString> unreadable;
    std::vector<PathString> not_own;
};
UnfinishedBatchRenames take_up_unfinished_batch_renames(const std::optional<PathString>& plans_folder,
                                                        const std::optional<PathString>& earlier_file, std::uint64_t made_before);
// How many plan files this process has named so far.
std::uint64_t batch_rename_plans_made();

}  // namespace quennel
