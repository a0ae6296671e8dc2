/*
 * Compares the built-in icon table with the icon package's JSON and with the glyphs of the
 * embedded font, then checks lookup, drawing and clicks. lucide_icon turns a name, tint and size
 * into an image, show_lucide_image places it as an ImGui item, and show_lucide_icon draws one that
 * reports clicks. find_lucide_icon returns null for an unknown name, where lucide_icon ends the
 * process. The drawing tests render frames headlessly and read the vertices back through
 * drawn_with_texture.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "support/headless_ui.h"
#include "ui/appearance.h"
#include "ui/embedded_fonts.h"
#include "ui/lucide.h"

namespace quennel::test {
namespace {

constexpr const char* codepoints_json = QUENNEL_DEPS_DIR "/npm/node_modules/lucide-static/font/codepoints.json";

// Every name of the set is in the pinned package's codepoints.json with the same codepoint, and the
// icon font built into the program has a glyph for it.
TEST(LucideIcons, EveryNameIsAGlyphOfThePinnedIconFont) {
    std::ifstream in(codepoints_json);
    ASSERT_TRUE(in) << codepoints_json;
    const nlohmann::json codepoints = nlohmann::json::parse(in);

    const auto font = embedded_font(EmbeddedFont::Lucide);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // FreeType reads the face from this memory without copying it, so the font bytes must outlive
    // the face.
    ASSERT_EQ(FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);

    const auto icons = lucide_icon_set();
    // The exact count has to be changed together with the table whenever an icon is added or
    // removed.
    EXPECT_EQ(icons.size(), 88u);
    std::set<std::string_view> names;
    for (const LucideIcon& icon : icons) {
        SCOPED_TRACE(std::string(icon.name));
        EXPECT_TRUE(names.insert(icon.name).second) << "duplicate";
        const auto it = codepoints.find(std::string(icon.name));
        ASSERT_NE(it, codepoints.end()) << "not in codepoints.json";
        EXPECT_EQ(it->get<std::uint32_t>(), static_cast<std::uint32_t>(icon.codepoint));
        EXPECT_NE(FT_Get_Char_Index(face, icon.codepoint), 0u) << "no glyph in lucide.ttf";
    }
    // "unlock" is the open padlock the package also calls "lock-open".
    EXPECT_EQ(codepoints.at("lock-open").get<std::uint32_t>(), static_cast<std::uint32_t>(find_lucide_icon("unlock")->codepoint));
    // The face goes before the library: closing the library also frees the faces it still holds,
    // and the handle would then dangle.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(LucideIcons, LookupIsExactAndCaseSensitive) {
    struct Case {
        const char* name;
        bool found;
    };
    // The rejected names sit close to accepted ones: other case, stray spaces, a file suffix, a
    // bare prefix. lock-open is refused although the package knows it, since the table lists that
    // icon as unlock.
    for (const Case& c : {Case{"x", true}, Case{"unlock", true}, Case{"zoom-out", true}, Case{"app-window", true}, Case{"folder-git-2", true},
                          Case{"X", false}, Case{" x", false}, Case{"x ", false}, Case{"x.svg", false}, Case{"lock-open", false},
                          Case{"", false}, Case{"folder-", false}, Case{"zoom", false}}) {
        SCOPED_TRACE(c.name);
        const LucideIcon* icon = find_lucide_icon(c.name);
        EXPECT_EQ(icon != nullptr, c.found);
        if (icon) {
            EXPECT_EQ(icon->name, c.name);
        }
    }
}

TEST(LucideIconsDeathTest, UnknownNameStopsTheProgram) {
    // The threadsafe style runs the binary again for the dying statement instead of continuing in
    // a plain fork. The second argument of EXPECT_DEATH is matched against what that process
    // writes to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lucide_icon("X", IM_COL32_WHITE, 13.0f), "icone Lucide inconnue: X");
    EXPECT_DEATH(lucide_icon("lock-open", IM_COL32_WHITE, 13.0f), "icone Lucide inconnue: lock-open");
}

// The vertices of the draw commands that use the atlas texture, with their bounds and colours.
struct Drawn {
    // The bounds start inverted so the first vertex sets both corners; with no vertex they stay
    // inverted, so check vertices before using them.
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    int vertices = 0;
    std::set<ImU32> colours;
};

// Walks the indices of each command rather than the vertex buffer, because one buffer can serve
// commands with different textures. A vertex shared by two triangles is counted twice: a quad of 4
// vertices and 6 indices adds 6.
Drawn drawn_with_texture(ImTextureID texture) {
    Drawn d;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != texture || cmd.UserCallback) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are relative to the command's VtxOffset, which can be above zero in a
                // large list.
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
                d.min = ImVec2(std::min(d.min.x, v.pos.x), std::min(d.min.y, v.pos.y));
                d.max = ImVec2(std::max(d.max.x, v.pos.x), std::max(d.max.y, v.pos.y));
                d.colours.insert(v.col);
                ++d.vertices;
            }
        }
    }
    return d;
}

TEST(LucideIcons, DrawnAtExactlyTheAskedSquareAndTinted) {
    HeadlessUi ui;
    ui.install_appearance();
    const ImU32 amber = IM_COL32(0xD9, 0xA6, 0x3C, 0xFF);
    for (float size : {13.0f, 22.0f, 61.6f}) {
        SCOPED_TRACE(size);
        LucideImage image;
        ImVec2 item_min, item_max;
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            // Solid fills sample the atlas texture too, so a window background would enter the
            // bounds and colours measured below.
            ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            image = lucide_icon("folder", amber, size);
            show_lucide_image(image);
            item_min = ImGui::GetItemRectMin();
            item_max = ImGui::GetItemRectMax();
            ImGui::End();
        };
        ui.frame(draw);  // a size not baked yet is baked before the next frame
        ui.frame(draw);
        EXPECT_EQ(image.icon, find_lucide_icon("folder"));
        EXPECT_FLOAT_EQ(image.size, size);
        EXPECT_FLOAT_EQ(item_max.x - item_min.x, size);
        EXPECT_FLOAT_EQ(item_max.y - item_min.y, size);
        // The folder's strokes span x from 1 to 23 of the 24-unit square.
        const Drawn d = drawn_with_texture(ImGui::GetIO().Fonts->TexID);
        ASSERT_GT(d.vertices, 0);
        EXPECT_GE(d.min.x, item_min.x - 0.01f);
        EXPECT_LE(d.max.x, item_min.x + size + 1.01f);
        EXPECT_GE(d.min.y, item_min.y - 0.01f);
        EXPECT_LE(d.max.y, item_min.y + size + 1.01f);
        // Strokes from 1 to 23 cover 22 of 24 units: at size 61.6 that is about 56.5, with 2
        // pixels allowed either way.
        EXPECT_NEAR(d.max.x - d.min.x, size * 22.0f / 24.0f, 2.0f);
        EXPECT_EQ(d.colours, std::set<ImU32>{amber});
    }
}

TEST(LucideIcons, SizesFollowTheZoomAndTransparentTintDrawsNothing) {
    HeadlessUi ui;
    ui.install_appearance(Theme::Dark, 15.0f, 1.5f);
    LucideImage small, large;
    int vertices = -1;
    auto draw = [&] {
        ImGui::Begin("icons");
        small = lucide_icon("x", IM_COL32_WHITE, 13.0f);
        large = lucide_icon("x", IM_COL32_WHITE, 22.0f);
        show_lucide_image(lucide_icon("x", IM_COL32(0, 0, 0, 0), 13.0f));
        ImGui::End();
    };
    ui.frame(draw);
    vertices = drawn_with_texture(ImGui::GetIO().Fonts->TexID).vertices;
    // The zoom of 1.5 is applied to the asked size: 13 becomes 19.5 and, below, 22 becomes 33.
    EXPECT_FLOAT_EQ(small.size, 19.5f);
    EXPECT_FLOAT_EQ(large.size, 33.0f);
    EXPECT_EQ(small.icon, large.icon);
    EXPECT_EQ(vertices, 0);
}

TEST(LucideIcons, IconButtonReportsClicks) {
    HeadlessUi ui;
    ui.install_appearance();
    int clicks = 0;
    ImVec2 min, max;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        const WidgetResponse r = show_lucide_icon("pause", IM_COL32_WHITE);
        if (r.clicked) ++clicks;
        min = r.min;
        max = r.max;
        ImGui::End();
    };
    ui.frame(draw);
    // No size is passed to show_lucide_icon, and its box is 20 by 20, so the click 10 points in
    // hits the centre and the one 30 past the right edge misses.
    EXPECT_FLOAT_EQ(max.x - min.x, 20.0f);
    EXPECT_FLOAT_EQ(max.y - min.y, 20.0f);
    ui.click(ImVec2(min.x + 10, min.y + 10), draw);
    EXPECT_EQ(clicks, 1);
    ui.click(ImVec2(max.x + 30, min.y + 10), draw);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace quennel::test
