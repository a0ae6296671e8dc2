// The App's frame callbacks as the window shell calls them: creation before the first frame, the
// logic and drawing passes every frame, and the save at exit. The handler owns the App and the
// shell's resources the drawing passes use with it.
#pragma once

#include <memory>
#include <optional>

#include "app/app.h"
#include "settings/app_config.h"
#include "ui/texture_factory.h"
#include "ui/window_shell.h"

namespace quennel {

class AppCallbacks final : public FrameHandler {
public:
    // The creator's inputs, kept until on_start; textures is the renderer's texture maker.
    AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures);

    // create_app, then the appearance installed into the GUI context and the shell's resources made.
    void on_start(WindowHost& host) override;
    void on_frame(WindowHost& host) override;  // run_frame_logic, then show_main_window
    void on_exit(WindowHost& host) override;   // save_on_exit

    // The App once created, null before.
    App* app() { return app_.get(); }
    ShellResources& resources() { return resources_; }

private:
    AppConfig config_;
    std::optional<PathString> start_path_;
    TextureFactory& textures_;
    std::unique_ptr<App> app_;
    ShellResources resources_;
};

}  // namespace quennel
