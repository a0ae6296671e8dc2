// What F5 (copy) and F6 (move) to the other pane do, decided from the two tabs: nothing, a refusal,
// a local copy or move, an upload, a download or an extraction of archive entries, with everything
// the operation needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ops/ops_texts.h"
#include "pane/tab.h"

namespace quennel {

// One selected entry of an archive tab: its path inside the archive, its name and folder flag.
struct ArchiveSelectionEntry {
    ArchivePath inner_path;
    std::string name;
    bool is_dir = false;
};

// One selected entry of a remote tab: its absolute remote path, name, size and folder flag.
struct RemoteSelectionEntry {
    RemotePath remote_path;
    std::string name;
    std::uint64_t size = 0;
    bool is_dir = false;
};

// The listing's entries whose paths are among the selected paths, in listing order (selected paths
// no longer listed give nothing, nor do entries that make no path of the location).
std::vector<ArchiveSelectionEntry> selected_archive_entries(const std::vector<FileEntry>& listing, const std::vector<PathString>& selected,
                                                            std::string_view virtual_root);
std::vector<RemoteSelectionEntry> selected_remote_entries(const std::vector<FileEntry>& listing, const std::vector<PathString>& selected,
                                                          const RemoteLocation& remote);

struct OtherPanePlan {
    struct Nothing {};
    struct Refused {
        std::string text;  // shown under the title "Action not allowed"
    };
    struct LocalCopyMove {
        bool is_move = false;
        std::vector<LocalPath> sources;
        LocalPath destination;
    };
    struct Upload {
        std::string label;
        ConnectionParams params;
        std::vector<LocalPath> sources;
        RemotePath remote_folder;
    };
    struct Download {
        std::string label;
        ConnectionParams params;
        std::vector<RemoteSelectionEntry> items;
        LocalPath destination;
    };
    struct Extract {
        std::string label;
        std::vector<std::string> disk_keys;  // sorted, without duplicates
        LocalPath archive;
        LocalPath destination;  // the entries are copied out by the transfer engine (fs/archive_transfer_jobs.h)
    };
    using Value = std::variant<Nothing, Refused, LocalCopyMove, Upload, Download, Extract>;
    Value value;
};

// The decision for the active tab of the active pane (source) and of the other pane (destination).
// Labels are in the interface language of this moment. The paths of the plan are typed from the
// tabs' paths; a local tab or a remote folder whose path makes no path of its kind refuses with
// not_a_local_folder_text() / not_in_this_location_text().
OtherPanePlan plan_copy_move_to_other_pane(const Tab& source, const Tab& destination, bool is_move);

// The same decision for paths of the local file system given as text (files dropped onto a pane by
// another program) into a folder of the destination tab (its own, or a folder row of it): a
// refusal, a local copy or move, or an upload.
OtherPanePlan plan_copy_move_of_local_paths(const std::vector<PathString>& sources, const Tab& destination, const PathString& folder,
                                            bool is_move);

}  // namespace quennel
