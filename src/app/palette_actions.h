// What a row of the command palette stands for, and carrying it out once the palette has closed.
//
// Adding a palette command: its value in PaletteAction::Command, its row in palette_command_rows
// (palette_items.cpp, at its place in the order) and its case in carry_out_palette_action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "settings/app_config.h"

namespace quennel {

struct App;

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

}  // namespace quennel
