/*
 * Tests two tool windows over several headless frames: one with a default and a minimum size, one
 * fitted to its content. The checks read ImGui's internal window records, found by title after the
 * frames have run.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/main_window.h"
#include "support/headless_ui.h"

namespace quennel::test {
namespace {

TEST(ToolWindow, DefaultSizeOnceMinimumAlwaysTitleBarNeverContentFittedWhenFixed) {
    HeadlessUi ui;
    ui.install_appearance(Theme::Dark, 15.0f, 1.0f);
    const ToolWindowSettings editor{"Editor - notes.txt", {900, 640}, {480, 320}, true, std::nullopt};
    const ToolWindowSettings form{"Network connection", {}, {}, false, IM_COL32(0xE8, 0x51, 0x47, 0xFF)};
    bool drawn = false;
    const auto draw = [&] {
        {
            // The block ends this object's life before the second window's frame is made.
            ToolWindowFrame frame(editor);
            drawn = frame.open();
        }
        ToolWindowFrame fixed(form);
        if (fixed.open()) ImGui::Dummy(ImVec2(300, 120));
    };
    // ImGui sizes a fitted window from content measured in an earlier frame, so one frame is not
    // enough.
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    EXPECT_TRUE(drawn);
    ImGuiWindow* window = ImGui::FindWindowByName("Editor - notes.txt");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_FLOAT_EQ(window->SizeFull.x, 900.0f);
    EXPECT_FLOAT_EQ(window->SizeFull.y, 640.0f);
    // A size below the minimum is raised to it; the identity keeps the size across frames.
    ImGui::SetWindowSize("Editor - notes.txt", ImVec2(100, 100));
    // The result must be 480 by 320: 100 by 100 would mean the minimum was ignored, 900 by 640
    // that the default was applied again.
    for (int i = 0; i < 2; ++i) ui.frame(draw);
    EXPECT_FLOAT_EQ(window->SizeFull.x, 480.0f);
    EXPECT_FLOAT_EQ(window->SizeFull.y, 320.0f);

    ImGuiWindow* fixed = ImGui::FindWindowByName("Network connection");
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->Flags & ImGuiWindowFlags_AlwaysAutoResize);
    EXPECT_TRUE(fixed->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_FLOAT_EQ(fixed->WindowBorderSize, 1.0f);
    EXPECT_GE(fixed->ContentSize.x, 300.0f);
}

}  // namespace
}  // namespace quennel::test
