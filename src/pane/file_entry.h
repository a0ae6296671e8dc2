// One row of a listing: a local, remote or archive item, or the ".." row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/path_text.h"

namespace quennel {

// The folder of a listing's entries, shared by all of them (normalized path text).
using SharedFolder = std::shared_ptr<const PathString>;

struct FileEntry {
    // The name as text: invalid UTF-8 bytes of a local name become U+FFFD; ".." for the parent row.
    std::string name;
    // The folder that holds the entry; for the ".." row, the parent folder itself.
    SharedFolder folder;
    // The file name's bytes when they differ from `name` (a name that is not valid UTF-8).
    std::shared_ptr<const std::string> raw_name;
    // Lower-case extension without the dot; empty for folders and names without one.
    std::string extension;
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
    bool is_link = false;
    bool is_hidden = false;
    bool is_parent = false;

    // The name as stored in its folder (bytes); empty for the ".." row.
    std::string_view file_name() const;
    // The full path: folder joined with the file name (the parent folder for "..").
    PathString path() const;
    void append_path(std::string& out) const;
    // Whether the full path is exactly this normalized path text (no allocation).
    bool has_path(std::string_view normalized) const;
};

// The ".." row of a folder whose parent is `parent`.
FileEntry make_parent_entry(std::string_view parent);

// The extension rule: the text after the last "." of the name, lower-cased; none when the name has
// no "." or its only "." is the first character; empty for a name ending in ".".
std::string extension_of_name(std::string_view name);

}  // namespace quennel
