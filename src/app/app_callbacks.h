// The App's frame callbacks as the window shell calls them: creation before the first frame, the
// logic and drawing passes every frame, and the save at exit.
#pragma once

#include <memory>
#include <optional>

#include "app/app.h"
#include "settings/app_config.h"
#include "ui/texture_factory.h"
#include "ui/window_host.h"

namespace quennel {

// Copies the paths of both panes' active tabs into `left_path` and `right_path` and saves the
// settings; nothing else is written at exit.
void save_on_exit(App& app);

class AppCallbacks final : public FrameHandler {
public:
    // The creator's inputs, kept until on_start; textures is the renderer's texture maker.
    AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures);

    void on_start(WindowHost& host) override;  // create_app
    void on_frame(WindowHost& host) override;  // run_frame_logic, then show_main_window
    void on_exit(WindowHost& host) override;   // save_on_exit

    // The App once created, null before.
    App* app() { return app_.get(); }

private:
    AppConfig config_;
    std::optional<PathString> start_path_;
    TextureFactory& textures_;
    std::unique_ptr<App> app_;
};

}  // namespace quennel
