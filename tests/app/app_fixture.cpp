/*
 * Runs the App on a headless GUI with its home and settings in a temporary folder. start() builds
 * the App's callbacks and wraps them in SettledFrames; frames, key presses and clicks then go
 * through that wrapper, so pending listings are in before a frame is drawn. start() has to come
 * first, since frames_ is null until then.
 */
#include "app/app_fixture.h"

#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"

namespace quennel::test {

// Relies on the declaration order in the class: dir_ and home_ are initialized before the
// environment overrides that read them.
AppFixture::AppFixture()
    : home_((dir_ / "home").string()),
      home_env_("HOME", home_.c_str()),
      config_env_("XDG_CONFIG_HOME", (dir_ / "cfg").string().c_str()),
      saved_language_(UiLanguageFlag.load()) {
    std::filesystem::create_directories(home_);
}

void SettledFrames::on_frame(WindowHost& host) {
    if (settle && app_.app() != nullptr) {
        test::finish_name_changes(*app_.app());
        test::finish_listings(*app_.app());
    }
    app_.on_frame(host);
}

AppFixture::~AppFixture() {
    // The wrapper refers to *callbacks_, so it goes first; the language is put back once the App
    // is gone.
    frames_.reset();
    callbacks_.reset();
    set_ui_language_flag(saved_language_);
    quennelops::set_ui_language_flag(saved_language_);
}

AppConfig AppFixture::base_config() const {
    AppConfig config = default_config();
    config.left_path = home_;
    config.right_path = home_;
    config.hide_about_on_startup = true;
    return config;
}

App& AppFixture::start(AppConfig config, std::optional<PathString> start_path, int count) {
    frames_.reset();
    ui_.forget_handler();
    callbacks_ = std::make_unique<AppCallbacks>(std::move(config), std::move(start_path), textures_);
    frames_ = std::make_unique<SettledFrames>(*callbacks_);
    ui_.run(*frames_, count);
    // The first drive listing is taken in, so that its repaint from the task's thread comes before
    // what the test counts (unless the test asked for no frame at all).
    if (count > 0) frames_until([&] { return !app().drive_listing.pending; });
    return app();
}

void AppFixture::frames(int count) { ui_.run(*frames_, count); }
void AppFixture::finish_listings() { test::finish_listings(app()); }
bool AppFixture::frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tested before the first frame, so a condition that already holds draws nothing. The deadline
    // is checked only between frames, so a slow frame can overrun it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AppFixture::press(ImGuiKeyChord chord) { ui_.press(chord, *frames_); }
void AppFixture::click(ImVec2 pos) { ui_.click(pos, *frames_); }

ImGuiWindow* AppFixture::dialog_window(const std::string& title) const {
    ImGui::SetCurrentContext(ui_.context());
    ImGuiWindow* window = ImGui::FindWindowByName((title + "##modal_dialog").c_str());
    // ImGui keeps a window's record after it is last drawn, so finding the name is not enough.
    return (window != nullptr && window->Active) ? window : nullptr;
}

std::string AppFixture::config_file() const { return (dir_ / "cfg/Quennel/Quennel/config/config.json").string(); }

}  // namespace quennel::test
