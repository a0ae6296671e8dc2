/*
 * Draws the program's widgets in headless frames and checks their boxes, clicks, ids and colours.
 * The Widgets fixture opens one window per frame and runs the test's body in it; the body captures
 * by reference, so responses, counters and the palette carry over between frames. Click tests
 * first draw a frame to learn where a widget lies, then aim at that box, which takes three more
 * frames. Colours are read back from the vertices of the last frame. The shadow test works without
 * the fixture and inspects the draw commands added around one call.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <set>
#include <string>

#include "support/headless_ui.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

ImVec2 centre(const WidgetResponse& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// Widgets drawn in a 500 x 400 window at the top-left corner, in headless frames.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override { ui.install_appearance(theme); }

    // The palette is refreshed inside the frame and before the body, so a body that captured it
    // draws with the installed theme. After the frame it keeps those values for the checks.
    void frame(const std::function<void()>& body) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(500, 400));
            ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            palette = current_theme_palette();
            body();
            ImGui::End();
        });
    }
    // Moves to pos, presses and releases the left button: three frames of body.
    void click(ImVec2 pos, const std::function<void()>& body) {
        // Each step gets its own frame: the widget sees the pointer over it, then the press, then
        // the release, and it reports the click in the last of the three.
        ui.mouse_move(pos.x, pos.y);
        frame(body);
        ui.mouse_button(0, true);
        frame(body);
        ui.mouse_button(0, false);
        frame(body);
    }

    // The colours of the triangles drawn in the last frame.
    static std::set<ImU32> drawn_colours() {
        std::set<ImU32> colours;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.insert(v.col);
        }
        return colours;
    }

    Theme theme = Theme::Dark;
    HeadlessUi ui;
    ThemePalette palette{};
};

TEST_F(Widgets, DialogTitleReportsTheCloseClickInItsFrameOnly) {
    std::vector<bool> results;
    ImVec2 after_title;
    auto body = [&] {
        // One entry is added per drawn frame, so a click adds three and the position of true tells
        // which frame reported it.
        results.push_back(show_dialog_title(palette, "folder-plus", palette.primary, "New folder"));
        after_title = ImGui::GetCursorScreenPos();
        ImGui::TextUnformatted("content");
    };
    frame(body);
    EXPECT_EQ(results, std::vector<bool>{false});
    // The close control is a 20-point square at the right end of the first row (window padding 10).
    const std::optional<RecordedItem> close = ui.find_item(in_window("dialog", "##dialog_close"));
    ASSERT_TRUE(close);
    // The expected centre is (480, 22): 500 less the padding of 10 and half of the 20-point
    // square, and 10 plus half of the 24-point row.
    EXPECT_TRUE(ImRect(close->min, close->max).Contains(ImVec2(500 - 10 - 10, 10 + 12)));
    results.clear();
    click(close->centre(), body);
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    results.clear();
    frame(body);
    EXPECT_EQ(results, std::vector<bool>{false});
    // A click on the title itself closes nothing.
    results.clear();
    click(ImVec2(60, 22), body);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    // The content starts below the row (24), 8 points, the separator and 6 points.
    EXPECT_GE(after_title.y, 10 + 24 + 8 + 6);
    EXPECT_TRUE(drawn_colours().count(palette.primary));  // the icon tint
}

TEST_F(Widgets, ButtonsRespondToClicksAndHaveTheirMinimumHeights) {
    int ok = 0, cancel = 0, del = 0, lang = 0;
    WidgetResponse r_ok, r_cancel, r_del, r_lang;
    auto body = [&] {
        r_ok = icon_text_button(palette.primary, palette.on_primary, "check", "OK");
        if (r_ok.clicked) ++ok;
        ImGui::SameLine();
        // An empty icon name gives a button without an icon, and the part after ## belongs to the
        // id but is not shown.
        r_cancel = icon_text_button(palette.control_fill, palette.text, "", "Cancel##second");
        if (r_cancel.clicked) ++cancel;
        r_del = danger_button(palette.danger, "Delete");
        if (r_del.clicked) ++del;
        r_lang = icon_label_button(palette.control_fill, palette.text, "languages", "EN");
        if (r_lang.clicked) ++lang;
    };
    frame(body);
    EXPECT_GE(r_ok.max.y - r_ok.min.y, 26.0f);
    EXPECT_GE(r_cancel.max.y - r_cancel.min.y, 26.0f);
    EXPECT_GE(r_del.max.y - r_del.min.y, 26.0f);
    EXPECT_GE(r_lang.max.y - r_lang.min.y, 24.0f);
    EXPECT_LT(r_lang.max.y - r_lang.min.y, 26.0f);
    click(centre(r_cancel), body);
    click(centre(r_ok), body);
    // The second click follows at once and must count too, so two quick presses are not merged
    // into one.
    click(centre(r_ok), body);
    click(centre(r_del), body);
    click(centre(r_lang), body);
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(del, 1);
    EXPECT_EQ(lang, 1);
    // A press that leaves the button before the release is no click.
    ui.mouse_move(centre(r_ok).x, centre(r_ok).y);
    frame(body);
    ui.mouse_button(0, true);
    frame(body);
    ui.mouse_move(450, 350);
    frame(body);
    ui.mouse_button(0, false);
    frame(body);
    EXPECT_EQ(ok, 2);
}

TEST_F(Widgets, ButtonWithoutIconIsNarrowerThanWithOne) {
    WidgetResponse with_icon, without;
    frame([&] {
        with_icon = icon_text_button(palette.control_fill, palette.text, "check", "Apply");
        // Both show the same word, and ##plain only keeps the ids apart, so the width difference
        // is the icon of 14 and its gap of 6.
        without = icon_text_button(palette.control_fill, palette.text, "", "Apply##plain");
    });
    EXPECT_NEAR((with_icon.max.x - with_icon.min.x) - (without.max.x - without.min.x), 14.0f + 6.0f, 1.0f);
}

TEST_F(Widgets, FramedRowIsClickableOverItsWholeWidthAndColouredBySelection) {
    std::vector<ImU32> text_colours;
    int clicks = 0;
    WidgetResponse row;
    bool selected = false;
    auto body = [&] {
        row = framed_clickable_row(
            "fav", palette,
            [&](ImU32 colour) {
                // The row passes the colour in, so the content follows the selection without
                // testing it; the last entry belongs to the latest frame.
                text_colours.push_back(colour);
                show_colored_label(colour, "Home");
            },
            selected);
        if (row.clicked) ++clicks;
    };
    frame(body);
    EXPECT_EQ(text_colours.back(), palette.text);
    EXPECT_NEAR(row.max.x - row.min.x, 480.0f, 0.5f);  // the window's content width
    EXPECT_FALSE(drawn_colours().count(palette.selection));
    click(ImVec2(row.max.x - 5, centre(row).y), body);  // far right of the label
    EXPECT_EQ(clicks, 1);
    selected = true;
    frame(body);
    EXPECT_EQ(text_colours.back(), palette.primary);
    EXPECT_TRUE(drawn_colours().count(palette.selection));
}

TEST_F(Widgets, ChoiceChipsChangeOnlyOnAnotherChoice) {
    enum class Proto { Ftp, Sftp, WebDav };
    const std::array<std::pair<Proto, std::string_view>, 3> choices{{{Proto::Ftp, "FTP"}, {Proto::Sftp, "SFTP"}, {Proto::WebDav, "WebDAV"}}};
    Proto current = Proto::Sftp;
    bool changed = false;
    std::vector<WidgetResponse> chips;
    // The call writes current and changed; the boxes to click come from locate, which draws the
    // same chips one by one.
    auto body = [&] { show_choice_chips<Proto>(palette, choices, current, changed); };
    // Find the chips' places: the chips of one row, 2 points apart.
    auto locate = [&] {
        chips.clear();
        frame([&] {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                // The gap must equal the one show_choice_chips uses, or the centres found here
                // could miss its chips.
                if (i) ImGui::SameLine(0.0f, 2.0f);
                chips.push_back(choice_chip(palette, choices[i].second, choices[i].first == current));
            }
        });
    };
    locate();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_NEAR(chips[1].min.x - chips[0].max.x, 2.0f, 0.01f);
    EXPECT_GE(chips[0].max.y - chips[0].min.y, 26.0f);
    click(centre(chips[1]), body);
    EXPECT_EQ(current, Proto::Sftp);
    EXPECT_FALSE(changed);
    click(centre(chips[0]), body);
    EXPECT_EQ(current, Proto::Ftp);
    EXPECT_TRUE(changed);
}

TEST_F(Widgets, MenuItemIdIgnoresTheEnclosingIdStack) {
    ImGuiID first = 0, second = 0;
    WidgetResponse item;
    int clicks = 0;
    auto body = [&] {
        ImGui::PushID("menu A");
        item = menu_item_with_shortcut(palette, "copy", "Copy", "F5");
        first = ImGui::GetItemID();
        if (item.clicked) ++clicks;
        ImGui::PopID();
        ImGui::PushID("menu B");
        // The suffix gives this entry another id; without it the id would equal the first entry's,
        // pushed scope or not.
        menu_item_with_shortcut(palette, "copy", "Copy##x", "");
        ImGui::PopID();
        ImGui::BeginChild("child", ImVec2(200, 60));
        // Other icon, shortcut and window, but the same label: the id depends on none of those
        // three.
        menu_item_with_shortcut(palette, "scissors", "Copy", "Ctrl X");
        second = ImGui::GetItemID();
        ImGui::EndChild();
    };
    frame(body);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, ImHashStr("Copy", 0, ImHashStr("menu_item")));
    EXPECT_NEAR(item.max.x - item.min.x, 480.0f, 0.5f);
    click(ImVec2(400, centre(item).y), body);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Widgets, CommandBoxHasItsMinimumSizeAndIsClickable) {
    WidgetResponse box;
    int clicks = 0;
    auto body = [&] {
        box = command_palette_button(palette, "Search or command");
        if (box.clicked) ++clicks;
    };
    frame(body);
    EXPECT_GE(box.max.x - box.min.x, 200.0f);
    EXPECT_GE(box.max.y - box.min.y, 24.0f);
    click(ImVec2(box.max.x - 3, centre(box).y), body);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(drawn_colours().count(palette.border));
}

TEST_F(Widgets, SpacesAndSeparatorTakeTheirPoints) {
    float before = 0, after_header = 0, after_space = 0;
    ImVec2 sep_min, sep_max;
    frame([&] {
        before = ImGui::GetCursorPosY();
        // The cursor must move by the 10 asked and nothing more, so no item spacing may be added.
        add_space(10.0f);
        after_space = ImGui::GetCursorPosY();
        section_header(palette.text_muted, "FAVORITES");
        after_header = ImGui::GetCursorPosY();
        toolbar_separator(palette);
        // toolbar_separator leaves its box as the last ImGui item, so this has to be read before
        // anything else is drawn.
        sep_min = ImGui::GetItemRectMin();
        sep_max = ImGui::GetItemRectMax();
    });
    EXPECT_FLOAT_EQ(after_space - before, 10.0f);
    // 6 points, an 11-pixel caption line and its item spacing, 4 points.
    EXPECT_FLOAT_EQ(after_header - after_space, 6.0f + 11.0f + 6.0f + 4.0f);
    EXPECT_FLOAT_EQ(sep_max.x - sep_min.x, 9.0f);
    EXPECT_GE(sep_max.y - sep_min.y, 18.0f);
}

class LightWidgets : public Widgets {
protected:
    // The base part is built with Dark first; this replaces it before SetUp installs the theme, so
    // doing it in a test body would be too late.
    LightWidgets() { theme = Theme::Zidov; }
};

TEST_F(LightWidgets, DangerButtonKeepsItsLabelColour) {
    frame([&] { danger_button(palette.danger, "Delete"); });
    EXPECT_EQ(palette, theme_palette(false));
    const auto colours = drawn_colours();
    // The label colour is a fixed value written out here rather than read from the palette, so
    // changing it in the widget means changing it here.
    EXPECT_TRUE(colours.count(rgb(0xFFF3F1)));
    EXPECT_TRUE(colours.count(palette.danger));
}

// The shadow of a window lies around it, never over it: its layers, in the shadow's colour, are
// clipped to the bands outside the window's frame and reach past the frame on the offset's side.
TEST(WindowShadow, IsDrawnAroundTheWindowOnlyInBothThemesAndBothKinds) {
    for (const Theme theme : {Theme::Dark, Theme::Zidov}) {
        HeadlessUi ui;
        ui.install_appearance(theme);
        for (const ShadowKind kind : {ShadowKind::Window, ShadowKind::Popup}) {
            // Packs both loop values into one number: theme 1 with kind 0 would show as 10.
            SCOPED_TRACE(static_cast<int>(theme) * 10 + static_cast<int>(kind));
            const VisualScheme scheme = visual_scheme(theme);
            const ShadowStyle& style = kind == ShadowKind::Window ? scheme.window_shadow : scheme.popup_shadow;
            ASSERT_NE(style.colour & IM_COL32_A_MASK, 0u);
            const ImRect frame(ImVec2(200, 150), ImVec2(400, 250));
            ImDrawList* list = nullptr;
            int first_command = 0;
            ui.frame([&] {
                ImGui::SetNextWindowPos(frame.Min);
                ImGui::SetNextWindowSize(frame.GetSize());
                ImGui::Begin("framed", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                list = ImGui::GetWindowDrawList();
                first_command = list->CmdBuffer.Size;
                draw_current_window_shadow(kind);
                ImGui::End();
            });
            ASSERT_NE(list, nullptr);
            int shadow_vertices = 0;
            float right = frame.Max.x, bottom = frame.Max.y;
            // Starts one command early because ImGui may append the first shadow triangles to the
            // command that was already open: with 3 commands before the call, the scan begins at
            // index 2. The max keeps an empty list at index 0.
            for (int c = std::max(0, first_command - 1); c < list->CmdBuffer.Size; ++c) {
                const ImDrawCmd& cmd = list->CmdBuffer[c];
                for (unsigned int i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                    const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[static_cast<int>(i)]];
                    // The colour channels are compared without alpha, because the layers may
                    // differ from the style in it. Fully transparent vertices, such as the outer
                    // rim of an anti-aliased edge, are no visible shadow.
                    if ((v.col & ~IM_COL32_A_MASK) != (style.colour & ~IM_COL32_A_MASK) || (v.col & IM_COL32_A_MASK) == 0) continue;
                    ++shadow_vertices;
                    const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
                    // Never over the window: the command's clip leaves the frame's inside out.
                    EXPECT_FALSE(clip.Min.x < frame.Max.x && frame.Min.x < clip.Max.x && clip.Min.y < frame.Max.y && frame.Min.y < clip.Max.y);
                    // A vertex beyond the clip shows no further than the clip edge, so the smaller
                    // of the two counts. Both maxima start at the frame's edges, 400 and 250, and
                    // stay there when nothing reaches past.
                    right = std::max(right, std::min(v.pos.x, clip.Max.x));
                    bottom = std::max(bottom, std::min(v.pos.y, clip.Max.y));
                }
            }
            EXPECT_GT(shadow_vertices, 0);
            if (style.offset.y > 0.0f) {
                EXPECT_GE(bottom, frame.Max.y + style.offset.y);
            }
            // Half the blur must show beyond the right edge: a blur of 20 would need 410.
            EXPECT_GE(right, frame.Max.x + style.blur * 0.5f);
        }
    }
}

}  // namespace
}  // namespace quennel::test
