#include "ui/lucide.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/appearance.h"

namespace quennel {

namespace {

// Names and codepoints of the icon font's codepoints.json (lucide-static 0.577.0); "unlock" is the
// open padlock, which the font also lists as "lock-open".
constexpr std::array<LucideIcon, 88> icons{{
    {"app-window", 0xE426},
    {"archive", 0xE041},
    {"archive-restore", 0xE2CD},
    {"arrow-down", 0xE042},
    {"arrow-left", 0xE048},
    {"arrow-right", 0xE049},
    {"arrow-right-left", 0xE417},
    {"arrow-up", 0xE04A},
    {"check", 0xE06C},
    {"chevron-down", 0xE06D},
    {"chevron-left", 0xE06E},
    {"chevron-right", 0xE06F},
    {"chevron-up", 0xE070},
    {"circle-check", 0xE226},
    {"circle-help", 0xE082},
    {"clock", 0xE087},
    {"copy", 0xE09E},
    {"corner-down-right", 0xE0A2},
    {"corner-left-up", 0xE0A4},
    {"download", 0xE0B2},
    {"ellipsis", 0xE0B6},
    {"eye", 0xE0BA},
    {"eye-off", 0xE0BB},
    {"file-archive", 0xE30D},
    {"file-code", 0xE0C3},
    {"file-cog", 0xE316},
    {"file-down", 0xE318},
    {"file-lock", 0xE31E},
    {"file-pen-line", 0xE320},
    {"file-plus", 0xE0C9},
    {"file-text", 0xE0CC},
    {"film", 0xE0D0},
    {"filter", 0xE0DC},
    {"fingerprint", 0xE2CB},
    {"folder", 0xE0D7},
    {"folder-git-2", 0xE40A},
    {"folder-open", 0xE247},
    {"folder-plus", 0xE0D9},
    {"git-compare-arrows", 0xE553},
    {"globe", 0xE0E8},
    {"grid-2x2", 0xE4FF},
    {"hard-drive", 0xE0ED},
    {"history", 0xE1F5},
    {"house", 0xE0F5},
    {"image", 0xE0F6},
    {"info", 0xE0F9},
    {"key-round", 0xE4A3},
    {"keyboard", 0xE284},
    {"languages", 0xE0FE},
    {"layout-grid", 0xE0FF},
    {"list", 0xE106},
    {"list-ordered", 0xE1D1},
    {"loader-circle", 0xE10A},
    {"lock", 0xE10B},
    {"moon", 0xE11E},
    {"music", 0xE122},
    {"panel-left", 0xE12A},
    {"panel-left-open", 0xE21D},
    {"panel-right", 0xE431},
    {"pause", 0xE12E},
    {"pencil", 0xE1F9},
    {"pencil-ruler", 0xE4F1},
    {"pin", 0xE259},
    {"play", 0xE13C},
    {"plug", 0xE37F},
    {"plus", 0xE13D},
    {"replace", 0xE3DB},
    {"rotate-cw", 0xE149},
    {"save", 0xE14D},
    {"scissors", 0xE14E},
    {"search", 0xE151},
    {"settings", 0xE154},
    {"shield-alert", 0xE1FE},
    {"shield-check", 0xE1FF},
    {"shield-x", 0xE200},
    {"star", 0xE176},
    {"sun", 0xE178},
    {"sun-moon", 0xE2B2},
    {"terminal", 0xE181},
    {"trash-2", 0xE18E},
    {"triangle-alert", 0xE193},
    {"type", 0xE198},
    {"undo-2", 0xE2A1},
    {"unlock", 0xE10C},
    {"unplug", 0xE45D},
    {"x", 0xE1B2},
    {"zoom-in", 0xE1B6},
    {"zoom-out", 0xE1B7},
}};

static_assert(std::is_sorted(icons.begin(), icons.end(), [](const LucideIcon& a, const LucideIcon& b) { return a.name < b.name; }));

[[noreturn]] void stop_unknown_icon(std::string_view name) {
    std::fprintf(stderr, "icone Lucide inconnue: %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::span<const LucideIcon> lucide_icon_set() { return icons; }

const LucideIcon* find_lucide_icon(std::string_view name) {
    const auto it = std::lower_bound(icons.begin(), icons.end(), name, [](const LucideIcon& icon, std::string_view n) { return icon.name < n; });
    return it != icons.end() && it->name == name ? &*it : nullptr;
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
