/*
 * Checks the zoom from the pure step function up to the keys and buttons that drive it. The first
 * tests call the level and label functions directly; the fixture tests start an App and compare
 * three places that hold the zoom: the settings in memory, the saved config file and the factor
 * applied to the toolkit. These can differ for a while, so the tests look at them separately. The
 * interface language is one global flag, which the label tests save and put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/app_fixture.h"
#include "app/bars.h"
#include "app/bars_panel.h"
#include "app/main_window.h"
#include "core/text.h"
#include "settings/config_file.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

TEST(ZoomSteps, LevelsInBothDirectionsAndOutOfRange) {
    struct Case {
        float scale;
        std::uint8_t mode;
        float expected;
    };
    // NaN has no place among the levels, yet the result must be a usable one: a step in gives 2.0
    // and a reset 1.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A scale close to a level counts as that level: 1.749 steps in to 2.0, not to 1.75, and
    // 0.6695 steps out to 0.5, not to 0.67. One between levels, such as 1.3, goes to its
    // neighbour, 1.5 or 1.25. Beyond the ends either direction lands on the nearest end, and an
    // unknown mode such as 7 acts as a reset.
    const Case cases[] = {
        {1.0f, zoom_in_step, 1.1f},
        {1.1f, zoom_in_step, 1.25f},
        {1.25f, zoom_in_step, 1.5f},
        {1.5f, zoom_in_step, 1.75f},
        {1.75f, zoom_in_step, 2.0f},
        {2.0f, zoom_in_step, 2.0f},
        {1.0f, zoom_out_step, 0.9f},
        {0.9f, zoom_out_step, 0.8f},
        {0.8f, zoom_out_step, 0.75f},
        {0.75f, zoom_out_step, 0.67f},
        {0.67f, zoom_out_step, 0.5f},
        {0.5f, zoom_out_step, 0.5f},
        {0.67f, zoom_in_step, 0.75f},
        {0.6705f, zoom_in_step, 0.75f},
        {0.6695f, zoom_out_step, 0.5f},
        {1.3f, zoom_in_step, 1.5f},
        {1.3f, zoom_out_step, 1.25f},
        {3.0f, zoom_in_step, 2.0f},
        {3.0f, zoom_out_step, 2.0f},
        {0.1f, zoom_in_step, 0.5f},
        {0.1f, zoom_out_step, 0.5f},
        {1.749f, zoom_in_step, 2.0f},
        {0.501f, zoom_out_step, 0.5f},
        {1.5f, zoom_reset_step, 1.0f},
        {1.5f, 7, 1.0f},
        {nan, zoom_in_step, 2.0f},
        {nan, zoom_reset_step, 1.0f},
    };
    for (const Case& c : cases) {
        // The mode is cast because a std::uint8_t would be printed as a character.
        EXPECT_FLOAT_EQ(next_zoom_scale(c.scale, c.mode), c.expected) << c.scale << " mode " << int(c.mode);
    }
}

TEST(ZoomSteps, PercentText) {
    const std::uint8_t saved = UiLanguageFlag.load();
    set_ui_language_flag(1);
    EXPECT_EQ(zoom_percent_text(0.67f), "67%");
    EXPECT_EQ(zoom_percent_text(1.1f), "110%");
    EXPECT_EQ(zoom_percent_text(1.25f), "125%");
    // With the flag at 0 a no-break space stands between the number and the sign.
    set_ui_language_flag(0);
    EXPECT_EQ(zoom_percent_text(1.0f), "100\u00A0%");
    set_ui_language_flag(saved);
}

using Zoom = AppFixture;

TEST_F(Zoom, StepAppliesAndSavesOnlyWhenTheScaleChanges) {
    AppConfig config = base_config();
    config.scale = 2.0f;
    App& a = start(config);
    EXPECT_FLOAT_EQ(zoom_factor(), 2.0f);
    // With the file gone, its presence after a step shows that this step saved.
    std::filesystem::remove(config_file());

    step_zoom(a, ui_.context(), zoom_in_step);
    EXPECT_FLOAT_EQ(a.config.scale, 2.0f);
    EXPECT_FALSE(std::filesystem::exists(config_file()));

    step_zoom(a, ui_.context(), zoom_out_step);
    EXPECT_FLOAT_EQ(a.config.scale, 1.75f);
    EXPECT_FLOAT_EQ(parse_config_text(read_file(config_file()))->scale, 1.75f);
    frames();
    EXPECT_FLOAT_EQ(zoom_factor(), 1.75f);

    // Within 0.001 of the level: stored, not applied, not saved.
    a.config.scale = 1.0005f;
    // The scale was written straight into the settings, so the toolkit still has 1.75; that is how
    // the last check can tell that the reset applied nothing.
    std::filesystem::remove(config_file());
    step_zoom(a, ui_.context(), zoom_reset_step);
    EXPECT_FLOAT_EQ(a.config.scale, 1.0f);
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    frames();
    EXPECT_FLOAT_EQ(zoom_factor(), 1.75f);
}

// A stored zoom out of range is taken in as it is applied: the settings, the toolkit and the label
// agree, and a step starts from it.
TEST_F(Zoom, AStoredScaleOutOfRangeIsTakenInAsApplied) {
    const std::uint8_t saved = UiLanguageFlag.load();
    set_ui_language_flag(1);
    struct Case {
        float stored;
        float applied;
        const char* label;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values go to the nearer end, so -1 becomes 0.5, but infinities and NaN fall back to
    // 1.0: -inf does not become 0.5.
    const Case cases[] = {{1e30f, 2.0f, "200%"},
                          {-1.0f, 0.5f, "50%"},
                          {0.0f, 0.5f, "50%"},
                          {-inf, 1.0f, "100%"},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f, "100%"},
                          {1.25f, 1.25f, "125%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(zoom_percent_text(c.stored), c.label);
        AppConfig config = base_config();
        config.scale = c.stored;
        App& a = start(config);
        EXPECT_FLOAT_EQ(a.config.scale, c.applied);
        EXPECT_FLOAT_EQ(zoom_factor(), c.applied);
        step_zoom(a, ui_.context(), zoom_out_step);
        // Not strictly less, because a step out from 0.5 stays at 0.5, while one from 2.0 goes to
        // 1.75.
        EXPECT_LE(a.config.scale, c.applied);
        EXPECT_LT(a.config.scale, c.applied + 0.001f);
    }
    set_ui_language_flag(saved);
}

TEST_F(Zoom, KeysStepTheZoomBeforeAnythingIsDrawn) {
    App& a = start(base_config());
    struct Case {
        ImGuiKeyChord chord;
        float expected;
    };
    // The rows share one App and build on each other: each expected scale is the step from the row
    // above, starting at 1.0. Moving or adding a row changes those after it.
    const Case cases[] = {
        {ImGuiMod_Ctrl | ImGuiKey_Equal, 1.1f},
        {ImGuiMod_Ctrl | ImGuiKey_KeypadAdd, 1.25f},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Equal, 1.5f},  // Ctrl and "+" on a layout where "+" is Shift+"="
        {ImGuiMod_Ctrl | ImGuiKey_Minus, 1.25f},
        {ImGuiMod_Ctrl | ImGuiKey_KeypadSubtract, 1.1f},
        {ImGuiMod_Ctrl | ImGuiKey_0, 1.0f},
        {ImGuiKey_Equal, 1.0f},  // without Ctrl: nothing
        {ImGuiMod_Ctrl | ImGuiKey_Minus, 0.9f},
        {ImGuiMod_Ctrl | ImGuiKey_Keypad0, 1.0f},
    };
    for (const Case& c : cases) {
        press(c.chord);
        EXPECT_FLOAT_EQ(a.config.scale, c.expected) << c.chord;
    }
}

TEST_F(Zoom, ResetWinsAndLeavesTheOtherPressInTheFrame) {
    App& a = start(base_config());
    // From 1.5 the outcomes differ: a step in alone would give 1.75, and a reset followed by a
    // step in 1.1, so 1.0 means that only the reset took effect.
    a.config.scale = 1.5f;
    bool plus_seen_after = false;
    ui_.set_mods(ImGuiMod_Ctrl);
    ui_.key_down(ImGuiKey_KeypadAdd);
    ui_.key_down(ImGuiKey_0);
    // Both presses reach the same frame when sent before it (no trickling between key events).
    ImGui::GetIO().ConfigInputTrickleEventQueue = false;
    // The keys are queried inside the frame, after the App has handled it: the 0 press is used up,
    // the plus press is still there for others.
    ui_.frame([&] {
        callbacks_->on_frame(ui_);
        plus_seen_after = ImGui::IsKeyPressed(ImGuiKey_KeypadAdd);
        EXPECT_FALSE(ImGui::IsKeyPressed(ImGuiKey_0));
    });
    EXPECT_FLOAT_EQ(a.config.scale, 1.0f);
    EXPECT_TRUE(plus_seen_after);
}

TEST_F(Zoom, ButtonsRequestTheirStepAndTheEndsAreDisabled) {
    start(base_config());
    struct Case {
        float scale;
        int button;  // 0 in, 1 percentage, 2 out
        std::uint8_t expected;
    };
    const Case cases[] = {{1.0f, 0, zoom_in_step},    {1.0f, 1, zoom_reset_step}, {1.0f, 2, zoom_out_step},
                          {2.0f, 0, no_zoom_request}, {0.5f, 2, no_zoom_request}, {2.0f, 2, zoom_out_step}};
    for (const Case& c : cases) {
        // Starts as no request, so a disabled button is recognised by the value staying untouched
        // after the click.
        std::uint8_t request = no_zoom_request;
        // The same drawing serves the first frame and the click, and writes into the request by
        // reference.
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("zoom_probe", nullptr, ImGuiWindowFlags_NoDecoration);
            const ThemePalette palette = current_theme_palette();
            show_zoom_buttons(c.scale, palette, request);
            ImGui::End();
        };
        const char* const buttons[] = {"zoom-in", "##zoom_percent", "zoom-out"};
        ui_.frame(draw);
        ASSERT_TRUE(ui_.click_item(in_window("zoom_probe", buttons[c.button]), draw));
        EXPECT_EQ(request, c.expected) << c.scale << " button " << c.button;
    }
}

}  // namespace
}  // namespace quennel::test
