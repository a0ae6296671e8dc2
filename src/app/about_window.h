// The About window, drawn by the dialog slot for ModalDialog::About: the product, its version and
// description, the copyright, the experimental-software warning, the licences of what the program
// ships with and the "Don't show at startup" check box.
#pragma once

#include <span>
#include <string_view>

#include "ui/appearance.h"

namespace quennel {

struct App;

// One row of the licence list: the same texts in both languages.
struct AboutComponent {
    std::string_view component;
    std::string_view licence;
};

inline constexpr std::string_view about_copyright_line = "\u00A9 2025 Quennel";

// What the program is built from and ships with, in order; the first row is the program itself.
std::span<const AboutComponent> about_shipped_components();

// The whole content. The check box writes `hide_about_on_startup` and saves the settings at once;
// the title row's close control and "Close" set close_request.
void show_about_window(bool& close_request, App& app);

void show_about_product_lines();
void show_about_publisher();
void show_about_licences();
void about_section_caption(std::string_view text);
void about_component_row(const AboutComponent& row);
void show_about_close_row(const ThemePalette& palette, bool& close_request);

}  // namespace quennel
