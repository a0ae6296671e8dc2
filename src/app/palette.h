// The command palette's model: what a row stands for and carrying it out once the palette has
// closed, the rows (the fixed command rows, then the places: favorites, drives, open tabs, recent
// folders), rebuilt every frame the palette is open and filtered by its query, the match of the
// query in a row's label, the recently visited folders it offers and what the App keeps of the open
// palette between frames. The window is palette_window.h.
//
// Adding a palette command: its value in PaletteAction::Command, its row in the palette's own rows
// (palette.cpp, at its place in the order) and its case in carry_out_palette_action; a tool's
// commands are rows of its entry in the tool table (app_tools.h), placed among them.
//
// Index of this file:
// [SECTION] Actions
// [SECTION] Rows
// [SECTION] Matching the query
// [SECTION] Recent folders
// [SECTION] Palette state
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "core/text.h"
#include "pane/tab.h"
#include "platform/drives.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Actions
//-----------------------------------------------------------------------------

struct PaletteAction {
    // The commands; most do exactly what their keyboard shortcut does.
    enum class Command : std::uint8_t {
        NewFolder,
        NewFile,
        Rename,
        Delete,
        DeletePermanently,
        Undo,
        ShowJournal,
        Refresh,
        ToggleHidden,
        ToggleSidebar,
        QuickView,
        NewTab,
        CloseTab,
        ShowHelp,
        SaveLayout,
        TogglePin,
        ZoomIn,
        ZoomOut,
        ZoomReset,
        CopyToOtherPane,
        MoveToOtherPane,
        Paste,
        BatchRename,
        Search,
        Edit,
        CompressVideo,
        CompressToZip,
        CompareSync,
        AnalyzeDiskUsage,
        OpenConnection,
    };
    // Opens the folder in the active tab.
    struct GoTo {
        PathString path;
        bool operator==(const GoTo&) const = default;
    };
    // Makes the side active and the tab at index its active tab.
    struct ActivateTab {
        Side side = Side::Left;
        std::size_t index = 0;
        bool operator==(const ActivateTab&) const = default;
    };

    using Value = std::variant<Command, GoTo, ActivateTab>;
    Value value;

    bool operator==(const PaletteAction&) const = default;
};

// A new palette state: empty query, first row highlighted (an open palette starts over).
void open_command_palette(App& app);

// Runs the action on the side active now (the zoom commands mark the appearance for re-applying).
void carry_out_palette_action(App& app, const PaletteAction& action);

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

enum class PaletteGroup : std::uint8_t { Commands, Places };

// "Commandes" / "Commands", "Aller a" / "Go to".
std::string_view palette_group_header(PaletteGroup group);

struct PaletteItem {
    std::string_view icon;  // a line icon of the embedded set
    std::string label;
    std::optional<std::string> detail;  // key hint of a command, kind of a place
    PaletteAction action;
    PaletteGroup group = PaletteGroup::Commands;
};

// One fixed command row; an empty key hint gives no detail.
struct PaletteCommandRow {
    std::string_view icon;
    TextPair label;
    TextPair key_hint;
    PaletteAction::Command command;
};

// The command rows in their order: the palette's own and the tools'.
std::span<const PaletteCommandRow> palette_command_rows();

// What the place rows are made of.
struct PalettePlaces {
    const std::vector<PathString>& favorites;
    const std::vector<DriveInfo>& drives;
    const Pane& left;
    const Pane& right;
    const std::vector<PathString>& recent_folders;
};

// The command rows, then favorites, drives, open tabs (left pane, then right) and recent folders.
std::vector<PaletteItem> build_palette_items(const PalettePlaces& places);

// "{label}  {root}", the root without its trailing separators.
std::string palette_drive_label(const DriveInfo& drive);

// The rows whose lower-cased label contains the filter text (all of them for an empty filter), in
// their order.
std::vector<PaletteItem> filter_palette_items(std::vector<PaletteItem> items, std::string_view filter);

//-----------------------------------------------------------------------------
// [SECTION] Matching the query
//-----------------------------------------------------------------------------

// The filter text of a query: trimmed of Unicode white space, then lower-cased.
std::string palette_filter_text(std::string_view query);

// Bytes [begin, end) of the label, on character boundaries of the label as written.
struct LabelMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const LabelMatch&) const = default;
};

// The first occurrence of filter (already lower-cased, not empty) in the lower-cased label, mapped
// back onto the label: every character of the label whose lower-case form takes part in the
// occurrence is inside the range, so a character whose lower-case form has another length is never
// split. None when the label does not contain it.
std::optional<LabelMatch> find_label_match(std::string_view label, std::string_view filter);

//-----------------------------------------------------------------------------
// [SECTION] Recent folders
//-----------------------------------------------------------------------------

// The recently visited folders that the palette offers: the back histories of both panes' local
// tabs, without the two folders shown, each folder once, only folders that exist. The existence
// checks run as a task, once when the palette opens and again when its query changes, never on
// every frame and never blocking the frame beyond a short wait.

inline constexpr std::size_t palette_recent_folder_limit = 8;
// How long the frame that starts a check waits for it, so that the rows usually come at once.
inline constexpr std::chrono::milliseconds palette_folder_check_wait{30};

// The candidates in order, without touching the disk: left pane then right pane, tabs in order,
// local tabs only, each back history from the most recent; the folders of the two active tabs
// left out, each folder once (paths compared component by component). Empty when a pane has no
// active tab.
std::vector<PathString> palette_folder_candidates(const Pane& left, const Pane& right);

// The candidates that are folders now (a symbolic link does not count), in order, at most 8.
std::vector<PathString> existing_palette_folders(const std::vector<PathString>& candidates);

struct RecentFolders {
    std::vector<PathString> folders;           // the result of the last finished check
    std::optional<std::string> checked_query;  // the query the last check was started for
    std::optional<Receiver<Result<std::vector<PathString>>>> pending;
    std::size_t checks_started = 0;
};

// Starts a check when the query is not the one last checked (the folders shown so far stay until it
// answers), waits for a check it started at most `wait`, and takes the result of a finished one (a
// check that got no thread leaves the folders as they were). The checking task asks for a repaint
// when it answers.
void update_recent_folders(RecentFolders& recent, TaskService& tasks, const std::string& query, const Pane& left, const Pane& right,
                           const RepaintHandle& repaint, std::chrono::milliseconds wait = palette_folder_check_wait);

//-----------------------------------------------------------------------------
// [SECTION] Palette state
//-----------------------------------------------------------------------------

// What the App keeps of the open command palette between frames.
struct PaletteState {
    std::string query;            // exactly as typed
    std::size_t highlighted = 0;  // row index into the filtered rows
    RecentFolders recent;
};

}  // namespace quennel
