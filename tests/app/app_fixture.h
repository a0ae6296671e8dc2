// The App in a headless GUI context, with HOME and the settings folder in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/app_window.h"
#include "settings/app_config.h"
#include "support/fake_textures.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"

namespace quennel::test {

class AppFixture : public ::testing::Test {
protected:
    AppFixture();
    ~AppFixture() override;

    // Settings with both panes on the home folder and no About dialog unless a test wants it.
    AppConfig base_config() const;

    // Creates the App (on_start) and draws the given number of frames.
    App& start(AppConfig config, std::optional<PathString> start_path = std::nullopt, int frames = 1);
    void frames(int count = 1);
    void press(ImGuiKeyChord chord);
    void click(ImVec2 pos);

    App& app() { return *callbacks_->app(); }

    // The dialog window drawn in the last frame under that title; null when none was.
    ImGuiWindow* dialog_window(const std::string& title) const;
    // Where the right-most button of a dialog's button row is, and the one to its left given the
    // right one's and its own size; the title row's close control.
    static ImVec2 last_button_center(const ImGuiWindow& window, ImVec2 size);
    static ImVec2 button_left_of(const ImGuiWindow& window, ImVec2 right_size, ImVec2 size);
    static ImVec2 title_close_center(const ImGuiWindow& window);
    // Points at the window's column x from the bottom up until the item with that id is hovered.
    std::optional<ImVec2> find_item_in_column(const ImGuiWindow& window, ImGuiID id, float x);

    std::string config_file() const;

    TempDir dir_;
    std::string home_;
    HeadlessUi ui_;
    FakeTextureFactory textures_;
    std::unique_ptr<AppCallbacks> callbacks_;

private:
    ScopedEnv home_env_;
    ScopedEnv config_env_;
    std::uint8_t saved_language_;
};

}  // namespace quennel::test
