// The two windows of the dialog slot that tell about the program: the About window
// (ModalDialog::About) and the keyboard-shortcuts help (ModalDialog::Help), which leads to it.
// Their window settings and contents are declared with the slot's (modal_dialog_window.h).
//
// About: the product, its version and description, the copyright, the experimental-software
// warning, the licences of what the program ships with (a click on one asks for its text to be
// opened), and the "Don't show at startup" check box, which writes `hide_about_on_startup` and saves
// the settings at once; the title row's close control and "Close" close it. Its links are opened by
// the dialog slot after the window (DialogFrameResult::open).
//
// Help: at least 420 points wide, the title row, the two-column striped table of the shortcuts,
// then the button row: "Close" and "About" to its left, which puts About in the slot.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/shortcuts.h"
#include "core/text.h"
#include "platform/local_files.h"

namespace quennel {

// One row of the licence list, in the interface language.
struct AboutComponent {
    TextPair component;
    TextPair licence;
    // The shared libraries of the program this row covers, by file name up to ".so"
    // ("libpoppler-cpp"), separated by spaces; empty for what is built in.
    std::string_view libraries;
    // Its licence text in the licence folder: "{licence_file}.txt".
    std::string_view licence_file;
};

// What the program is built from, links and ships with, in order; the first row is the program
// itself. Every shared library the executable needs is on a row (checked against the build's link).
std::span<const AboutComponent> about_shipped_components();

// The licence texts: the "licenses" folder beside the executable, or share/doc/quennel/licenses
// beside the "bin" folder of an installed one; none when the executable's place is unknown.
std::optional<LocalPath> licence_folder();

}  // namespace quennel
