// The program's own files (settings, records, plans, known hosts): read as outside input, since
// anything may stand at their names, and saved through a temporary whose name tells which run made
// it. Records name the run that owns them, so that a later start acts only on runs it can judge.
//
// Index of this file:
// [SECTION] Runs
// [SECTION] Reading
// [SECTION] Saving
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Runs
//-----------------------------------------------------------------------------

// A process as a record names it: a pid means something only on its machine, in its boot and in its
// PID namespace, and only together with its start time (pids are handed on).
struct RunOwner {
    std::string machine;              // /etc/machine-id, else the boot id
    std::string boot;                 // the kernel's boot id
    std::uint64_t pid_namespace = 0;  // the inode of /proc/self/ns/pid
    std::int64_t pid = 0;
    std::uint64_t start_time = 0;  // in clock ticks after boot

    bool operator==(const RunOwner&) const = default;
};

// This process (read again after a fork).
const RunOwner& this_run();

enum class RunState {
    Running,    // that process is alive
    Ended,      // it is not: no process of that pid and start time on this machine since its boot
    Elsewhere,  // another machine or PID namespace, whose processes this one cannot see
};

RunState run_state(const RunOwner& owner);

// One line of printable text ("machine boot namespace pid start"), and back; none for anything
// else.
std::string run_owner_text(const RunOwner& owner);
std::optional<RunOwner> parse_run_owner(std::string_view text);

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

enum class OwnFileState { Read, Missing, Unreadable };

struct OwnFile {
    OwnFileState state = OwnFileState::Missing;
    std::string text;  // the whole file when read
    int error = 0;     // why it was unreadable: EINVAL for what is not a regular file, EFBIG for one over the bound
};

// The whole file at `path` (links followed) when it is a regular file of at most `max_bytes`.
// Nothing else is ever opened for reading: a FIFO, a device or a folder is checked through a
// descriptor that cannot read (O_PATH) and refused, so reading never blocks on a FIFO nor acts on a
// device; a file that grows past the bound while read is refused too.
OwnFile read_own_file(const PathString& path, std::size_t max_bytes);

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

// Whether a save may write at `path`: a regular file or nothing there, or a link (links followed)
// whose final target is a regular file of this user, or missing. A FIFO, a device, a folder, or a
// link to one or to another user's file is left as it is: EINVAL (EISDIR for a folder, EACCES for
// another user's file). A user who links the settings to /dev/null keeps that link.
Status own_file_writable(const PathString& path);

// The "{pid}-{start}-{scope}" part of a save temporary's name, the scope (16 hexadecimal digits)
// naming the owner's machine and PID namespace.
std::string own_temporary_tag(const RunOwner& owner);
std::string own_temporary_scope(const RunOwner& owner);

// Writes `content` as the whole of the file (write_file_replacing, after own_file_writable) through
// a temporary named for this run: ".{name}.quennel-tmp-{tag}-{random}".
Status save_own_file(const PathString& path, std::string_view content, mode_t new_file_mode = 0600);

// Removes, in `folder` and its subfolders down to `depth` levels (links never followed), the save
// temporaries of runs of this machine and PID namespace that have ended, and only regular files of
// this user. Returns how many went.
std::size_t clear_own_temporaries_of_ended_runs(const PathString& folder, int depth = 2);

}  // namespace quennel
