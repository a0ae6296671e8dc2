#include "ui/lucide.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "ui/appearance.h"

namespace quennel {

namespace {

// The names of lucide_icon_names.txt with their codepoints in the icon font (the table is generated
// at configure time).
constexpr LucideIcon icons[] = {
#include "ui/lucide_icons.inc"
};

static_assert(std::is_sorted(std::begin(icons), std::end(icons), [](const LucideIcon& a, const LucideIcon& b) { return a.name < b.name; }));

[[noreturn]] void stop_unknown_icon(std::string_view name) {
    std::fprintf(stderr, "icone Lucide inconnue: %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::span<const LucideIcon> lucide_icon_set() { return icons; }

const LucideIcon* find_lucide_icon(std::string_view name) {
    const auto it =
        std::lower_bound(std::begin(icons), std::end(icons), name, [](const LucideIcon& icon, std::string_view n) { return icon.name < n; });
    return it != std::end(icons) && it->name == name ? &*it : nullptr;
}

LucideImage lucide_icon(std::string_view name, ImU32 tint, float size) {
    const LucideIcon* icon = find_lucide_icon(name);
    if (icon == nullptr) stop_unknown_icon(name);
    LucideImage image;
    image.icon = icon;
    image.tint = tint;
    image.size = std::max(0.0f, px(size));
    FontSet* fonts = current_font_set();
    if (fonts == nullptr) return image;
    float raster = 0.0f;
    ImFont* font = fonts->icon_font(size, raster);
    if (font == nullptr || raster <= 0.0f) return image;
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(icon->codepoint));
    if (glyph == nullptr) return image;
    // The icon font's em square is the icon's 24 x 24 drawing area: from the pen position across one
    // advance, from the ascent line (the top of the line) down by the raster's pixel height.
    const float k = image.size / raster;
    image.texture = font->ContainerAtlas->TexID;
    image.uv0 = ImVec2(glyph->U0, glyph->V0);
    image.uv1 = ImVec2(glyph->U1, glyph->V1);
    image.ink_min = ImVec2(glyph->X0 * k, glyph->Y0 * k);
    image.ink_max = ImVec2(glyph->X1 * k, glyph->Y1 * k);
    return image;
}

void draw_lucide_image(ImDrawList* draw_list, ImVec2 pos, const LucideImage& image) {
    if (image.texture == nullptr || (image.tint & IM_COL32_A_MASK) == 0) return;
    pos = ImVec2(std::floor(pos.x), std::floor(pos.y));
    draw_list->AddImage(image.texture, ImVec2(pos.x + image.ink_min.x, pos.y + image.ink_min.y),
                        ImVec2(pos.x + image.ink_max.x, pos.y + image.ink_max.y), image.uv0, image.uv1, image.tint);
}

void show_lucide_image(const LucideImage& image) {
    // On a line whose text is aligned to the frame padding, the icon is centred on the text.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float text_offset = window->DC.CurrLineTextBaseOffset;
    const float offset = text_offset > 0.0f ? std::max(0.0f, text_offset + (ImGui::GetFontSize() - image.size) * 0.5f) : 0.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(image.size, image.size + offset));
    if (ImGui::IsItemVisible()) draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + offset), image);
}

WidgetResponse show_lucide_icon(std::string_view name, ImU32 tint, const char* str_id) {
    const LucideImage image = lucide_icon(name, tint, 13.0f);
    const float side = std::max(px(20.0f), image.size);
    const ImGuiID id = str_id ? ImGui::GetID(str_id) : ImGui::GetID(name.data(), name.data() + name.size());
    const WidgetResponse response = interactive_item(id, ImVec2(side, side));
    const float inset = (side - image.size) * 0.5f;
    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(response.min.x + inset, response.min.y + inset), image);
    return response;
}

}  // namespace quennel
