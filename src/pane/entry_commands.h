// The commands on the entries of a listing: the entry context menu as data (its commands and which
// items it shows for an entry), and what the Properties window summarises of some entries.
//
// Index of this file:
// [SECTION] Entry context menu
// [SECTION] Properties
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "pane/tab.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Entry context menu
//-----------------------------------------------------------------------------

enum class ContextCommand : std::uint8_t {
    Open = 0,
    Edit = 1,
    Rename = 2,
    Delete = 3,
    Properties = 4,
    ToggleFavorite = 5,
    ExtractHere = 6,
    ExtractTo = 7,
    CompressVideo = 8,  // a video file of a local tab: its compression window
};

// Whether this build carries out the command. A command whose subsystem is not part of the
// build is left out of the menu; its subsystem enables it here and carries it out by its entry in
// the application's tool table (a tool's) or a case of run_entry_context_command.
bool context_command_available(ContextCommand command);

// What the menu is given about its entry.
struct ContextMenuEntry {
    std::string_view extension = {};  // lower case, empty for folders
    bool is_dir = false;
    bool is_favorite = false;
    bool remote_tab = false;
    bool archive_tab = false;
};

struct ContextMenuItem {
    bool separator = false;  // a separator line; the other fields are unused
    std::string_view icon = {};
    TextPair label = {};
    TextPair hint = {};  // empty: no shortcut hint
    ContextCommand command = ContextCommand::Open;
};

// The menu's items in order, separators included, for the entry and the kind of tab. Items of
// unavailable commands are left out, and so are separators that would then stand first, last or
// next to another separator.
std::vector<ContextMenuItem> context_menu_items(const ContextMenuEntry& entry);

//-----------------------------------------------------------------------------
// [SECTION] Properties
//-----------------------------------------------------------------------------

struct PropertiesCounts {
    std::uint64_t file_count = 0;
    std::uint64_t folder_count = 0;
    std::uint64_t size = 0;  // of the files only; folder contents are not counted
};

// Over the tab's entries (".." skipped) whose path equals one of the paths: a folder adds one
// folder, any other entry one file and its size.
PropertiesCounts count_properties(const Tab& tab, const std::vector<PathString>& paths);

// The texts of the window, in the interface language.
std::string properties_heading(const std::vector<PathString>& paths);  // the one path, or "{n} items selected"
std::string properties_files_line(std::uint64_t files);
std::string properties_folders_line(std::uint64_t folders);
std::string properties_size_line(std::uint64_t size);

}  // namespace quennel
