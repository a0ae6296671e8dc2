// The editor's files on the local disk: reading a file for editing, its size and modification time
// (what a save compares to notice a change made by another program), replacing its content safely,
// its write permission, and the private folder of the working copies of remote and archive files.
// Every call here may wait on the disk: they run in the editor's tasks, never on the UI thread.
//
// Index of this file:
// [SECTION] Reading a file for editing
// [SECTION] Replacing a file's content
// [SECTION] Write permission
// [SECTION] Working copies
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/format.h"
#include "core/result.h"
#include "editor/text_codec.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a file for editing
//-----------------------------------------------------------------------------

// What a file's metadata says: its size and its last modification time (links followed).
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool operator==(const FileStamp&) const = default;
};

Result<FileStamp> read_file_stamp(const LocalPath& path);

// What read_text_file_for_editing gives.
struct EditorLoadResult {
    struct Loaded {
        TextDocument document;
        FileStamp stamp;  // as read before the content
    };
    struct TooLarge {
        std::uint64_t size = 0;
    };
    struct NotText {};
    struct IoError {
        std::string message;  // the system's error, in the interface language
    };
    std::variant<Loaded, TooLarge, NotText, IoError> value;
};

// Reads and decodes a file: only a regular file is opened (a FIFO or a device is refused at once,
// never waited on); a file above editing_limit gives TooLarge without a byte read, and so does one
// that grew past it while it was read.
EditorLoadResult read_text_file_for_editing(const LocalPath& path);

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

// Replaces the file's content with `bytes` through the local safe replacement (write_file_replacing):
// a new file gets the permissions of the process's file-creation mask.
Status write_file_atomically(const LocalPath& path, std::string_view bytes);

//-----------------------------------------------------------------------------
// [SECTION] Write permission
//-----------------------------------------------------------------------------

// Whether the file is write-protected: no write permission bit at all, or none for the running
// user (a program run by root is only stopped by the first).
bool is_write_protected(const LocalPath& path);

// Gives the file's owner the write permission (u+w); the system's error when that is refused.
Status remove_write_protection(const LocalPath& path);

//-----------------------------------------------------------------------------
// [SECTION] Working copies
//-----------------------------------------------------------------------------

// The folder of the working copies of remote and archive files: "quennel_edit" in the private
// per-user temporary folder (or in `root` when given), created with mode 0700 and checked: a real
// folder (not a link), owned by the user, with no permission for anyone else.
Result<LocalPath> working_copy_folder(const std::optional<LocalPath>& root = std::nullopt);

// The working copy of a file of that name in the folder (a name that is not a plain name becomes
// "file" / "fichier").
LocalPath working_copy_path(const LocalPath& folder, std::string_view name);

}  // namespace quennel
