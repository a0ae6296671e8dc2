// The two windows of the dialog slot that tell about the program: the About window
// (ModalDialog::About) and the keyboard-shortcuts help (ModalDialog::Help), which leads to it.
// Their window settings and contents are declared with the slot's (modal_dialog_window.h).
//
// About: the product, its version and description, the copyright, the experimental-software
// warning, the licences of what the program ships with and the "Don't show at startup" check box,
// which writes `hide_about_on_startup` and saves the settings at once; the title row's close
// control and "Close" close it.
//
// Help: at least 420 points wide, the title row, the two-column striped table of the shortcuts,
// then the button row: "Close" and "About" to its left, which puts About in the slot.
#pragma once

#include <span>
#include <string_view>

#include "core/text.h"

namespace quennel {

// One row of the licence list: the same texts in both languages.
struct AboutComponent {
    std::string_view component;
    std::string_view licence;
};

// What the program is built from and ships with, in order; the first row is the program itself.
std::span<const AboutComponent> about_shipped_components();

struct ShortcutHelpRow {
    TextPair keys;  // the same text twice where both languages agree
    TextPair description;
};

// The 35 rows of the help's table, in order.
std::span<const ShortcutHelpRow> shortcut_help_rows();

}  // namespace quennel
