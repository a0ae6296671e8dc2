// Reaching below a destination folder without ever leaving it: every folder is made and opened
// component by component from the destination's own descriptor, never through a symbolic link
// (the files are written by fs/confined_file_system.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/result.h"
#include "platform/local_files.h"

namespace quennel {

class SafeDestination {
public:
    // The folder must exist (it is the one the user chose, which may itself be reached through a link).
    static Result<SafeDestination> open(const LocalPath& folder);

    const LocalPath& folder() const { return folder_; }

    // The descriptor of the folder at `relative` ("/"-separated plain names, "" for the destination),
    // each missing folder made (0777 less the umask). A link or an item that is not a folder on the
    // way gives archive_texts::link_in_the_way.
    Result<UniqueFd> make_folders(std::string_view relative) const;

    // The same, none made: a missing folder gives the system's error.
    Result<UniqueFd> open_folders(std::string_view relative) const;

    // Whether anything (a link included, not followed) has the name at `relative`.
    bool exists(std::string_view relative) const;

private:
    SafeDestination(LocalPath folder, UniqueFd fd) : folder_(std::move(folder)), fd_(std::move(fd)) {}

    LocalPath folder_;
    UniqueFd fd_;
};

// The local path of `relative` below the folder (for the messages).
LocalPath path_below(const LocalPath& folder, std::string_view relative);

}  // namespace quennel
