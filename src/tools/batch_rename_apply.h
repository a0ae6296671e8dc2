// Applying a batch of renames in local folders so that no name is lost when the program dies
// midway. Every item goes to a temporary name first, then to its new name, so that names can be
// exchanged or shifted within the batch, and nothing existing is ever replaced. Before the first
// rename the batch's plan (each item's folder, old name, temporary name, new name and file identity)
// is written to a file of the user's data folder and made durable; it is removed when the batch
// ends with nothing left under a temporary name. At the next start an unfinished plan is finished or
// undone, with the same renames that never replace.
//
// Index of this file:
// [SECTION] The plan
// [SECTION] Applying a batch
// [SECTION] An unfinished plan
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

    bool operator==(const BatchRenamePlanItem&) const = default;
};

struct BatchRenamePlan {
    std::vector<BatchRenamePlanItem> items;
    bool operator==(const BatchRenamePlan&) const = default;
};

// The plan file of the user's data folder; none when there is no such folder.
std::optional<PathString> batch_rename_plan_file();

// Writes the plan to a temporary file beside `file`, flushes it, renames it over `file` and flushes
// the folder.
Status write_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan);
// The same for the first plan of a batch, before any item moved: the file is put in place, then
// flushed with its folder (one flush where the folder's file system journals both); where a file
// stands at `file` already, as write_batch_rename_plan.
Status write_first_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan);
// The plan in `file`; none when there is none or it cannot be read as a plan.
std::optional<BatchRenamePlan> read_batch_rename_plan(const PathString& file);
void remove_batch_rename_plan(const PathString& file);

//-----------------------------------------------------------------------------
// [SECTION] Applying a batch
//-----------------------------------------------------------------------------

struct BatchRenameOutcome {
    std::vector<std::pair<PathString, PathString>> done;    // (old path, new path), in order
    std::vector<std::pair<PathString, std::string>> errors;  // (path before the batch, error text)
};

// One rename of a batch, never over an existing item: LocalFileSystem::rename, or a test's own.
using BatchRenameCall = std::function<Status(const LocalPath& from, const LocalPath& to)>;

// Renames every (path, new name) pair: a pair whose new name is no plain name, or whose item is
// missing, is listed as an error at once; the plan of the others is written to `plan_file` (none:
// no plan), then each goes to a free temporary name (".quennel_tmp_{i}" for the i-th item, or the
// next free one), then to its new name. A pair whose second step fails ends under its old name with
// its error naming the target that blocked, and the others go on. When an item of the batch took
// that old name meanwhile, it gives way and goes back to its own old name too. Should the way back
// fail as well, the item stays under its temporary name, that path is listed with the error, and
// the plan file is kept for the next start.
BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames,
                                       const std::optional<PathString>& plan_file, const BatchRenameCall& rename = {});

//-----------------------------------------------------------------------------
// [SECTION] An unfinished plan
//-----------------------------------------------------------------------------

enum class PlanRecovery : std::uint8_t { Finish, Undo };

struct PlanRecoveryOutcome {
    std::uint64_t renamed = 0;  // items moved by the recovery
    std::vector<std::pair<PathString, std::string>> errors;  // (path of the item now, error text)
    bool unresolved = false;  // an item is still under its temporary name: the plan file is kept
};

// Finishes (every item to its new name) or undoes (every item to its old name) the plan; through a
// temporary name, so that exchanged names work both ways. An item is found in its folder under its
// temporary, new or old name that holds its recorded inode; failing that, on a disk whose device
// number changed, under its temporary or old name. An item that cannot reach its place ends under
// the other name when it can, and is listed. The plan file is kept (with the temporary names used
// now) while any temporary name it lists is still taken, else removed.
PlanRecoveryOutcome recover_batch_rename(const BatchRenamePlan& plan, PlanRecovery how, const PathString& plan_file);

}  // namespace quennel
