// The rows of the command palette: the fixed command rows, then the places (favorites, drives, open
// tabs, recent folders), rebuilt every frame the palette is open and filtered by its query.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/palette_actions.h"
#include "core/text.h"
#include "pane/tab.h"
#include "platform/drives.h"

namespace quennel {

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

// The command rows in their order.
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

}  // namespace quennel
