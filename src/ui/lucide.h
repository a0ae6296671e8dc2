// The line icon set: the icons of lucide_icon_names.txt from the Lucide icon font (ISC licence),
// addressed by name, drawn at an exact square size and tinted by the caller. The glyphs live in the
// font atlas (fonts.h).
#pragma once

#include <imgui.h>

#include <span>
#include <string_view>

#include "ui/widgets.h"

namespace quennel {

struct LucideIcon {
    std::string_view name;  // lower case, words joined by "-"
    char32_t codepoint;     // in the icon font
};

// The icons of lucide_icon_names.txt, sorted by name.
std::span<const LucideIcon> lucide_icon_set();

// Exact, case-sensitive lookup; nullptr for a name that is not in the set.
const LucideIcon* find_lucide_icon(std::string_view name);

// How to draw one icon this frame: the glyph's place in the atlas texture and where its ink sits in
// the size x size square. Valid for the current frame (the atlas may be rebuilt between frames).
struct LucideImage {
    const LucideIcon* icon = nullptr;
    ImTextureID texture = nullptr;
    ImVec2 uv0, uv1;          // the glyph's ink box in the atlas
    ImVec2 ink_min, ink_max;  // the ink box inside the square, in pixels from its top-left corner
    float size = 0.0f;        // side of the square in pixels (zoom applied)
    ImU32 tint = IM_COL32_WHITE;
};

// The image of the named icon at size x size points, multiplied by tint. Draws nothing by itself.
// A name outside the set is an internal error: the program stops with "icone Lucide inconnue: {name}".
LucideImage lucide_icon(std::string_view name, ImU32 tint, float size);

// Adds the image as an item of its square size at the cursor (like ImGui::Image); on a line whose
// text is aligned to the frame padding it is centred on the text.
void show_lucide_image(const LucideImage& image);
// Draws the image with its square's top-left corner at pos.
void draw_lucide_image(ImDrawList* draw_list, ImVec2 pos, const LucideImage& image);

// A frameless button at least 20 x 20 points whose only content is the icon at 13 points. str_id
// defaults to the icon name (repeated buttons of one name need a PushID around them). The button is
// the last item afterwards, for hover texts.
WidgetResponse show_lucide_icon(std::string_view name, ImU32 tint, const char* str_id = nullptr);

}  // namespace quennel
