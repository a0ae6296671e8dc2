// Writing below a destination folder without ever leaving it: every folder is made and opened
// component by component from the destination's own descriptor, never through a symbolic link;
// every file is written to a temporary name in its folder and renamed over its final name only when
// complete, so a failure or a cancel leaves no partial file under a final name.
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

// The next bytes of a file's data (0 at its end) or the error.
using DataReader = std::function<Result<std::size_t>(std::span<char>)>;

// A write that failed for want of room; the run stops there.
struct WriteFailure {
    std::string text;
    bool stop = false;  // disk full, or the data disagrees with its stated size
};

class SafeDestination {
public:
    // The folder must exist (it is the one the user chose, which may itself be reached through a link).
    static Result<SafeDestination> open(const LocalPath& folder);

    const LocalPath& folder() const { return folder_; }

    // The descriptor of the folder at `relative` ("/"-separated plain names, "" for the destination),
    // each missing folder made (0777 less the umask). A link or an item that is not a folder on the
    // way gives archive_texts::link_in_the_way.
    Result<UniqueFd> make_folders(std::string_view relative) const;

    // Whether anything (a link included, not followed) has the name at `relative`.
    bool exists(std::string_view relative) const;

    // Writes the file at `relative` (its folders made) from the reader: to a temporary name, then
    // renamed over the final name (an existing file or link is replaced, a folder is not). When a
    // size is stated and the destination's disk has less room, nothing is written. `modified`: the
    // file's modification time, when given.
    std::optional<WriteFailure> write_file(std::string_view relative, std::optional<std::uint64_t> stated_size, const DataReader& read,
                                           std::optional<FileTime> modified = std::nullopt) const;

private:
    SafeDestination(LocalPath folder, UniqueFd fd) : folder_(std::move(folder)), fd_(std::move(fd)) {}
    // The folder of the last file written, opened again only when the next file lies elsewhere.
    Result<int> folder_of_file(std::string_view folder_relative) const;

    LocalPath folder_;
    UniqueFd fd_;
    mutable std::string last_folder_;
    mutable UniqueFd last_folder_fd_;
};

// The local path of `relative` below the folder (for the messages).
LocalPath path_below(const LocalPath& folder, std::string_view relative);

}  // namespace quennel
