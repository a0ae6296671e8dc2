// The Recycle Bin of this system: the freedesktop trash. Items of the home file system go to the
// home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash); items of other file systems go
// to the trash at the top of their own file system ($topdir/.Trash/$uid when an administrator set
// up a sticky $topdir/.Trash, else $topdir/.Trash-$uid). Each trash holds the items in files/ and
// one info/<name>.trashinfo file per item with its original path and deletion time. Nothing is
// ever copied from one file system to another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"

namespace quennel {

// One item lying in a trash.
struct TrashEntry {
    PathString trash_dir;         // the trash folder (holding files/ and info/)
    PathString stored_path;       // the item itself: trash_dir/files/<name>
    PathString original_path;     // the absolute path it was deleted from (its parent in canonical form)
    std::int64_t deleted_at = 0;  // seconds since 1970-01-01 UTC; 0 when the info file gives no valid date
    // The item as it lies in the trash, to recognise it later: its kind (the S_IFMT bits), size and
    // inode.
    std::uint32_t file_type = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
};

// The home trash folder, whether it exists or not; none when neither $XDG_DATA_HOME nor the home
// folder is an absolute path.
std::optional<PathString> home_trash_dir();

// Moves one file, folder or link (never followed) into the trash of its own file system. The info
// file is written first, exclusively, under a free name, and flushed with its folder; then the item
// is renamed into files/ under the same name; when that rename fails the info file is removed
// again. Fails with a text naming the step and its cause when no trash of the item's file system
// can take it, and on a file system whose trash list_trash does not read (the deletion could never
// be undone).
Result<TrashEntry> move_to_trash(const PathString& path);

// Every item of the home trash and of the trashes at the top of every mounted file system, read
// from their info files. Info files that cannot be read or parsed, and those whose item is missing,
// are skipped. Fails only when the home trash exists but cannot be read.
Result<std::vector<TrashEntry>> list_trash();

// The same, of the home trash and of the trashes of the file systems that hold `stored_paths` alone:
// no other mount is looked into, so that one that does not answer holds nothing up.
Result<std::vector<TrashEntry>> list_trash_holding(const std::vector<PathString>& stored_paths);

// Moves a trashed item (its `stored_path`) back to `target` and removes its info file. Never
// replaces anything that exists at `target`, and never creates the target's folder.
Status restore_from_trash(const PathString& stored_path, const PathString& target);

// The same for the item a deletion put in the trash, recorded as `expected`: it is restored only
// when the trash still holds that item, its info file naming the same original path and deletion
// date, and the item of the same kind, size and inode; otherwise nothing is touched.
Status restore_trashed_item(const TrashEntry& expected, const PathString& target);

// Whether list_trash reads the trashes at the top of file systems of this type.
bool trash_is_listed_on(std::string_view fs_type);

// The Path value of an info file: every byte outside A-Z a-z 0-9 - . _ ~ / as %XX.
std::string encode_trash_path(std::string_view path);
// The reverse; a "%" not followed by two hexadecimal digits stands for itself.
std::string decode_trash_path(std::string_view value);

// What an info file says: the path as written (decoded; relative to the trash's top folder when it
// does not start with "/") and the deletion time.
struct TrashInfo {
    PathString path;
    std::int64_t deleted_at = 0;
};

// The text of an info file, with the deletion time as local time.
std::string format_trash_info(std::string_view path_value, std::int64_t deleted_at);

// Reads an info file's text: the "[Trash Info]" group with a non-empty Path (without NUL bytes and,
// when relative, without "." or ".." components). DeletionDate "YYYY-MM-DDThh:mm:ss" is read as
// local time; a missing or malformed one gives 0. None when the text is not such a file.
std::optional<TrashInfo> parse_trash_info(std::string_view text);

}  // namespace quennel
