// The file-system side of the name dialogs: a new folder or an empty file and a rename in place,
// through the file system of the location (the local one for the LocalPath forms; a batch of
// renames is tools/batch_rename_apply.h). Names are single plain components, checked before anything is done,
// and nothing existing is ever replaced or truncated.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "fs/file_system.h"
#include "platform/local_files.h"

namespace quennel {

// Why a name the user gives cannot name an entry of a folder (quennelops::is_plain_new_name): empty,
// ".", "..", or holding "/" (so also an absolute path), a NUL byte, "\r" or "\n". None for a plain
// new name.
std::optional<std::string> entry_name_refusal(std::string_view name);

// Creates the one folder `name` in `folder` (not missing parents); its path, or the file system's
// text (an archive's: read-only).
Result<LocationPath> create_folder_in(FileSystem& files, const LocationPath& folder, std::string_view name);
Result<LocalPath> create_folder_in(const LocalPath& folder, std::string_view name);

// Creates `name` in `folder` as a new empty file, failing when anything has that name.
Result<LocationPath> create_file_in(FileSystem& files, const LocationPath& folder, std::string_view name);
Result<LocalPath> create_file_in(const LocalPath& folder, std::string_view name);

// Renames the entry within its folder; its new path. Fails when another entry has the name, also
// another name of the same file (a hard link); the same name, or a change of letter case that the
// file system sees as the entry itself, proceeds. `is_folder`: the entry was listed as a folder.
Result<LocationPath> rename_entry(FileSystem& files, const LocationPath& path, std::string_view new_name, bool is_folder = false);
Result<LocalPath> rename_entry(const LocalPath& path, std::string_view new_name);

// The name a rename field stands for. The field shows the entry's name as text, a byte that is not
// UTF-8 as U+FFFD: where the field still shows the name (its unchanged start and end) the name's own
// bytes are kept, and only the part the user changed is taken from the field. An unchanged field
// gives the name itself.
std::string name_from_field(std::string_view current_name, std::string_view field_text);

}  // namespace quennel
