/*
 * Turns the window shell's start, frame and exit calls into work on a single App. The start call
 * hands the stored settings and start path to create_app; the frame and exit calls do nothing
 * until that has happened. At exit the folders on show go back into the settings.
 */
#include "app/app_callbacks.h"

#include <imgui.h>

#include "app/app_creation.h"
#include "app/frame_logic.h"
#include "app/main_window.h"
#include "settings/config_file.h"

namespace quennel {

void save_on_exit(App& app) {
    app.config.left_path = active_tab(app.left_pane).path;
    app.config.right_path = active_tab(app.right_pane).path;
    save_config(app.config);
}

AppCallbacks::AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures)
    : config_(std::move(config)), start_path_(std::move(start_path)), textures_(textures) {}

void AppCallbacks::on_start(WindowHost& host) {
    // config_ and start_path_ are moved from below, so a second call must not build again.
    if (app_) return;
    CreationContext context;
    context.gui = ImGui::GetCurrentContext();
    if (const std::uint64_t handle = host.native_handle(); handle != 0) context.window_handle = handle;
    context.repaint = host.repaint_handle();
    context.textures = &textures_;
    app_ = create_app(context, std::move(config_), std::move(start_path_));
}

void AppCallbacks::on_frame(WindowHost& host) {
    if (!app_) return;
    run_frame_logic(*app_, host);
    show_main_window(*app_, host);
}

void AppCallbacks::on_exit(WindowHost&) {
    if (app_) save_on_exit(*app_);
}

}  // namespace quennel
