// The keyboard-shortcuts help, drawn by the dialog slot for ModalDialog::Help.
#pragma once

#include <span>
#include <string_view>

#include "core/text.h"
#include "ui/appearance.h"

namespace quennel {

struct ShortcutHelpRow {
    TextPair keys;  // the same text twice where both languages agree
    TextPair description;
};

// The 35 rows of the table, in order.
std::span<const ShortcutHelpRow> shortcut_help_rows();

// At least 420 points wide: the title row, the two-column striped table of the shortcuts, then the
// button row: "Close" (sets close_request) and "About" to its left (sets about_request).
void show_shortcuts_window(bool& close_request, bool& about_request);
void show_shortcuts_table();
void show_shortcuts_close_row(const ThemePalette& palette, bool& close_request, bool& about_request);

}  // namespace quennel
