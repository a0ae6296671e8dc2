// The look of the whole interface: fonts and text sizes, spacing and widget metrics, the dark or
// light colour scheme of the Theme, and the zoom factor.
//
// apply_appearance installs all of it into a GUI context. Called outside a frame (at creation) it
// takes effect at once; called during a frame (theme switch, zoom step) it takes effect at the start
// of the next frame, so that a frame never mixes two appearances and the font atlas is never changed
// while a frame uses it. The installed state belongs to the context and is freed with it.
//
// Sizes in this interface are points; px() turns them into pixels at the current zoom.
//
// Index of this file:
// [SECTION] Installing the appearance
// [SECTION] Theme palette
// [SECTION] Colour schemes
// [SECTION] Metrics and style
// [SECTION] The installed appearance
#pragma once

#include <imgui.h>

#include <cstdint>

#include "settings/app_config.h"
#include "ui/fonts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Installing the appearance
//-----------------------------------------------------------------------------

// Zoom bounds and the value used for a `scale` that is not a finite number.
inline constexpr float min_zoom = 0.5f;
inline constexpr float max_zoom = 2.0f;

// The `scale` setting as applied: NaN and infinities give 1.0, other values are clamped to [0.5, 2].
float clamp_zoom(float scale);

// Installs fonts, text sizes, metrics, the colour scheme of theme and the zoom `scale`.
// font_size and scale are the settings' values; they are clamped here, never changed in the settings.
void apply_appearance(ImGuiContext* context, Theme theme, float font_size, float scale);

//-----------------------------------------------------------------------------
// [SECTION] Theme palette
//-----------------------------------------------------------------------------

// An opaque colour from 0xRRGGBB, and one with alpha from 0xRRGGBBAA.
constexpr ImU32 rgb(std::uint32_t hex) { return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF); }
constexpr ImU32 rgba(std::uint32_t hex) { return IM_COL32((hex >> 24) & 0xFF, (hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }
inline constexpr ImU32 transparent_colour = 0;

// ThemePalette: the sixteen colours every window and panel draws with, chosen by the dark-mode
// flag of the installed visuals. A value, rebuilt at the top of each window or panel.
struct ThemePalette {
    ImU32 panel;             // panel background
    ImU32 window;            // window background
    ImU32 control_fill;      // fill of ordinary buttons and boxes (transparent)
    ImU32 hover;             // background of a hovered element
    ImU32 field;             // background of text fields and wells
    ImU32 border;            // borders and separators
    ImU32 text;              // main text, window titles
    ImU32 text_muted;        // secondary text, captions, unselected choices
    ImU32 primary;           // links, focus, fill of primary buttons
    ImU32 on_primary;        // label and icon colour on a primary fill
    ImU32 selection;         // background of selected or chosen items
    ImU32 selection_strong;  // a stronger tint of the selection colour
    ImU32 clear;             // fully transparent: "no fill" where a colour is required
    ImU32 accent;            // amber: warnings and highlights
    ImU32 danger;            // destructive actions, error and alert icons
    ImU32 success;           // success states

    bool operator==(const ThemePalette&) const = default;
};

ThemePalette theme_palette(bool dark);

// The palette of the visuals installed in the current GUI context.
ThemePalette current_theme_palette();

//-----------------------------------------------------------------------------
// [SECTION] Colour schemes
//-----------------------------------------------------------------------------

// The colour scheme of a theme: every visual setting the appearance fixes (colours as ImU32).
struct ShadowStyle {
    ImVec2 offset;
    float blur = 0.0f;
    float spread = 0.0f;
    ImU32 colour = 0;
};

struct VisualScheme {
    bool dark_mode = true;
    ImU32 text;                   // main text colour (overrides the widgets' own)
    ImU32 weak_text;              // secondary text
    ImU32 noninteractive_fill;    // labels, frames, separators
    ImU32 noninteractive_border;  // 1 px
    ImU32 inactive_fill;          // buttons at rest
    ImU32 inactive_border;
    ImU32 hovered_fill;
    ImU32 hovered_border;
    ImU32 active_fill;  // pressed
    ImU32 active_border;
    ImU32 open_fill;  // an open menu button or drop-down
    ImU32 open_border;
    ImU32 selection_fill;
    ImU32 selection_stroke;
    ImU32 hyperlink;
    ImU32 faint_background;    // alternate rows of striped tables
    ImU32 extreme_background;  // text fields, wells
    ImU32 code_background;
    ImU32 warning_text;
    ImU32 error_text;
    ImU32 window_fill;
    ImU32 window_border;  // 1 px
    ImU32 panel_fill;
    ShadowStyle window_shadow;
    ShadowStyle popup_shadow;
    float widget_rounding = 4.0f;  // all five widget states
    float window_rounding = 10.0f;
    float menu_rounding = 6.0f;
    bool striped_rows = true;
};

VisualScheme visual_scheme(Theme theme);

//-----------------------------------------------------------------------------
// [SECTION] Metrics and style
//-----------------------------------------------------------------------------

// Metrics of the appearance in points (the same in both themes), before the zoom.
struct AppearanceMetrics {
    ImVec2 item_spacing{8.0f, 6.0f};
    ImVec2 button_padding{9.0f, 4.0f};
    float interact_min_height = 24.0f;
    float window_margin = 10.0f;
    float menu_margin = 6.0f;  // inner margin of menus and pop-ups: push it as WindowPadding
    float scroll_bar_width = 6.0f;
    float scroll_handle_min_length = 12.0f;
};
inline constexpr AppearanceMetrics appearance_metrics{};

// The complete toolkit style for a theme, the body text size (points) and a zoom factor: the stock
// dark or light style, scaled, with the metrics and the scheme above. Pure: nothing is installed.
ImGuiStyle appearance_style(Theme theme, float body_size_points, float zoom);

//-----------------------------------------------------------------------------
// [SECTION] The installed appearance
//-----------------------------------------------------------------------------

// What is installed in the current context (the defaults, Dark at 15 pt and zoom 1, until the first
// apply_appearance; then the values in effect, which a call during a frame changes at the next frame).
bool visuals_dark();
float zoom_factor();
inline float px(float points) { return points * zoom_factor(); }
// The body text's size in force over the default size (1 at 15 points): rows, icons and columns
// sized for that text are scaled by it.
float text_scale();

// The current context's font set (nullptr without a context); fonts asked for through it are
// baked between frames when missing.
FontSet* current_font_set();
ImFont* font(FontFamily family, float size_points);
ImFont* text_style_font(TextStyle style);

// Pushes a font for the scope of the object.
class ScopedFont {
public:
    explicit ScopedFont(ImFont* font) { ImGui::PushFont(font); }
    ScopedFont(FontFamily family, float size_points) : ScopedFont(font(family, size_points)) {}
    ~ScopedFont() { ImGui::PopFont(); }
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
};

}  // namespace quennel
