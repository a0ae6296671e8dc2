// The App in a headless GUI context, with HOME and the settings folder in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/main_window.h"
#include "settings/app_config.h"
#include "support/fake_textures.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"

namespace quennel::test {

// The App's frames, each after the listings asked for before it are in (see support/listing_wait.h),
// unless `settle` is cleared.
class SettledFrames final : public FrameHandler {
public:
    explicit SettledFrames(AppCallbacks& app) : app_(app) {}
    void on_start(WindowHost& host) override { app_.on_start(host); }
    void on_frame(WindowHost& host) override;
    void on_exit(WindowHost& host) override { app_.on_exit(host); }
    bool settle = true;

private:
    AppCallbacks& app_;
};

class AppFixture : public ::testing::Test {
protected:
    AppFixture();
    ~AppFixture() override;

    // Settings with both panes on the home folder and no About dialog unless a test wants it.
    AppConfig base_config() const;

    // Creates the App (on_start) and draws the given number of frames.
    App& start(AppConfig config, std::optional<PathString> start_path = std::nullopt, int frames = 1);
    void frames(int count = 1);
    // The listings asked for so far are in (the next frame draws them).
    void finish_listings();
    // Draws frames until `done` holds (the work of a background task taken in); false after 10 s.
    bool frames_until(const std::function<bool()>& done);
    void press(ImGuiKeyChord chord);
    void click(ImVec2 pos);

    App& app() { return *callbacks_->app(); }

    // The dialog window drawn in the last frame under that title; null when none was.
    ImGuiWindow* dialog_window(const std::string& title) const;
    // An item of the dialog under that title.
    static ItemQuery in_dialog(const std::string& title, std::string path) { return in_window(title + "##modal_dialog", std::move(path)); }

    // The items of the last frame (see support/item_lookup.h); a click or a pointer move on one,
    // then one frame.
    std::optional<RecordedItem> find_item(const ItemQuery& query) const { return ui_.find_item(query); }
    bool click_item(const ItemQuery& query, int button = 0) { return ui_.click_item(query, *frames_, button); }
    bool hover_item(const ItemQuery& query) { return ui_.hover_item(query, *frames_); }

    std::string config_file() const;

    TempDir dir_;
    std::string home_;
    HeadlessUi ui_;
    FakeTextureFactory textures_;
    std::unique_ptr<AppCallbacks> callbacks_;
    std::unique_ptr<SettledFrames> frames_;  // over callbacks_

private:
    ScopedEnv home_env_;
    ScopedEnv config_env_;
    std::uint8_t saved_language_;
};

}  // namespace quennel::test
