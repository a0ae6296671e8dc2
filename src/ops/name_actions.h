// The file-system side of the name dialogs in a local folder: a new folder or an empty file, a
// rename in place, and a batch of renames, all through the local file system. Names are single
// plain components, checked before anything is done, and nothing existing is ever replaced or
// truncated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "platform/local_files.h"

namespace quennel {

// Why a name cannot name an entry of a folder: empty, ".", "..", or holding "/" (so also an
// absolute path) or a NUL byte. None for a plain name.
std::optional<std::string> entry_name_refusal(std::string_view name);

// Creates the one folder `name` in `folder` (not missing parents); its path, or the system's text.
Result<LocalPath> create_folder_in(const LocalPath& folder, std::string_view name);

// Creates `name` in `folder` as a new empty file, failing when anything has that name.
Result<LocalPath> create_file_in(const LocalPath& folder, std::string_view name);

// Renames the entry within its folder; its new path. Fails when another entry has the name, also
// another name of the same file (a hard link); the same name, or a change of letter case that the
// file system sees as the entry itself, proceeds.
Result<LocalPath> rename_entry(const LocalPath& path, std::string_view new_name);

// The name a rename field stands for. The field shows the entry's name as text, a byte that is not
// UTF-8 as U+FFFD: where the field still shows the name (its unchanged start and end) the name's own
// bytes are kept, and only the part the user changed is taken from the field. An unchanged field
// gives the name itself.
std::string name_from_field(std::string_view current_name, std::string_view field_text);

struct BatchRenameOutcome {
    std::vector<std::pair<PathString, PathString>> done;    // (old path, new path), in order
    std::vector<std::pair<PathString, std::string>> errors;  // (path before the batch, error text)
};

// One rename of a batch, never over an existing item: LocalFileSystem::rename, or a test's own.
using BatchRenameCall = std::function<Status(const LocalPath& from, const LocalPath& to)>;

// Renames every (path, new name) pair through a temporary name first (".quennel_tmp_{i}" in the
// item's folder, i its place in the batch), so names can be exchanged or shifted within the batch;
// nothing existing is ever replaced. A pair whose new name is no plain name, or whose first or
// second step fails, ends under its old name with its error listed (the path it had before the
// batch), and the others go on. When an item of the batch took that old name meanwhile, it gives
// way and goes back to its own old name too. Should the way back fail as well, the item stays under
// its temporary name and that path is listed with the error.
BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames, const BatchRenameCall& rename = {});

}  // namespace quennel
