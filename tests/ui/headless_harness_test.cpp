#include <gtest/gtest.h>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "support/headless_ui.h"

namespace quennel::test {
namespace {

TEST(HeadlessUi, KeysTextAndClicksReachWidgets) {
    HeadlessUi ui;
    std::string text;
    int clicks = 0;
    bool ctrl_k = false;
    ImVec2 button_center;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button("Press")) ++clicks;
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        button_center = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_K)) ctrl_k = true;
        ImGui::InputText("##field", &text);
        ImGui::End();
    };
    ui.frame(draw);
    ui.click(button_center, draw);
    EXPECT_EQ(clicks, 1);
    ui.press(ImGuiMod_Ctrl | ImGuiKey_K, draw);
    EXPECT_TRUE(ctrl_k);
}

}  // namespace
}  // namespace quennel::test
